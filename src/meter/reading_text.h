#pragma once

#include <QString>

// The texts of one reading, as the reading log writes them, the records CSV exports them
// and a copied reading gives them (see Reading and StoredRecord, which make them).

// The magnitude value / 10^decimals in plain decimal notation with the fewest digits that
// give it exactly: "12.34", "12.3", "12", "0.05", "0". Only the two low bits of decimals
// count (0..3); the sign is not written, since the value field carries it.
QString numberText(int value, int decimals);

// The number as plain decimal text: at most 15 significant digits, no trailing zeros, no
// exponent, no thousands separator, "." as the point whatever the locale, "0" for zero.
QString plainDecimal(double number);

enum class ReadingStatus {
    Ok,
    Overload,   // 10000: the meter shows OL
    OutOfRange, // above 10000: no valid reading
};

struct ReadingTexts {
    QString reading; // "12.34", "-0.5", "OL", or empty for a live reading above 10000
    QString unit;    // "A", "mA", or empty when the flags name no unit
    QString mode;    // "AC" or "DC"
    QString amperes; // the current in amperes as plain decimal; empty when there is none
    ReadingStatus status = ReadingStatus::Ok;
};

// The reading, unit and mode joined by single spaces, leaving out what is empty:
// "-12.34 mA DC", "OL mA AC".
QString readingLine(const ReadingTexts& texts);
