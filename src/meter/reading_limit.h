#pragma once

#include "meter/reading.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// A leakage limit and the verdict of a reading against it.
//
// Everything is exact: the limit is held in whole nanoamperes, and a reading is compared as
// the meter shows it, in whole units of its last digit (1 µA at the finest), never through
// binary floating point. With 9 mA, 9.00 mA passes and 9.01 mA fails.

struct ReadingLimit {
    qint64 nanoamperes = 0;

    bool operator==(const ReadingLimit&) const = default;
};

// A limit as the user writes it: a current with its unit ("9mA", "3.5mA", "0.75mA",
// "1.2A", at most six decimals of a milliampere), or "rcdN": 30 % of an RCD rated N mA
// ("rcd30" is 9 mA). Nothing for anything else: no unit, zero, negative, malformed.
std::optional<ReadingLimit> parseReadingLimit(const QString& text);

// What a limit is, for the message that refuses a text that is none: "a current above zero
// with its unit (9mA, 3.5mA, 1.2A) or rcdN (rcd30 is 9 mA)".
QString limitFormText();

// The limit in amperes as plain decimal text, as the log's limit_a column writes it: "0.009".
QString limitAmperesText(const ReadingLimit& limit);
// The limit for people: "9 mA", "3.5 mA", "1.2 A" (in A from 1 A up).
QString limitText(const ReadingLimit& limit);

enum class Verdict { Pass, Fail };

// The verdict of a reading: pass when its magnitude is at most the limit, fail above it and
// for an overload (OL: nothing shows that the current is under the limit); nothing for a
// reading above the range or one that names no unit.
std::optional<Verdict> readingVerdict(const Reading& reading, const ReadingLimit& limit);

// "pass", "fail", or empty for no verdict.
QString verdictText(std::optional<Verdict> verdict);
