/*
 * Turns readings into ampere samples for the trend curve, pushes them in newest first, and prints
 * numbers in plain decimal for its title.
 */
#include "chart/trend.h"

#include "link/device_frame.h"

#include <cmath>
#include <utility>

// At or above kOverloadValue there is no sample, so the curve breaks there.
ChartSample trendSample(double value, int flags) {
    if (value >= kOverloadValue)
        return std::nullopt;
    return amperes(value, flags);
}

void shiftTrendSample(TrendPoints& points, ChartSample sample) {
    ChartSample carry = sample;
    // Each element takes the carried value and hands its old one on; the last element's old value
    // is dropped.
    for (int i = 0; i < kTrendPoints; ++i)
        carry = std::exchange(points[i], carry);
}

QString plainDecimal(double number) {
    if (number == 0 || !std::isfinite(number))
        return QStringLiteral("0");

    // Fifteen significant digits in exponent form give the digits and where the point
    // goes; the text is then laid out in plain form.
    const QString scientific = QString::number(std::fabs(number), 'e', 14);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    QString digits = scientific.left(e).remove(QLatin1Char('.'));
    const int exponent = scientific.mid(e + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString text;
    // With 15 significant digits, 0.00125 gives digits "125" and exponent -3, so pointAt is -2 and
    // the text is "0.00125"; 1500 gives "15" padded to "1500"; 12.5 splits to "12.5".
    const int pointAt = exponent + 1; // digits before the point
    if (pointAt <= 0) {
        text = QStringLiteral("0.") + QString(-pointAt, QLatin1Char('0')) + digits;
    } else if (pointAt >= digits.size()) {
        text = digits + QString(pointAt - digits.size(), QLatin1Char('0'));
    } else {
        text = digits.left(pointAt) + QLatin1Char('.') + digits.mid(pointAt);
    }
    return number < 0 ? QLatin1Char('-') + text : text;
}

QString trendTitle(double value, int flags) {
    const QString unit = QStringLiteral("A");
    const ChartSample sample = trendSample(value, flags);
    QString newest;
    // Exactly kOverloadValue shows "OL"; anything above it has no sample and shows "---".
    if (sample)
        newest = plainDecimal(*sample) + unit;
    else if (value == kOverloadValue)
        newest = QStringLiteral("OL");
    else
        newest = QStringLiteral("---");
    return QStringLiteral("I = ") + newest + QStringLiteral("            Y:(单位)") + unit +
           QStringLiteral("        X:0.5S");
}
