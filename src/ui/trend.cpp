#include "ui/trend.h"

#include "meter/device_frame.h"
#include "meter/reading_text.h"

#include <utility>

TrendSample trendSample(int value, int flags) {
    if (value >= kOverloadValue)
        return std::nullopt;
    return amperes(value, flags);
}

void shiftTrendSample(TrendPoints& points, TrendSample sample) {
    TrendSample carry = sample;
    for (int i = 0; i < kTrendPoints; ++i)
        carry = std::exchange(points[std::size_t(i)], carry);
}

QString trendTitle(int value, int flags) {
    const QString unit = QStringLiteral("A");
    const TrendSample sample = trendSample(value, flags);
    QString newest;
    if (sample)
        newest = plainDecimal(*sample) + unit;
    else if (value == kOverloadValue)
        newest = QStringLiteral("OL");
    else
        newest = QStringLiteral("---");
    return QStringLiteral("I = ") + newest + QStringLiteral("            Y:(单位)") + unit +
           QStringLiteral("        X:0.5S");
}
