#pragma once

#include "register/inspection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A plan: the test points of a site in the order they will be measured, as a CSV file with
// the header point,description,limit and, optionally, location and retest_months, in any
// order. It is read as spreadsheet programs export it (see io/csv_reader.h).

struct PlanRead {
    QList<TestPoint> points;
    QString error;        // the message of the first line at fault; empty when the plan is good
    QStringList problems; // one message per line at fault, in line order
    // Whether the file has the optional columns: a point of a file without them takes no
    // location and the default interval.
    bool hasLocation = false;
    bool hasRetestMonths = false;
};

// The points of the plan. A bad line (a missing column, a field too many or too few, an
// empty or repeated point id, a limit --limit does not read, a retest interval that is not
// a whole number of months) is one message naming it, and then no point is given at all.
PlanRead readPlan(const QByteArray& bytes);

// The plan's points, each with what the plan has no column for (its location, its retest
// interval) taken from the point of the same id that the site already has, so that loading
// a plan never overwrites what was set for a point before. Points the site does not have
// keep the plan's defaults.
QList<TestPoint> planOnKnownPoints(const PlanRead& plan, const QList<TestPoint>& known);

// The points as a plan with every column, point,description,location,limit,retest_months,
// in the order given; readPlan reads it back as it was.
QByteArray planCsv(const QList<TestPoint>& points);
