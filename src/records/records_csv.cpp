/*
 * Builds the records CSV as UTF-8 bytes: the header, widened by limit_a,verdict when a limit is
 * given, then one csvRow for each slot that slotHoldsRecord accepts, numbered from 0.
 */
#include "records/records_csv.h"

#include "io/csv.h"
#include "meter/reading_text.h"

QByteArray recordsCsv(const RecordSlots& slots, const std::optional<ReadingLimit>& limit) {
    QString header = kRecordsCsvHeader.toString();
    if (limit)
        header += QStringLiteral(",limit_a,verdict");
    QByteArray csv = (header + kCsvLineEnd.toString()).toUtf8();
    // The bound is inclusive, so slot kLastRecordNo is written too.
    for (int recordNo = 0; recordNo <= kLastRecordNo; ++recordNo) {
        if (!slotHoldsRecord(slots, recordNo))
            continue;
        const StoredRecord record = slots.record(recordNo);
        const ReadingTexts texts = record.texts();
        QStringList row = {QString::number(recordNo), texts.reading, texts.unit, texts.mode,
                           texts.amperes};
        if (limit) {
            row << limitAmperesText(*limit) << verdictText(readingVerdict(record.reading, *limit));
        }
        csv += csvRow(row);
    }
    return csv;
}
