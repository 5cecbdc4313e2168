/*
 * Converts readings into curve samples in amperes, shifts them into the fixed buffer newest first,
 * and builds the curve's title from the newest reading.
 */
#include "ui/trend.h"

#include "meter/reading_text.h"

#include <utility>

TrendSample trendSample(const Reading& reading) { return reading.amperes(); }

void shiftTrendSample(TrendPoints& points, TrendSample sample) {
    TrendSample carry = sample;
    // Each step swaps the carried sample into element i and carries the old value on; the value
    // carried past the last element is dropped.
    for (int i = 0; i < kTrendPoints; ++i)
        carry = std::exchange(points[std::size_t(i)], carry);
}

QString trendTitle(const Reading& reading) {
    const QString unit = QStringLiteral("A");
    const TrendSample sample = trendSample(reading);
    QString newest;
    if (sample)
        newest = plainDecimal(*sample) + unit;
    else if (reading.kind() == ReadingKind::Overload)
        newest = QStringLiteral("OL");
    else
        newest = QStringLiteral("---");
    return QStringLiteral("I = ") + newest + QStringLiteral("            Y:(单位)") + unit +
           QStringLiteral("        X:0.5S");
}
