/*
 * Turns the register's point standings into the retest list, and writes that list and a point's
 * history as spreadsheet CSV. dueList() dates each standing with dueDate(), gives it a status,
 * drops points due past the horizon and sorts the rest; dueCsv() and historyCsv() then write one
 * row per entry under their header constants.
 */
#include "register/due_list.h"

#include "io/csv.h"

#include <algorithm>

namespace {

// False for a point never tested and for a last result without a verdict: an empty optional never
// equals Verdict::Fail.
bool lastFailed(const PointStanding& standing) {
    return standing.lastResult && resultVerdict(*standing.lastResult) == Verdict::Fail;
}

} // namespace

// QDate::addMonths keeps the day where the month has it and otherwise takes the month's last day:
// a test on the 31st with a one-month interval falls due on the last day of the next month.
QDate dueDate(const PointStanding& standing, const QDate& today) {
    if (!standing.lastInspection.isValid())
        return today;
    return standing.lastInspection.addMonths(standing.point.retestMonths);
}

QList<DueEntry> dueList(const QList<PointStanding>& standings, const QDate& today, int withinDays) {
    const QDate horizon = today.addDays(withinDays);
    QList<DueEntry> entries;
    for (const PointStanding& standing : standings) {
        const QDate due = dueDate(standing, today);
        // Failed wins over any date. Of the rest, due before today is Overdue, and today up to the
        // horizon is Due. With withinDays 30, a point due in 30 days is listed and one due in 31
        // is not. A point never tested is due today, so it is listed unless withinDays is
        // negative.
        if (lastFailed(standing))
            entries.append({standing, due, DueStatus::Failed});
        else if (due < today)
            entries.append({standing, due, DueStatus::Overdue});
        else if (due <= horizon)
            entries.append({standing, due, DueStatus::Due});
    }
    // Sorted here rather than by the database, whose collation differs between engines.
    std::stable_sort(entries.begin(), entries.end(), [](const DueEntry& a, const DueEntry& b) {
        // Earliest due first, then site, then point id, by case-sensitive QString::compare;
        // stable_sort keeps entries that are equal in all three in the order of the standings.
        if (a.due != b.due)
            return a.due < b.due;
        if (const int site = a.standing.site.compare(b.standing.site); site != 0)
            return site < 0;
        return a.standing.point.id.compare(b.standing.point.id) < 0;
    });
    return entries;
}

QString dueStatusText(DueStatus status) {
    switch (status) {
    case DueStatus::Overdue:
        return QStringLiteral("overdue");
    case DueStatus::Due:
        return QStringLiteral("due");
    case DueStatus::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

// The header's commas give the columns, and each row gives its fields in the same order. A point
// never tested gets an empty last_inspection, because a null QDate prints as empty, and it also
// gets an empty reading and verdict.
QByteArray dueCsv(const QList<DueEntry>& entries) {
    QByteArray csv = spreadsheetRow(kDueCsvHeader.toString().split(u','));
    for (const DueEntry& entry : entries) {
        const PointStanding& standing = entry.standing;
        const std::optional<InspectionResult>& last = standing.lastResult;
        csv +=
            spreadsheetRow({standing.site, standing.point.id, standing.point.description,
                            standing.point.location, standing.lastInspection.toString(Qt::ISODate),
                            last ? resultReadingText(*last) : QString(),
                            last ? verdictText(resultVerdict(*last)) : QString(),
                            entry.due.toString(Qt::ISODate), dueStatusText(entry.status)});
    }
    return csv;
}

QByteArray historyCsv(const QList<HistoryEntry>& entries) {
    QByteArray csv = spreadsheetRow(kHistoryCsvHeader.toString().split(u','));
    for (const HistoryEntry& entry : entries) {
        const InspectionResult& result = entry.result;
        const ReadingTexts texts = result.reading.texts();
        const std::optional<ReadingLimit> limit = resultLimit(result);
        const bool record = result.source == ResultSource::Record;
        csv += spreadsheetRow(
            {entry.date.toString(Qt::ISODate), QString::number(entry.inspection), entry.inspector,
             record ? QStringLiteral("record") : QStringLiteral("capture"),
             record ? QString::number(result.recordNumber) : QString(), texts.reading, texts.unit,
             texts.mode, texts.amperes, limit ? limitAmperesText(*limit) : QString(),
             verdictText(resultVerdict(result)), result.note});
    }
    return csv;
}
