/*
 * Works on plain inspection values: it finds points, reads retest intervals, settles each result's
 * limit and verdict, turns a download's records into results, counts results, and checks an
 * inspection before it is saved. resultVerdict() rests on resultLimit(). A limit that
 * parseReadingLimit() cannot read therefore gives no verdict in the counts and fails
 * checkInspection().
 */
#include "register/inspection.h"

#include "io/control_characters.h"

#include <QSet>

#include <tuple>

namespace {

// The first field of the inspection that holds a control character its kind may not, named
// in a sentence.
Result<> checkControlCharacters(const Inspection& inspection) {
    // Fields are checked in this order and the first that fails is reported: the inspection's own
    // fields, then each point's id before the description and location whose labels name it, then
    // the results' notes, numbered from 1.
    QList<std::tuple<QString, QString, FieldKind>> fields = {
        {QStringLiteral("The site name"), inspection.site.name, FieldKind::Name},
        {QStringLiteral("The inspector"), inspection.inspector, FieldKind::Name},
        {QStringLiteral("The instrument"), inspection.instrument, FieldKind::Name},
        {QStringLiteral("The inspection's note"), inspection.note, FieldKind::Text},
    };
    for (const TestPoint& point : inspection.points) {
        fields.append({QStringLiteral("A point id"), point.id, FieldKind::Name});
        fields.append({QStringLiteral("The description of %1").arg(point.id), point.description,
                       FieldKind::Text});
        fields.append(
            {QStringLiteral("The location of %1").arg(point.id), point.location, FieldKind::Text});
    }
    for (qsizetype row = 0; row < inspection.results.size(); ++row)
        fields.append({QStringLiteral("The note of result %1").arg(row + 1),
                       inspection.results[row].note, FieldKind::Text});
    for (const auto& [field, text, kind] : fields) {
        // checkFieldText's message gets a full stop here to make it a sentence.
        if (const Result<> checked = checkFieldText(field, text, kind); !checked.ok())
            return Failure{checked.error() + u'.'};
    }
    return {};
}

} // namespace

// The first point with exactly this id. The pointer is into inspection.points and holds only while
// that list is left unchanged.
const TestPoint* findPoint(const Inspection& inspection, const QString& pointId) {
    for (const TestPoint& point : inspection.points) {
        if (point.id == pointId)
            return &point;
    }
    return nullptr;
}

// Either date null gives false; a calibration due on the inspection day itself is not overdue.
bool calibrationOverdue(const Inspection& inspection) {
    return inspection.calibrationDue.isValid() && inspection.date.isValid() &&
           inspection.calibrationDue < inspection.date;
}

// " 12 " gives 12. "0" and "601" give nothing, and so do "12.5" and an empty text, which toInt()
// does not read as whole.
std::optional<int> retestMonthsOf(const QString& text) {
    bool whole = false;
    const int months = text.trimmed().toInt(&whole);
    if (!whole || months < 1 || months > kLongestRetestMonths)
        return std::nullopt;
    return months;
}

// A limit of blanks only counts as none; a point's own limit is returned untrimmed.
QString pointLimit(const TestPoint& point, const QString& defaultLimit) {
    return point.limit.trimmed().isEmpty() ? defaultLimit : point.limit;
}

std::optional<ReadingLimit> resultLimit(const InspectionResult& result) {
    return parseReadingLimit(result.limit);
}

std::optional<Verdict> resultVerdict(const InspectionResult& result) {
    const std::optional<ReadingLimit> limit = resultLimit(result);
    if (!limit)
        return std::nullopt;
    return readingVerdict(result.reading, *limit);
}

QString resultSourceText(const InspectionResult& result) {
    if (result.source == ResultSource::Record)
        return QStringLiteral("record %1").arg(result.recordNumber);
    return QStringLiteral("capture ") + result.capturedAt.toString(QStringLiteral("HH:mm:ss"));
}

QString resultReadingText(const InspectionResult& result) {
    // Above range gets its own words here, before readingLine() sees the reading's texts.
    if (result.reading.kind() == ReadingKind::AboveRange)
        return QStringLiteral("above range");
    return readingLine(result.reading.texts());
}

