#pragma once

#include "meter/reading_text.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

// A reading of the meter, decoded once from the reply that carried it: the number the
// display shows (its digits and decimals), the sign, the unit, AC or DC, what kind of
// reading it is, the current in amperes and when it arrived. Everything the program shows,
// logs, judges or publishes of a reading is made from this one value.

enum class ReadingUnit : quint8 {
    None,         // the meter names no unit
    Amperes,      // A
    Milliamperes, // mA
    Unnamed,      // both unit marks are set: a unit is marked, but neither A nor mA
};

enum class ReadingMode : quint8 { AC, DC };

enum class ReadingKind : quint8 {
    Normal,     // a current, shown as digits
    Overload,   // the meter shows OL
    AboveRange, // no valid reading: the display keeps what it showed
    NoUnit,     // digits with no unit to make them a current
};

// When a reading arrived: the wall clock, as people read it, and a monotonic clock in
// milliseconds for durations, which a step of the wall clock does not change.
struct ReadingTime {
    QDateTime wall;
    qint64 monotonicMs = 0;

    // This moment on both clocks.
    static ReadingTime now();

    bool operator==(const ReadingTime&) const = default;
};

class Reading {
public:
    // No reading: 0, AC, without a unit, as an empty record slot holds.
    Reading() = default;
    Reading(int digits, int decimals, bool negative, ReadingUnit unit, ReadingMode mode,
            const ReadingTime& time = {});

    // Decodes the raw value and flags byte of a reading or a stored record as the meter
    // sends them. This is the one place where the flags byte is read.
    static Reading fromMeter(int value, int flags, const ReadingTime& time = ReadingTime::now());

    // The number as the display shows it, without its point and sign (0..9999 for a normal
    // reading), and how many of its digits follow the point (0..3).
    int digits() const { return digits_; }
    int decimals() const { return decimals_; }
    bool isNegative() const { return negative_; }
    ReadingUnit unit() const { return unit_; }
    ReadingMode mode() const { return mode_; }
    ReadingKind kind() const { return kind_; }
    // The current in amperes, with its sign; nothing for a reading that carries none (an
    // overload, a value above the range, no unit).
    std::optional<double> amperes() const { return amperes_; }
    const ReadingTime& time() const { return time_; }

    // The same reading showing other digits, as the display shows 0 in the latest reading's
    // unit and mode until the next reading comes.
    Reading withDigits(int digits) const;

    // The texts of the reading log, the copied reading and the broker: the reading ("12.34",
    // "-0.50", "OL", empty above the range), "A" or "mA" (empty without a unit), "AC" or
    // "DC", the amperes as plain decimal and the status.
    ReadingTexts texts() const;
    // The unit as shown, "A", "mA" or empty.
    QString unitText() const;
    QString modeText() const;

    // The size of the leakage, for comparing readings whatever their sign: the magnitude in
    // amperes, infinity for an overload (OL is above everything), nothing for a reading
    // that carries no current.
    std::optional<double> magnitude() const;
    // Whether this reading's leakage is larger than the other's; a reading without a
    // current is never larger, nor smaller.
    bool isLargerThan(const Reading& other) const;

    bool operator==(const Reading&) const = default;

private:
    int digits_ = 0;
    int decimals_ = 0;
    bool negative_ = false;
    ReadingUnit unit_ = ReadingUnit::None;
    ReadingMode mode_ = ReadingMode::AC;
    ReadingKind kind_ = ReadingKind::NoUnit;
    std::optional<double> amperes_;
    ReadingTime time_;
};

// One record stored in the meter: its number and its reading. A record keeps texts of its
// own, as the record listing writes them: the number with the fewest digits ("0.5", "12"),
// and 10000 read as a number like any other (100 mA), never as OL.
struct StoredRecord {
    int number = 0;
    Reading reading;

    // A slot holds a record when the record marks a unit, named or not.
    bool holdsRecord() const { return reading.unit() != ReadingUnit::None; }
    // The record's number text ("12.3", "-0.5") and the texts of the records CSV.
    QString numberText() const;
    ReadingTexts texts() const;

    bool operator==(const StoredRecord&) const = default;
};
