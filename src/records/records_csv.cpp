#include "records/records_csv.h"

#include "io/csv.h"
#include "meter/reading_text.h"

QByteArray recordsCsv(const RecordSlots& slots) {
    QByteArray csv = (kRecordsCsvHeader.toString() + kCsvLineEnd.toString()).toUtf8();
    for (int recordNo = 0; recordNo <= kLastRecordNo; ++recordNo) {
        if (!slotHoldsRecord(slots, recordNo))
            continue;
        const ReadingTexts texts =
            readingTexts(slots.values[recordNo], slots.flags[recordNo], ReadingKind::Record);
        csv += csvRow(
            {QString::number(recordNo), texts.reading, texts.unit, texts.mode, texts.amperes});
    }
    return csv;
}
