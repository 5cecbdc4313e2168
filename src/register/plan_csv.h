#pragma once

#include "register/inspection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A plan: the test points of a site in the order they will be measured, as a CSV file with
// the header point,description,limit and, optionally, location and retest_months, in any
// order. It is read as spreadsheet programs export it (see io/csv_reader.h).

// The optional columns a plan file has: a point of a file without one takes no location, or
// the default interval.
struct PlanColumns {
    bool location = false;
    bool retestMonths = false;
};

struct PlanRead {
    QList<TestPoint> points;
    QString error;        // the message of the first line at fault; empty when the plan is good
    QStringList problems; // one message per line at fault, in line order
    PlanColumns columns{};
};

// The points of the plan. A bad line (a missing column, a field too many or too few, an
// empty or repeated point id, a limit --limit does not read, a retest interval that is not
// a whole number of months) is one message naming it, and then no point is given at all.
PlanRead readPlan(const QByteArray& bytes);

// The plan's points, each with what its file has no column for (its location, its retest
// interval) taken from the point of the same id that the site already has, so that loading
// a plan never overwrites what was set for a point before. Points the site does not have
// keep the plan's defaults.
QList<TestPoint> planOnKnownPoints(QList<TestPoint> points, PlanColumns columns,
                                   const QList<TestPoint>& known);

// The points as a plan with every column, point,description,location,limit,retest_months,
// in the order given; readPlan reads it back as it was.
QByteArray planCsv(const QList<TestPoint>& points);
