#pragma once

#include "viewer/log_columns.h"

#include <limits>

// What the readings of a time range come to.
struct RangeStatistics {
    qint64 fromMs = 0;
    qint64 toMs = 0;
    qsizetype readings = 0;  // reading rows in the range, overloads and out-of-range included
    qsizetype withValue = 0; // those of them with a current
    double minA = std::numeric_limits<double>::quiet_NaN();
    qint64 minAtMs = 0;
    double maxA = std::numeric_limits<double>::quiet_NaN();
    qint64 maxAtMs = 0;
    double meanA = std::numeric_limits<double>::quiet_NaN(); // of the magnitudes
    bool hasLimit = false;
    // Failing stretches that reach into the range, and how long of the range they cover.
    qsizetype excursions = 0;
    qint64 msAboveLimit = 0;
};

// The statistics of the rows whose time lies in [fromMs, toMs], each counted once however
// the clock stepped. Leakage is judged by its size, so the minimum and the maximum are the
// readings of the smallest and the largest magnitude, each as it was read (sign included)
// with the time it was first read at, and the mean is the mean magnitude of the readings
// with a current. The time above the limit is measured by each run's monotonic clock.
RangeStatistics rangeStatistics(const LogColumns& columns, qint64 fromMs, qint64 toMs);
