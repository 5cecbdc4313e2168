#include "records/record_text.h"

#include "link/device_frame.h"

#include <QLatin1StringView>

#include <array>

namespace {

// Divisor of each decimals code.
constexpr std::array<qint64, 4> kDecimalScale = {1, 10, 100, 1000};

// Unit text by the unit bits (flags & 0x30) shifted down: none, A, mA, none.
constexpr std::array<QLatin1StringView, 4> kUnitText = {
    QLatin1StringView(""), QLatin1StringView("A"), QLatin1StringView("mA"), QLatin1StringView("")};

// The fill and the value field together take this many columns, so the value fields of
// entries with labels of one width end in the same column.
constexpr int kValueColumns = 11;

constexpr int kPageColumnGap = 10;
constexpr int kReportColumnGap = 18;

QString entryAt(const RecordSlots& slots, int recordNo, EntryStyle style) {
    return recordEntry(recordNo, slots.values[recordNo], slots.flags[recordNo], style);
}

// Appends one row: the left entry, the column gap and the right entry when its slot holds a
// record, then the line end. Both the page and the report stop at the first empty left slot
// (the caller's test), so a gap in the numbering ends the listing there; an empty right slot
// only leaves its cell blank.
void appendRow(QString& text, const RecordSlots& slots, int left, int right, int gap,
               EntryStyle style) {
    text += entryAt(slots, left, style);
    text += QString(gap, u' ');
    if (slotHoldsRecord(slots, right))
        text += entryAt(slots, right, style);
    text += kLineEnd;
}

} // namespace

bool slotHoldsRecord(int flags) { return flagUnit(flags) != 0; }

bool slotHoldsRecord(const RecordSlots& slots, int recordNo) {
    return recordNo >= 0 && recordNo <= kLastRecordNo && slotHoldsRecord(slots.flags[recordNo]);
}

int recordCount(const RecordSlots& slots) {
    int count = 0;
    for (int recordNo = 0; recordNo <= kLastRecordNo; ++recordNo)
        count += slotHoldsRecord(slots, recordNo) ? 1 : 0;
    return count;
}

QString numberText(int value, int decimals) {
    const qint64 scale = kDecimalScale[decimals & 3];
    const qint64 magnitude = value < 0 ? -qint64(value) : qint64(value);
    QString text = QString::number(magnitude / scale);
    const qint64 fraction = magnitude % scale;
    if (fraction != 0) {
        // The fraction's digits with their leading zeros, less the trailing zeros.
        QString digits = QString::number(fraction).rightJustified(decimals & 3, u'0');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += u'.';
        text += digits;
    }
    return text;
}

QString valueField(int value, int flags) {
    QString field = flagDc(flags) ? QStringLiteral("DC ") : QStringLiteral("AC ");
    field += flagNegative(flags) ? u'-' : u' ';
    field += numberText(value, flagDecimals(flags));
    return field;
}

QString recordEntry(int recordNo, int value, int flags, EntryStyle style) {
    QString entry = style == EntryStyle::Listing ? QStringLiteral("NO.") : QStringLiteral("NO.:");
    if (recordNo < 10)
        entry += u'0';
    entry += QString::number(recordNo);
    entry += u"  ";
    const QString field = valueField(value, flags);
    entry += QString(qMax(0, kValueColumns - int(field.size())), u' ');
    entry += field;
    entry += kUnitText[flagUnit(flags) >> 4];
    return entry;
}

QString pageText(const RecordSlots& slots, int first) {
    QString text = kPageHeaderLine.toString();
    for (int left = first; left < first + kPageRows; ++left) {
        if (!slotHoldsRecord(slots, left))
            break;
        appendRow(text, slots, left, left + kPageRows, kPageColumnGap, EntryStyle::Listing);
    }
    return text;
}

QString reportText(const RecordSlots& slots) {
    const int rows = (recordCount(slots) + 1) / 2;
    QString text = kReportHeaderLine.toString();
    // The rows start at record 1; record 0 counts towards the number of rows but is never
    // written. With all 201 slots full the last right cells would be 201 and 202, which
    // name no slot and stay blank.
    for (int left = 1; left <= rows; ++left) {
        if (!slotHoldsRecord(slots, left))
            break;
        appendRow(text, slots, left, left + rows, kReportColumnGap, EntryStyle::Report);
    }
    return text;
}