QList<InspectionResult> resultsFromRecords(const RecordSlots& records, const QList<TestPoint>& plan,
                                           const QString& defaultLimit) {
    QList<InspectionResult> results;
    // k counts the records kept so far, not the slot number, so empty slots shift nothing. With
    // records in slots 0, 3 and 5 and a plan of two points, slot 0 measures the first point and
    // slot 3 the second. Slot 5 gets no point and the default limit.
    for (int number = 0; number <= kLastRecordNo; ++number) {
        if (!slotHoldsRecord(records, number))
            continue;
        const StoredRecord record = records.record(number);
        InspectionResult result;
        result.source = ResultSource::Record;
        result.recordNumber = record.number;
        result.reading = record.reading;
        const qsizetype k = results.size();
        if (k < plan.size()) {
            result.pointId = plan[k].id;
            result.limit = pointLimit(plan[k], defaultLimit);
        } else {
            result.limit = defaultLimit;
        }
        results.append(result);
    }
    return results;
}

QStringList pointsNotTested(const Inspection& inspection) {
    // Plan order is kept; a result naming a point outside the plan changes nothing here.
    QSet<QString> measured;
    for (const InspectionResult& result : inspection.results)
        measured.insert(result.pointId);
    QStringList missing;
    for (const QString& id : inspection.plan) {
        if (!measured.contains(id))
            missing.append(id);
    }
    return missing;
}

InspectionCounts countResults(const Inspection& inspection) {
    InspectionCounts counts;
    // Each result lands in exactly one of passed, failed and withoutVerdict, so tested is their
    // sum. Any verdict other than Pass counts as failed, and a result with no readable limit
    // counts as withoutVerdict. withoutPoint is counted apart, so one result may count there too.
    for (const InspectionResult& result : inspection.results) {
        ++counts.tested;
        const std::optional<Verdict> verdict = resultVerdict(result);
        if (!verdict)
            ++counts.withoutVerdict;
        else if (*verdict == Verdict::Pass)
            ++counts.passed;
        else
            ++counts.failed;
        if (result.pointId.isEmpty())
            ++counts.withoutPoint;
    }
    counts.notTested = int(pointsNotTested(inspection).size());
    return counts;
}

QString countsText(const InspectionCounts& counts) {
    return QStringLiteral("%1 tested, %2 passed, %3 failed, %4 without verdict")
        .arg(counts.tested)
        .arg(counts.passed)
        .arg(counts.failed)
        .arg(counts.withoutVerdict);
}

QString countsDetailText(const InspectionCounts& counts) {
    QString text = countsText(counts);
    if (counts.withoutPoint > 0)
        text += QStringLiteral("; %1 without a point").arg(counts.withoutPoint);
    if (counts.notTested > 0)
        text += counts.notTested == 1
                    ? QStringLiteral("; 1 point not tested")
                    : QStringLiteral("; %1 points not tested").arg(counts.notTested);
    return text;
}

Result<> checkInspection(const Inspection& inspection) {
    // Checks run in this order and stop at the first that fails, so the message names only that
    // one.
    if (inspection.site.name.trimmed().isEmpty())
        return Failure{QStringLiteral("The inspection names no site.")};
    if (!inspection.date.isValid())
        return Failure{QStringLiteral("The inspection has no date.")};
    if (const Result<> checked = checkControlCharacters(inspection); !checked.ok())
        return checked;
    QSet<QString> ids;
    for (const TestPoint& point : inspection.points) {
        if (point.id.trimmed().isEmpty())
            return Failure{QStringLiteral("A test point has no id.")};
        // Ids are compared exactly, so "A1" and "A1 " are two points; only a blank id is rejected.
        if (ids.contains(point.id))
            return Failure{QStringLiteral("The point %1 is named twice.").arg(point.id)};
        ids.insert(point.id);
        if (!point.limit.trimmed().isEmpty() && !parseReadingLimit(point.limit))
            return Failure{QStringLiteral("The point %1 has the limit %2, which is no limit.")
                               .arg(point.id, point.limit)};
        if (point.retestMonths < 1)
            return Failure{QStringLiteral("The point %1 has no retest interval.").arg(point.id)};
    }
    for (const QString& id : inspection.plan) {
        if (!ids.contains(id))
            return Failure{
                QStringLiteral("The plan names the point %1, which is not among the points.")
                    .arg(id)};
    }
    // A result may name no point and may have a blank limit. A point it does name must be among
    // the points, and a limit that is not blank must be one resultLimit() reads.
    for (const InspectionResult& result : inspection.results) {
        if (!result.pointId.isEmpty() && !ids.contains(result.pointId))
            return Failure{
                QStringLiteral("A result names the point %1, which is not among the points.")
                    .arg(result.pointId)};
        if (!result.limit.trimmed().isEmpty() && !resultLimit(result))
            return Failure{QStringLiteral("The limit %1 is no limit.").arg(result.limit)};
    }
    return {};
}
