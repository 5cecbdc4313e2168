#pragma once

#include "io/result.h"
#include "meter/reading.h"
#include "meter/reading_limit.h"
#include "records/record_text.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// An inspection: the readings of a round of a site, each tied to one of the site's test
// points and judged against that point's own limit. Plain values; the register stores them
// and the window, the report and the results CSV are made from them.

inline constexpr int kDefaultRetestMonths = 12;
// A retest interval beyond fifty years is surely a slip of the keyboard.
inline constexpr int kLongestRetestMonths = 600;

// The retest interval a text gives: a whole number of months from 1 to kLongestRetestMonths,
// blanks around it allowed; nothing for any other text.
std::optional<int> retestMonthsOf(const QString& text);

// A site: its name is unique in the register.
struct Site {
    QString name;
    QString address;
    QString client;

    bool operator==(const Site&) const = default;
};

// A circuit or an appliance that is measured on every visit of its site.
struct TestPoint {
    QString id; // any text a user types ("DB1-C3", "PAT-00123"), unique within its site
    QString description;
    QString location;
    // The limit as --limit reads it ("rcd30", "3.5mA"); empty where the inspection's
    // default limit applies.
    QString limit;
    int retestMonths = kDefaultRetestMonths;

    bool operator==(const TestPoint&) const = default;
};

enum class ResultSource { Record, Capture };

// One measured reading of an inspection.
struct InspectionResult {
    QString pointId; // empty for a reading that no point was given
    ResultSource source = ResultSource::Record;
    int recordNumber = 0; // the record's number, for a record of a download
    QDateTime capturedAt; // when a live capture was taken; null for a record
    Reading reading;      // as a live reading shows it: "2.00", and 10000 is OL
    QString limit;        // the limit it is judged against, as written; empty: none
    QString note;

    bool operator==(const InspectionResult&) const = default;
};

struct Inspection {
    qint64 id = 0; // its number in the register; 0 until it is saved
    Site site;
    QDate date;
    QString inspector;
    QString instrument;
    QDate calibrationDue; // null when not given
    QString note;
    QString defaultLimit; // the limit of points that name none, as written
    // The points it names: the plan's first, in the order they were to be measured, then
    // those only the results name.
    QList<TestPoint> points;
    // The ids of the plan's points, in the order they were to be measured.
    QStringList plan;
    QList<InspectionResult> results;

    bool operator==(const Inspection&) const = default;
};

// The point of this id among the inspection's points, or null.
const TestPoint* findPoint(const Inspection& inspection, const QString& pointId);

// Whether the instrument's calibration was due before the day of the inspection. A date due
// in the past is kept as given, so that the report tells the truth about it.
bool calibrationOverdue(const Inspection& inspection);

// The limit a point is judged against: its own, or else the default.
QString pointLimit(const TestPoint& point, const QString& defaultLimit);

// The limit a result is judged against, or nothing when it names none that --limit reads.
std::optional<ReadingLimit> resultLimit(const InspectionResult& result);
// Exactly readingVerdict against the result's limit; nothing without a limit.
std::optional<Verdict> resultVerdict(const InspectionResult& result);

// Where a result came from: "record 7", or "capture 10:42:13" in the capture's own time.
QString resultSourceText(const InspectionResult& result);
// The reading as the display shows it, with unit and mode: "2.00 mA AC", "OL mA AC";
// "above range" for a reading above the meter's range.
QString resultReadingText(const InspectionResult& result);

// The results that a download's records give, one per stored record in record-number
// order: the k-th record measures the plan's k-th point and is judged against that point's
// limit (or the default); records beyond the plan have no point and are judged against the
// default.
QList<InspectionResult> resultsFromRecords(const RecordSlots& records, const QList<TestPoint>& plan,
                                           const QString& defaultLimit);

// The points of the plan that no result measured, in plan order.
QStringList pointsNotTested(const Inspection& inspection);

struct InspectionCounts {
    int tested = 0; // every result
    int passed = 0;
    int failed = 0;
    int withoutVerdict = 0;
    int withoutPoint = 0; // results that no point was given
    int notTested = 0;    // points of the plan without a result

    bool operator==(const InspectionCounts&) const = default;
};

InspectionCounts countResults(const Inspection& inspection);

// "6 tested, 3 passed, 2 failed, 1 without verdict".
QString countsText(const InspectionCounts& counts);
// countsText, then what is left over or missing: "; 2 without a point; 1 point not tested".
QString countsDetailText(const InspectionCounts& counts);

// The checks every inspection passes before it is saved: a site name, a date, no control
// character where a field may hold none (io/control_characters.h), every limit one --limit
// reads, each point id once among the points. A failure says why it cannot be saved.
Result<> checkInspection(const Inspection& inspection);
