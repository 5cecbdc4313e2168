#pragma once

#include "meter/reading.h"

#include <QString>

#include <array>
#include <optional>

// The trend curve: samples in amperes, newest first, and the title that names the newest.

// One sample of the curve: a current, or no value.
using TrendSample = std::optional<double>;

inline constexpr int kTrendPoints = 51;
using TrendPoints = std::array<TrendSample, kTrendPoints>;

// The title the curve shows when it is set up, before any sample.
inline const QString kTrendSetupTitle = QStringLiteral("I = 0.00mA            Y:mA        X:0.5S");

// A reading in amperes, with its sign. An overload (OL), a reading above the range and one
// that names no unit carry no current: the sample then holds no value and the curve draws
// no point there.
TrendSample trendSample(const Reading& reading);

// Pushes a sample in at element 0; every element moves one on and the oldest drops out. An
// element with no value moves on with no value, so a gap stays a gap along the curve.
void shiftTrendSample(TrendPoints& points, TrendSample sample);

// The title after a sample of this reading: the current in amperes, "OL" for an overload,
// or "---" when the reading carries no current; then the axes' legend.
QString trendTitle(const Reading& reading);
