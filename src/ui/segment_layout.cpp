/*
 * Maps a reading onto the four digit positions (a symbol code each, the lit point, the minus bar,
 * the mode and the unit), which SegmentDisplay then applies; segmentPattern looks up a symbol's
 * segment bits in the table.
 */
#include "ui/segment_layout.h"

#include "meter/device_frame.h"

std::optional<quint8> segmentPattern(int symbol) {
    if (symbol < 0 || symbol >= int(SegmentPatterns.size()))
        return std::nullopt;
    return SegmentPatterns[std::size_t(symbol)];
}

ReadingLayout readingLayout(const Reading& reading) {
    ReadingLayout layout;
    layout.unit = reading.unitText();
    layout.minus = reading.isNegative();
    layout.dc = reading.mode() == ReadingMode::DC;

    if (reading.kind() == ReadingKind::Overload) {
        layout.symbols = {kSymbolBlank, 0, kSymbolL, kSymbolBlank};
        return layout;
    }
    // A negative digit count is treated like a reading above the range: sign, mode and unit are
    // set but no symbols.
    if (reading.kind() == ReadingKind::AboveRange || reading.digits() < 0)
        return layout;

    const int v = reading.digits();
    const int thousands = v / 1000;
    const int hundreds = v / 100 % 10;
    const int tens = v / 10 % 10;
    const int units = v % 10;
    const int decimals = reading.decimals();

    // A leading zero is blanked unless the decimal point follows it or lies to its left.
    layout.symbols[0] = (decimals < 3 && v < 1000) ? kSymbolBlank : thousands;
    layout.symbols[1] = (decimals < 2 && v < 100) ? kSymbolBlank : hundreds;
    layout.symbols[2] = (decimals < 1 && v < 10) ? kSymbolBlank : tens;
    layout.symbols[3] = units;
    if (decimals > 0)
        layout.litPoint = 3 - decimals;
    return layout;
}
