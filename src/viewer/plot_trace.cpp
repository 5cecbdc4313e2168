#include "viewer/plot_trace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();

// The rows of one bucket between two breaks, by their index.
class BucketRows {
public:
    bool isEmpty() const { return first_ < 0; }
    qint64 bucket() const { return bucket_; }

    void start(qint64 bucket, qsizetype row) {
        bucket_ = bucket;
        first_ = last_ = minRow_ = maxRow_ = row;
    }

    void add(qsizetype row, const std::vector<double>& amperes) {
        last_ = row;
        if (amperes[row] < amperes[minRow_])
            minRow_ = row;
        if (amperes[row] > amperes[maxRow_])
            maxRow_ = row;
    }

    // Appends the rows kept, in their order, and empties the bucket.
    void flush(const LogColumns& columns, std::vector<TracePoint>& line) {
        if (isEmpty())
            return;
        qsizetype rows[] = {first_, std::min(minRow_, maxRow_), std::max(minRow_, maxRow_), last_};
        qsizetype previous = -1;
        for (const qsizetype row : rows) {
            if (row == previous)
                continue;
            line.push_back({plotKey(columns.timeMs[row]), columns.amperes[row]});
            previous = row;
        }
        first_ = -1;
    }

private:
    qint64 bucket_ = 0;
    qsizetype first_ = -1;
    qsizetype last_ = -1;
    qsizetype minRow_ = -1;
    qsizetype maxRow_ = -1;
};

void addMark(std::vector<double>& keys, qint64& lastBucket, qint64 bucket, qint64 ms) {
    if (!keys.empty() && lastBucket == bucket)
        return;
    keys.push_back(plotKey(ms));
    lastBucket = bucket;
}

} // namespace

PlotTrace plotTrace(const LogColumns& columns, qint64 fromMs, qint64 toMs, int bucketCount) {
    PlotTrace trace;
    trace.minA = trace.maxA = kBreak;
    if (columns.isEmpty() || toMs < fromMs)
        return trace;
    const auto& times = columns.timeMs;
    qsizetype first = std::lower_bound(times.begin(), times.end(), fromMs) - times.begin();
    qsizetype end = std::upper_bound(times.begin(), times.end(), toMs) - times.begin();
    first = std::max<qsizetype>(0, first - 1);
    end = std::min(columns.rowCount(), end + 1);

    const double bucketsPerMs =
        double(std::max(1, bucketCount)) / double(std::max<qint64>(1, toMs - fromMs));
    BucketRows bucket;
    qint64 overloadBucket = 0;
    qint64 outOfRangeBucket = 0;
    for (qsizetype row = first; row < end; ++row) {
        const qint64 at = std::int64_t(std::floor(double(times[row] - fromMs) * bucketsPerMs));
        const double amperes = columns.amperes[row];
        if (std::isnan(amperes)) {
            bucket.flush(columns, trace.line);
            if (!trace.line.empty() && !std::isnan(trace.line.back().value))
                trace.line.push_back({plotKey(times[row]), kBreak});
            if (columns.kind[row] == RowKind::Overload)
                addMark(trace.overloadKeys, overloadBucket, at, times[row]);
            else if (columns.kind[row] == RowKind::OutOfRange)
                addMark(trace.outOfRangeKeys, outOfRangeBucket, at, times[row]);
            continue;
        }
        if (!bucket.isEmpty() && bucket.bucket() != at)
            bucket.flush(columns, trace.line);
        if (bucket.isEmpty())
            bucket.start(at, row);
        else
            bucket.add(row, columns.amperes);
        if (times[row] < fromMs || times[row] > toMs)
            continue;
        if (!(amperes >= trace.minA))
            trace.minA = amperes;
        if (!(amperes <= trace.maxA))
            trace.maxA = amperes;
    }
    bucket.flush(columns, trace.line);
    return trace;
}

std::optional<qsizetype> nearestReading(const LogColumns& columns, qint64 ms) {
    const auto& times = columns.timeMs;
    const qsizetype at = std::lower_bound(times.begin(), times.end(), ms) - times.begin();
    qsizetype before = at - 1;
    while (before >= 0 && !isReading(columns.kind[before]))
        --before;
    qsizetype after = at;
    while (after < columns.rowCount() && !isReading(columns.kind[after]))
        ++after;
    const bool hasBefore = before >= 0;
    const bool hasAfter = after < columns.rowCount();
    if (!hasBefore && !hasAfter)
        return std::nullopt;
    if (!hasAfter || (hasBefore && ms - times[before] <= times[after] - ms))
        return before;
    return after;
}
