#pragma once

#include "register/inspection.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A plan: the test points of a site in the order they will be measured, as a CSV file with
// the header point,description,limit and, optionally, location and retest_months, in any
// order. It is read as spreadsheet programs export it (see io/csv_reader.h).

struct PlanRead {
    QList<TestPoint> points;
    QString error; // one message naming the line at fault; empty when the plan is good
};

// The points of the plan. A bad line (a missing column, a field too many or too few, an
// empty or repeated point id, a limit --limit does not read, a retest interval that is not
// a whole number of months) is one message naming it, and then no point is given at all.
PlanRead readPlan(const QByteArray& bytes);
