/*
 * Writes an inspection's results as spreadsheet CSV. The header row is split from
 * kResultsCsvHeader, and each row's fields follow those columns in the same order.
 */
#include "register/results_csv.h"

#include "io/csv.h"

#include <QHash>

QByteArray resultsCsv(const Inspection& inspection) {
    QByteArray csv = spreadsheetRow(kResultsCsvHeader.toString().split(u','));
    // The points are hashed by id once, so each result costs one lookup instead of a scan of all
    // the points.
    QHash<QString, const TestPoint*> pointOf;
    pointOf.reserve(inspection.points.size());
    // The first point of an id, as findPoint() finds it.
    for (const TestPoint& point : inspection.points) {
        if (!pointOf.contains(point.id))
            pointOf.insert(point.id, &point);
    }
    for (const InspectionResult& result : inspection.results) {
        // A result whose point id is not among the inspection's points gets a null pointer here,
        // and so an empty description and location.
        const TestPoint* point = pointOf.value(result.pointId);
        const ReadingTexts texts = result.reading.texts();
        const std::optional<ReadingLimit> limit = resultLimit(result);
        // A record row has its number and no time; a capture row has its time and no number.
        const bool record = result.source == ResultSource::Record;
        csv += spreadsheetRow({result.pointId, point ? point->description : QString(),
                               point ? point->location : QString(),
                               record ? QStringLiteral("record") : QStringLiteral("capture"),
                               record ? QString::number(result.recordNumber) : QString(),
                               record ? QString() : isoTime(result.capturedAt), texts.reading,
                               texts.unit, texts.mode, texts.amperes,
                               limit ? limitAmperesText(*limit) : QString(),
                               verdictText(resultVerdict(result)), result.note});
    }
    return csv;
}
