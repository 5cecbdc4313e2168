#include "ui/segment_layout.h"

#include "meter/device_frame.h"

std::optional<quint8> segmentPattern(int symbol) {
    if (symbol < 0 || symbol >= int(SegmentPatterns.size()))
        return std::nullopt;
    return SegmentPatterns[std::size_t(symbol)];
}

ReadingLayout readingLayout(int value, int flags) {
    ReadingLayout layout;
    const int unit = flagUnit(flags);
    if (unit == kUnitAmperes)
        layout.unit = QStringLiteral("A");
    else if (unit == kUnitMilliamperes)
        layout.unit = QStringLiteral("mA");
    layout.minus = flagNegative(flags);
    layout.dc = flagDc(flags);

    if (value == kOverloadValue) {
        layout.symbols = {kSymbolBlank, 0, kSymbolL, kSymbolBlank};
        return layout;
    }
    if (!(value >= 0 && value < kOverloadValue))
        return layout;

    const int v = value;
    const int thousands = v / 1000;
    const int hundreds = v / 100 % 10;
    const int tens = v / 10 % 10;
    const int units = v % 10;
    const int decimals = flagDecimals(flags);

    // A leading zero is blanked unless the decimal point follows it or lies to its left.
    layout.symbols[0] = (decimals < 3 && v < 1000) ? kSymbolBlank : thousands;
    layout.symbols[1] = (decimals < 2 && v < 100) ? kSymbolBlank : hundreds;
    layout.symbols[2] = (decimals < 1 && v < 10) ? kSymbolBlank : tens;
    layout.symbols[3] = units;
    if (decimals > 0)
        layout.litPoint = 3 - decimals;
    return layout;
}
