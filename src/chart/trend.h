#pragma once

#include "app/meter_state.h"

#include <QString>

// The trend curve: samples in amperes, newest first, and the title that names the newest.

inline constexpr int kTrendPoints = 51;
using TrendPoints = BoundedArray<ChartSample, kTrendPoints>;

// The title the curve shows when it is set up, before any sample.
inline const QString kTrendSetupTitle = QStringLiteral("I = 0.00mA            Y:mA        X:0.5S");

// A raw reading in amperes, by the range code of its flags; 0 where the flags name no
// unit or an unsupported number of decimals.
double trendSample(double value, int flags);

// Pushes a sample in at element 0; every element moves one on and the oldest drops out.
// An element with no value moves on as 0.
void shiftTrendSample(TrendPoints& points, double sample);

// The number as plain decimal text: at most 15 significant digits, no trailing zeros, no
// exponent, no thousands separator, "." as the point whatever the locale, "0" for zero.
QString plainDecimal(double number);

// The title after a sample: the newest sample and its unit, then the axes' legend.
QString trendTitle(double newest);
