#pragma once

#include "register/inspection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A plan: the test points of a site in the order they will be measured, as a CSV file with
// the header point,description,limit and, optionally, location and retest_months, in any
// order. It is read as spreadsheet programs export it (see io/csv_reader.h), and written as
// CSV meant for a spreadsheet (io/csv.h): a field that a spreadsheet would take for a formula
// has a leading ', which the reading takes off again.

// The optional columns a plan file has: a point of a file without one takes no location, or
// the default interval.
struct PlanColumns {
    bool location = false;
    bool retestMonths = false;
};

struct PlanRead {
    QList<TestPoint> points;
    QStringList problems; // one message per line at fault, in line order; empty when good
    PlanColumns columns{};
};

// The points of the plan. A bad line (a missing column, a field too many or too few, an
// empty or repeated point id, a limit --limit does not read, a retest interval that is not
// a whole number of months, a control character a field may not hold) is one message naming
// it, and then no point is given at all. A file that is no CSV text (a NUL byte, a line
// longer than 64 KiB, bytes that are not UTF-8, a quote out of place) is one message.
// The point id, the limit and the interval are taken without the blanks around them (a
// scanner may add a space); the description and the location are kept as typed.
PlanRead readPlan(const QByteArray& bytes);
// The plan in the file at `path`, read as readCsvFile reads it: a file that is not text costs
// no more than a piece of it. A file that cannot be read is one message, the system's reason.
PlanRead readPlanFile(const QString& path);

// How many of a plan's problems are told.
inline constexpr int kProblemsTold = 20;
// The problems as they are told: the first kProblemsTold, then "and 3 more bad lines".
QStringList problemsTold(const QStringList& problems);

// The plan's points, each with what its file has no column for (its location, its retest
// interval) taken from the point of the same id that the site already has, so that loading
// a plan never overwrites what was set for a point before. Points the site does not have
// keep the plan's defaults.
QList<TestPoint> planOnKnownPoints(QList<TestPoint> points, PlanColumns columns,
                                   const QList<TestPoint>& known);

// The points as a plan with every column, point,description,location,limit,retest_months,
// in the order given; readPlan reads it back as it was.
QByteArray planCsv(const QList<TestPoint>& points);
