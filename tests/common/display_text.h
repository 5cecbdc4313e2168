#pragma once

#include "ui/segment_display.h"
#include "ui/segment_layout.h"

#include <QString>

#include <utility>

// What the meter's display shows, read segment by segment and written as one line: the
// minus bar ("-" or a space), the four digit positions with the lit decimal point after its
// position, the unit and the mode. "  0.00 mA AC" is the start state, "-  0.5 A DC" a
// negative reading with one decimal, "  0L  mA DC" an overload.
//
// A position is written as the symbol its lit segments make: a digit, a space when none is
// lit, "-" for the middle bar alone, "L"; segments that make no symbol are written out in
// brackets ("[abg]"), so that a failure shows what is lit. The shapes are the common
// seven-segment ones, written out here rather than taken from the program's table, so that
// a wrong pattern there cannot hide a wrong display.
inline QString displaySymbol(quint8 lit) {
    static const std::pair<QChar, quint8> symbols[] = {
        {u'0', kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentE | kSegmentF},
        {u'1', kSegmentB | kSegmentC},
        {u'2', kSegmentA | kSegmentB | kSegmentD | kSegmentE | kSegmentG},
        {u'3', kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentG},
        {u'4', kSegmentB | kSegmentC | kSegmentF | kSegmentG},
        {u'5', kSegmentA | kSegmentC | kSegmentD | kSegmentF | kSegmentG},
        {u'6', kSegmentA | kSegmentC | kSegmentD | kSegmentE | kSegmentF | kSegmentG},
        {u'7', kSegmentA | kSegmentB | kSegmentC},
        {u'8', kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentE | kSegmentF | kSegmentG},
        {u'9', kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentF | kSegmentG},
        {u' ', 0},
        {u'-', kSegmentG},
        {u'L', kSegmentD | kSegmentE | kSegmentF},
    };
    for (const auto& [symbol, segments] : symbols) {
        if (lit == segments)
            return QString(symbol);
    }
    static const std::pair<QChar, quint8> names[] = {
        {u'a', kSegmentA}, {u'b', kSegmentB}, {u'c', kSegmentC}, {u'd', kSegmentD},
        {u'e', kSegmentE}, {u'f', kSegmentF}, {u'g', kSegmentG},
    };
    QString text = QStringLiteral("[");
    for (const auto& [name, bit] : names) {
        if (lit & bit)
            text += name;
    }
    if (lit & ~(kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentE | kSegmentF | kSegmentG))
        text += u'?';
    return text + u']';
}

inline QString displayText(const SegmentDisplay& display) {
    QString text = display.minusShown() ? QStringLiteral("-") : QStringLiteral(" ");
    for (int position = 0; position < kDigitPositions; ++position) {
        text += displaySymbol(display.litSegments(position));
        if (display.litPoint() == position)
            text += u'.';
    }
    return text + u' ' + display.unitText() + u' ' + display.modeText();
}
