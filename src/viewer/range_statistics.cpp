#include "viewer/range_statistics.h"

#include <algorithm>
#include <cmath>

namespace {

bool overlaps(const TimeSpan& span, qint64 fromMs, qint64 toMs) {
    return span.toMs >= fromMs && span.fromMs <= toMs;
}

// How long of the range a span covers: all of its duration when it lies wholly inside,
// otherwise the part of it in the range by the clock, at most its duration.
qint64 timeInRange(const TimeSpan& span, qint64 fromMs, qint64 toMs) {
    if (span.fromMs >= fromMs && span.toMs <= toMs)
        return span.durationMs;
    const qint64 overlap = std::min(span.toMs, toMs) - std::max(span.fromMs, fromMs);
    return std::clamp<qint64>(overlap, 0, span.durationMs);
}

} // namespace

RangeStatistics rangeStatistics(const LogColumns& columns, qint64 fromMs, qint64 toMs) {
    RangeStatistics stats;
    stats.fromMs = fromMs;
    stats.toMs = toMs;
    stats.hasLimit = columns.hasLimit;

    const auto& times = columns.timeMs;
    double sum = 0;
    for (const TimeSegment& segment : columns.segments) {
        const auto segmentEnd = times.begin() + segment.lastRow + 1;
        const auto begin = std::lower_bound(times.begin() + segment.firstRow, segmentEnd, fromMs);
        const auto end = std::upper_bound(begin, segmentEnd, toMs);
        for (auto at = begin; at != end; ++at) {
            const std::size_t row = std::size_t(at - times.begin());
            if (!isReading(columns.kind[row]))
                continue;
            ++stats.readings;
            const double amperes = columns.amperes[row];
            if (std::isnan(amperes))
                continue;
            const double magnitude = std::abs(amperes);
            if (stats.withValue == 0 || magnitude < std::abs(stats.minA)) {
                stats.minA = amperes;
                stats.minAtMs = *at;
            }
            if (stats.withValue == 0 || magnitude > std::abs(stats.maxA)) {
                stats.maxA = amperes;
                stats.maxAtMs = *at;
            }
            sum += magnitude;
            ++stats.withValue;
        }
    }
    if (stats.withValue > 0)
        stats.meanA = sum / double(stats.withValue);

    // A stretch that a clock step cut in two is one excursion, counted where its first
    // piece in the range is.
    const std::vector<TimeSpan>& failing = columns.failing;
    for (std::size_t i = 0; i < failing.size(); ++i) {
        const TimeSpan& span = failing[i];
        if (!overlaps(span, fromMs, toMs))
            continue;
        if (!span.continued || i == 0 || !overlaps(failing[i - 1], fromMs, toMs))
            ++stats.excursions;
        stats.msAboveLimit += timeInRange(span, fromMs, toMs);
    }
    return stats;
}
