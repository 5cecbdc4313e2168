#pragma once

#include "viewer/log_columns.h"

#include <optional>
#include <vector>

// What is drawn of a log in a time range, reduced to what a plot of a given width can show.
// The keys are seconds since the epoch, as the plot's time axis counts them.
struct TracePoint {
    double key = 0;
    double value = 0;
};

struct PlotTrace {
    // The current, as one line for each lane of the log, in time order. A line breaks (a
    // NaN value) wherever the log has a row without a current (link changes, the start and
    // end of runs, overloads, out-of-range readings) and between the segments of its lane,
    // so that it never joins rows across a step of the clock.
    std::vector<std::vector<TracePoint>> lines;
    // The readings that a line cannot show: those of a stretch between two breaks that is
    // narrower than a column, a single reading between two gaps above all. Each is drawn
    // as a mark of its own.
    std::vector<TracePoint> isolated;
    // The times of overloads and of out-of-range readings, at most one of each per column
    // and segment; in time order only where the log is one segment.
    std::vector<double> overloadKeys;
    std::vector<double> outOfRangeKeys;
    // The smallest and largest current in the range (NaN when it has none).
    double minA = 0;
    double maxA = 0;
};

// The trace of the rows in [fromMs, toMs], plus one row of their segment on either side so
// that the line runs on to the edges. The range is cut into `columns` equal buckets; of the rows of
// one bucket between two breaks, the line keeps the first, the smallest, the largest and the last,
// in their order. A single reading far above its neighbours is therefore always drawn at its true
// value, however many rows share its column.
PlotTrace plotTrace(const LogColumns& columns, qint64 fromMs, qint64 toMs, int bucketCount);

inline double plotKey(qint64 ms) { return double(ms) / 1000.0; }

// The reading row nearest to the time, or nullopt when the log has none.
std::optional<qsizetype> nearestReading(const LogColumns& columns, qint64 ms);
