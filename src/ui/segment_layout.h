#pragma once

#include "meter/reading.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

// The meter's four-digit seven-segment display: which segments make each symbol, and
// which symbol each digit position shows for a reading.

// One bit per segment.
inline constexpr quint8 kSegmentA = 0x01; // top bar
inline constexpr quint8 kSegmentD = 0x02; // bottom bar
inline constexpr quint8 kSegmentC = 0x04; // lower right bar
inline constexpr quint8 kSegmentB = 0x08; // upper right bar
inline constexpr quint8 kSegmentF = 0x10; // upper left bar
inline constexpr quint8 kSegmentE = 0x40; // lower left bar
inline constexpr quint8 kSegmentG = 0x80; // middle bar

// Symbols 0..9 are the digits (0 also serves as the letter O).
inline constexpr int kSymbolBlank = 10;
inline constexpr int kSymbolMinus = 11;
inline constexpr int kSymbolL = 12;

inline constexpr std::array<quint8, 13> SegmentPatterns = {
    0x5F, // 0: a b c d e f
    0x0C, // 1: b c
    0xCB, // 2: a b d e g
    0x8F, // 3: a b c d g
    0x9C, // 4: b c f g
    0x97, // 5: a c d f g
    0xD7, // 6: a c d e f g
    0x0D, // 7: a b c
    0xDF, // 8: all seven
    0x9F, // 9: a b c d f g
    0x00, // blank
    0x80, // minus: g
    0x52, // L: d e f
};

// The segment pattern of a symbol, or nothing for a code outside 0..12.
std::optional<quint8> segmentPattern(int symbol);

inline constexpr int kDigitPositions = 4;

// What one reading puts on the display.
struct ReadingLayout {
    // Symbol per digit position, left to right; nothing leaves the position as it was.
    std::array<std::optional<int>, kDigitPositions> symbols;
    // The one decimal point lit (the point after position k), or none.
    std::optional<int> litPoint;
    bool minus = false;
    bool dc = false;
    // "A" or "mA"; empty when the reading names no unit and the label keeps its text.
    QString unit;
};

// The display of a reading: its digits, leading zeros blanked but never a digit before or
// after the decimal point; an overload shows OL; a reading above the range leaves the
// digits as they were.
ReadingLayout readingLayout(const Reading& reading);
