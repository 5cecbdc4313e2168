#include "register/results_csv.h"

#include "io/csv.h"

QByteArray resultsCsv(const Inspection& inspection) {
    QByteArray csv = spreadsheetRow(kResultsCsvHeader.toString().split(u','));
    for (const InspectionResult& result : inspection.results) {
        const TestPoint* point = findPoint(inspection, result.pointId);
        const ReadingTexts texts = result.reading.texts();
        const std::optional<ReadingLimit> limit = resultLimit(result);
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
