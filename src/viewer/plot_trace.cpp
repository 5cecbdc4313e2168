/*
 * Reduces the log rows of a time range to a trace that a plot of a given width can draw, and finds
 * the reading nearest a time. plotTrace takes each segment's rows around the range from rowsAround
 * and sorts each reading into one of bucketCount equal time buckets, of which BucketRows keeps at
 * most four rows. A row without a current flushes the bucket, breaks the line with a NaN and may
 * leave an overload or out-of-range mark. addIsolated then collects the stretches too short to
 * draw as a line. Both searches need each segment's times sorted.
 */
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

    // Strict comparisons keep the first row of an equal minimum or maximum; the caller adds only
    // rows with a current.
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
        // All rows lie between first and last, so ordering the two extremes keeps time order, and
        // repeats then sit side by side, where one check against the previous row catches them.
        // Rows 10 to 13 with the maximum at 11 and the minimum at 12 give 10, 11, 12, 13, and a
        // single row gives one point.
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

// Adds the points of every stretch of the line between two breaks that is narrower than
// a column: drawn as a line, it would be no longer than a pixel, or nothing at all.
void addIsolated(const std::vector<TracePoint>& line, double columnSeconds,
                 std::vector<TracePoint>& isolated) {
    std::size_t first = 0;
    while (first < line.size()) {
        if (std::isnan(line[first].value)) {
            ++first;
            continue;
        }
        std::size_t end = first + 1;
        while (end < line.size() && !std::isnan(line[end].value))
            ++end;
        // A lone point counts, or a stretch whose first and last keys lie less than a column
        // apart: with 0.5 s columns, a stretch from 100.0 to 100.3 s is isolated.
        if (end - first == 1 || line[end - 1].key - line[first].key < columnSeconds)
            isolated.insert(isolated.end(), line.begin() + first, line.begin() + end);
        first = end;
    }
}

void addMark(std::vector<double>& keys, qint64& lastBucket, qint64 bucket, qint64 ms) {
    // A mark in the same bucket as the last one pushed is dropped; the first mark always goes in.
    if (!keys.empty() && lastBucket == bucket)
        return;
    keys.push_back(plotKey(ms));
    lastBucket = bucket;
}

} // namespace

namespace {

// The rows of a segment from the one before fromMs to the one after toMs, or none when the
// segment lies wholly outside [fromMs, toMs].
std::pair<qsizetype, qsizetype> rowsAround(const LogColumns& columns, const TimeSegment& segment,
                                           qint64 fromMs, qint64 toMs) {
    const auto& times = columns.timeMs;
    const auto begin = times.begin() + segment.firstRow;
    const auto end = times.begin() + segment.lastRow + 1;
    if (*begin > toMs || *(end - 1) < fromMs)
        return {0, 0};
    // lower_bound finds the first row at or after fromMs and upper_bound the first row after toMs;
    // one row is added on each side, clamped to the segment, and the pair is half-open. Times 0,
    // 10, 20, 30, 40 in rows 0–4 with a range of 15–25 give 2 and 3, so {1, 4}, the rows at 10, 20
    // and 30.
    const qsizetype first = std::lower_bound(begin, end, fromMs) - times.begin();
    const qsizetype last = std::upper_bound(begin, end, toMs) - times.begin();
    return {std::max(segment.firstRow, first - 1), std::min(segment.lastRow + 1, last + 1)};
}

} // namespace

