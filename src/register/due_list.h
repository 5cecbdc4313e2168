#pragma once

#include "register/inspection.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// What is due for retest, and each point's results over time. A point is due at its last
// result's inspection date plus its retest interval; a point never tested is due now.

inline constexpr int kDefaultDueWithinDays = 30;

enum class DueStatus {
    Overdue, // due before today
    Due,     // due within the days asked about
    Failed,  // the last verdict was a fail, whatever the date
};

// A point of a site with its last result, as the register holds it.
struct PointStanding {
    QString site;
    TestPoint point;
    QDate lastInspection; // null for a point never tested
    std::optional<InspectionResult> lastResult;

    bool operator==(const PointStanding&) const = default;
};

struct DueEntry {
    PointStanding standing;
    QDate due;
    DueStatus status = DueStatus::Due;

    bool operator==(const DueEntry&) const = default;
};

// The date the point is due: its last inspection plus its interval, or today.
QDate dueDate(const PointStanding& standing, const QDate& today);

// The points due within `withinDays` of today, overdue ones and failed ones, ordered by due
// date, then site, then point.
QList<DueEntry> dueList(const QList<PointStanding>& standings, const QDate& today, int withinDays);

// "overdue", "due", "failed".
QString dueStatusText(DueStatus status);

inline constexpr QStringView kDueCsvHeader =
    u"site,point,description,location,last_inspection,last_reading,last_verdict,due,status";

// The due list as CSV meant for a spreadsheet (io/csv.h): last_reading as the display showed
// it ("2.00 mA AC"), last_verdict pass, fail or empty, due an ISO date.
QByteArray dueCsv(const QList<DueEntry>& entries);

// One result of a point, with the inspection it belongs to.
struct HistoryEntry {
    QDate date;
    qint64 inspection = 0;
    QString inspector;
    InspectionResult result;

    bool operator==(const HistoryEntry&) const = default;
};

inline constexpr QStringView kHistoryCsvHeader =
    u"date,inspection,inspector,source,record,reading,unit,mode,amperes,limit_a,verdict,note";

// A point's history as CSV meant for a spreadsheet, in the order given (the register gives
// the oldest first).
QByteArray historyCsv(const QList<HistoryEntry>& entries);
