#include "records/record_text.h"

#include "meter/device_frame.h"
#include "meter/reading_text.h"

#include <array>

namespace {

// The fill and the value field together take this many columns, so the value fields of
// entries with labels of one width end in the same column.
constexpr int kValueColumns = 11;

constexpr int kPageColumnGap = 10;
constexpr int kReportColumnGap = 18;

// "NO." or "NO.:", a 0 for numbers below 10, then the number.
QString entryLabel(int recordNo, EntryStyle style) {
    QString label = style == EntryStyle::Listing ? QStringLiteral("NO.") : QStringLiteral("NO.:");
    if (recordNo < 10)
        label += u'0';
    label += QString::number(recordNo);
    return label;
}

QString entryAt(const RecordSlots& slots, int recordNo, EntryStyle style) {
    return recordEntry(slots.record(recordNo), style);
}

// The cell of a number whose slot is empty, in the left column: as many spaces as an entry
// of that number with the unit "mA" would take, so that the right column stays in place.
QString blankLeftCell(int recordNo, EntryStyle style) {
    constexpr int kSeparatorAndWidestUnit = 2 + 2; // "  " and "mA"
    return QString(entryLabel(recordNo, style).size() + kSeparatorAndWidestUnit + kValueColumns,
                   u' ');
}

// Appends rows of two columns: row r (0-based) pairs record firstLeft + r with record
// firstLeft + r + offset. Rows are written up to the last one that holds a record on either
// side, so a missing number never hides a later record. An empty right cell is left out:
// the row then ends right after the column gap.
void appendColumns(QString& text, const RecordSlots& slots, int firstLeft, int rows, int offset,
                   int gap, EntryStyle style) {
    int rowsShown = 0;
    for (int row = 0; row < rows; ++row) {
        const int left = firstLeft + row;
        if (slotHoldsRecord(slots, left) || slotHoldsRecord(slots, left + offset))
            rowsShown = row + 1;
    }
    for (int row = 0; row < rowsShown; ++row) {
        const int left = firstLeft + row;
        const int right = left + offset;
        text +=
            slotHoldsRecord(slots, left) ? entryAt(slots, left, style) : blankLeftCell(left, style);
        text += QString(gap, u' ');
        if (slotHoldsRecord(slots, right))
            text += entryAt(slots, right, style);
        text += kLineEnd;
    }
}

// Record 0 lies outside the two columns; when it is stored it gets a line of its own.
void appendRecordZeroLine(QString& text, const RecordSlots& slots, EntryStyle style) {
    if (!slotHoldsRecord(slots, 0))
        return;
    text += entryAt(slots, 0, style);
    text += kLineEnd;
}

} // namespace

bool slotHoldsRecord(const RecordSlots& slots, int recordNo) {
    return recordNo >= 0 && recordNo <= kLastRecordNo && slots.record(recordNo).holdsRecord();
}

int recordCount(const RecordSlots& slots) {
    int count = 0;
    for (int recordNo = 0; recordNo <= kLastRecordNo; ++recordNo)
        count += slotHoldsRecord(slots, recordNo) ? 1 : 0;
    return count;
}

int highestRecordNo(const RecordSlots& slots) {
    for (int recordNo = kLastRecordNo; recordNo >= 1; --recordNo) {
        if (slotHoldsRecord(slots, recordNo))
            return recordNo;
    }
    return 0;
}

QString valueField(const StoredRecord& record) {
    const Reading& reading = record.reading;
    QString field = reading.modeText() + u' ';
    field += reading.isNegative() ? u'-' : u' ';
    field += numberText(reading.digits(), reading.decimals());
    return field;
}

QString recordEntry(const StoredRecord& record, EntryStyle style) {
    QString entry = entryLabel(record.number, style);
    entry += u"  ";
    const QString field = valueField(record);
    entry += QString(qMax(0, kValueColumns - int(field.size())), u' ');
    entry += field;
    entry += record.reading.unitText();
    return entry;
}

QString pageText(const RecordSlots& slots, int first) {
    QString text = kPageHeaderLine.toString();
    // Record 0 has no cell on the pages that Next and Back list (1, 35, 69, ...), so the
    // page at 1 shows it above its first row. A page that starts at 0 has it in its first row.
    if (first == 1)
        appendRecordZeroLine(text, slots, EntryStyle::Listing);
    appendColumns(text, slots, first, kPageRows, kPageRows, kPageColumnGap, EntryStyle::Listing);
    return text;
}

QString reportText(const RecordSlots& slots) {
    // The rows are laid out by record number, so every number 1..M has its cell whatever
    // is missing; M is at most 200, so no cell lies past the last slot.
    const int rows = (highestRecordNo(slots) + 1) / 2;
    QString text = kReportHeaderLine.toString();
    appendRecordZeroLine(text, slots, EntryStyle::Report);
    appendColumns(text, slots, 1, rows, rows, kReportColumnGap, EntryStyle::Report);
    return text;
}
