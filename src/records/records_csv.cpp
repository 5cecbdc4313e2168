#include "records/records_csv.h"

#include "io/csv.h"
#include "meter/reading_text.h"

QByteArray recordsCsv(const RecordSlots& slots, const std::optional<ReadingLimit>& limit) {
    QString header = kRecordsCsvHeader.toString();
    if (limit)
        header += QStringLiteral(",limit_a,verdict");
    QByteArray csv = (header + kCsvLineEnd.toString()).toUtf8();
    for (int recordNo = 0; recordNo <= kLastRecordNo; ++recordNo) {
        if (!slotHoldsRecord(slots, recordNo))
            continue;
        const ReadingTexts texts =
            readingTexts(slots.values[recordNo], slots.flags[recordNo], ReadingKind::Record);
        QStringList row = {QString::number(recordNo), texts.reading, texts.unit, texts.mode,
                           texts.amperes};
        if (limit) {
            row << limitAmperesText(*limit)
                << verdictText(readingVerdict(slots.values[std::size_t(recordNo)],
                                              slots.flags[std::size_t(recordNo)], *limit));
        }
        csv += csvRow(row);
    }
    return csv;
}
