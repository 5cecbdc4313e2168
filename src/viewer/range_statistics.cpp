#include "viewer/range_statistics.h"

#include <algorithm>
#include <cmath>

RangeStatistics rangeStatistics(const LogColumns& columns, qint64 fromMs, qint64 toMs) {
    RangeStatistics stats;
    stats.fromMs = fromMs;
    stats.toMs = toMs;
    stats.hasLimit = columns.hasLimit;

    const auto begin = std::lower_bound(columns.timeMs.begin(), columns.timeMs.end(), fromMs);
    const auto end = std::upper_bound(begin, columns.timeMs.end(), toMs);
    double sum = 0;
    for (auto at = begin; at != end; ++at) {
        const std::size_t row = std::size_t(at - columns.timeMs.begin());
        if (!isReading(columns.kind[row]))
            continue;
        ++stats.readings;
        const double amperes = columns.amperes[row];
        if (std::isnan(amperes))
            continue;
        if (stats.withValue == 0 || amperes < stats.minA) {
            stats.minA = amperes;
            stats.minAtMs = *at;
        }
        if (stats.withValue == 0 || amperes > stats.maxA) {
            stats.maxA = amperes;
            stats.maxAtMs = *at;
        }
        sum += amperes;
        ++stats.withValue;
    }
    if (stats.withValue > 0)
        stats.meanA = sum / double(stats.withValue);

    // The stretches are in time order and do not overlap, so their ends are in order too.
    const auto firstFailing =
        std::lower_bound(columns.failing.begin(), columns.failing.end(), fromMs,
                         [](const TimeSpan& span, qint64 time) { return span.toMs < time; });
    for (auto span = firstFailing; span != columns.failing.end() && span->fromMs <= toMs; ++span) {
        ++stats.excursions;
        stats.msAboveLimit += std::min(span->toMs, toMs) - std::max(span->fromMs, fromMs);
    }
    return stats;
}