PlotTrace plotTrace(const LogColumns& columns, qint64 fromMs, qint64 toMs, int bucketCount) {
    PlotTrace trace;
    trace.lines.resize(std::size_t(std::max(1, columns.laneCount)));
    // Every trace has at least one line. minA and maxA start as NaN, which the !(>=) and !(<=)
    // tests below let the first current replace.
    trace.minA = trace.maxA = kBreak;
    if (columns.isEmpty() || toMs < fromMs)
        return trace;
    const auto& times = columns.timeMs;
    // The count and the span are each at least 1. With 1000 buckets over 60000 ms there are 1/60
    // buckets per ms, so a row 125 ms after fromMs lands in bucket 2, and the row just before the
    // range lands in a negative one.
    const double bucketsPerMs =
        double(std::max(1, bucketCount)) / double(std::max<qint64>(1, toMs - fromMs));
    BucketRows bucket;
    qint64 overloadBucket = 0;
    qint64 outOfRangeBucket = 0;
    for (const TimeSegment& segment : columns.segments) {
        const auto [first, end] = rowsAround(columns, segment, fromMs, toMs);
        if (first == end)
            continue;
        std::vector<TracePoint>& line = trace.lines[std::size_t(segment.lane)];
        // Nothing joins the segment to the one before it on its lane.
        if (!line.empty() && !std::isnan(line.back().value))
            line.push_back({plotKey(times[first]), kBreak});
        for (qsizetype row = first; row < end; ++row) {
            const qint64 at = std::int64_t(std::floor(double(times[row] - fromMs) * bucketsPerMs));
            const double amperes = columns.amperes[row];
            // A row without a current ends the bucket before the gap, and the break goes in only
            // once for a run of such rows.
            if (std::isnan(amperes)) {
                bucket.flush(columns, line);
                if (!line.empty() && !std::isnan(line.back().value))
                    line.push_back({plotKey(times[row]), kBreak});
                if (columns.kind[row] == RowKind::Overload)
                    addMark(trace.overloadKeys, overloadBucket, at, times[row]);
                else if (columns.kind[row] == RowKind::OutOfRange)
                    addMark(trace.outOfRangeKeys, outOfRangeBucket, at, times[row]);
                continue;
            }
            if (!bucket.isEmpty() && bucket.bucket() != at)
                bucket.flush(columns, line);
            if (bucket.isEmpty())
                bucket.start(at, row);
            else
                bucket.add(row, columns.amperes);
            // The rows beyond either edge are drawn so that the line reaches the border, but they
            // count towards neither extreme.
            if (times[row] < fromMs || times[row] > toMs)
                continue;
            if (!(amperes >= trace.minA))
                trace.minA = amperes;
            if (!(amperes <= trace.maxA))
                trace.maxA = amperes;
        }
        // The bucket is flushed for each segment, so that no bucket spans a clock step.
        bucket.flush(columns, line);
    }
    // This is the width of a bucket in seconds: 60000 ms in 1000 buckets is 0.06 s.
    const double columnSeconds = plotKey(toMs - fromMs) / std::max(1, bucketCount);
    for (const std::vector<TracePoint>& line : trace.lines)
        addIsolated(line, columnSeconds, trace.isolated);
    return trace;
}

// In each segment lower_bound finds the first row at or after the time, and the scans take the
// nearest row on either side that isReading accepts. On equal distances the row considered first
// stays: the one before the time, or the one from the earlier segment.
std::optional<qsizetype> nearestReading(const LogColumns& columns, qint64 ms) {
    const auto& times = columns.timeMs;
    std::optional<qsizetype> nearest;
    qint64 nearestDistance = 0;
    const auto consider = [&](qsizetype row) {
        const qint64 distance = std::abs(times[row] - ms);
        if (!nearest || distance < nearestDistance) {
            nearest = row;
            nearestDistance = distance;
        }
    };
    for (const TimeSegment& segment : columns.segments) {
        const auto begin = times.begin() + segment.firstRow;
        const auto end = times.begin() + segment.lastRow + 1;
        const qsizetype at = std::lower_bound(begin, end, ms) - times.begin();
        for (qsizetype before = at - 1; before >= segment.firstRow; --before) {
            if (isReading(columns.kind[before])) {
                consider(before);
                break;
            }
        }
        for (qsizetype after = at; after <= segment.lastRow; ++after) {
            if (isReading(columns.kind[after])) {
                consider(after);
                break;
            }
        }
    }
    return nearest;
}
