#include "viewer/range_statistics.h"

#include <algorithm>
#include <cmath>

namespace {

// How many entries of the level below an entry sums up: a range reads at most twice as
// many at each level, a few hundred in all for a million rows.
constexpr qsizetype kFanout = 64;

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

qsizetype entriesFor(qsizetype below) { return (below + kFanout - 1) / kFanout; }

} // namespace

void RangeSummaries::Summary::addRow(const LogColumns& columns, qsizetype row) {
    if (!isReading(columns.kind[row]))
        return;
    ++readings;
    const double amperes = columns.amperes[row];
    if (std::isnan(amperes))
        return;
    const double magnitude = std::abs(amperes);
    if (withValue == 0 || magnitude < minMagnitude) {
        minMagnitude = magnitude;
        minRow = row;
    }
    if (withValue == 0 || magnitude > maxMagnitude) {
        maxMagnitude = magnitude;
        maxRow = row;
    }
    magnitudeSum += magnitude;
    ++withValue;
}

void RangeSummaries::Summary::add(const Summary& later) {
    readings += later.readings;
    if (later.withValue == 0)
        return;
    if (withValue == 0 || later.minMagnitude < minMagnitude) {
        minMagnitude = later.minMagnitude;
        minRow = later.minRow;
    }
    if (withValue == 0 || later.maxMagnitude > maxMagnitude) {
        maxMagnitude = later.maxMagnitude;
        maxRow = later.maxRow;
    }
    magnitudeSum += later.magnitudeSum;
    withValue += later.withValue;
}

void RangeSummaries::SpanIndex::rebuild(const std::vector<TimeSpan>& spans) {
    groupStarts.clear();
    durationBefore.assign(1, 0);
    continuedBefore.assign(1, 0);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // A span that begins before the one before ends lies after a step of the clock.
        if (i == 0 || spans[i].fromMs < spans[i - 1].toMs)
            groupStarts.push_back(i);
        durationBefore.push_back(durationBefore.back() + spans[i].durationMs);
        continuedBefore.push_back(continuedBefore.back() + (spans[i].continued ? 1 : 0));
    }
}

qsizetype RangeSummaries::SpanIndex::count(const std::vector<TimeSpan>& spans, qint64 fromMs,
                                           qint64 toMs, qint64* msInRange) const {
    const std::size_t indexed = durationBefore.size() - 1;
    qsizetype counted = 0;
    for (std::size_t group = 0; group < groupStarts.size(); ++group) {
        // In a group each span begins where the one before ended or later, so those that
        // reach into the range follow each other, and all but the first and the last of
        // them lie wholly inside it.
        const auto first = spans.begin() + qsizetype(groupStarts[group]);
        const auto end =
            spans.begin() +
            qsizetype(group + 1 < groupStarts.size() ? groupStarts[group + 1] : indexed);
        const auto low = std::partition_point(
            first, end, [fromMs](const TimeSpan& span) { return span.toMs < fromMs; });
        const auto high = std::partition_point(
            low, end, [toMs](const TimeSpan& span) { return span.fromMs <= toMs; });
        if (low == high)
            continue;
        const std::size_t a = std::size_t(low - spans.begin());
        const std::size_t b = std::size_t(high - spans.begin());
        // A span that goes on from the one before is one with it, counted where its first
        // piece in the range is.
        counted += qsizetype(b - a) - (continuedBefore[b] - continuedBefore[a + 1]);
        if (spans[a].continued && a > 0 && overlaps(spans[a - 1], fromMs, toMs))
            --counted;
        if (!msInRange)
            continue;
        *msInRange += durationBefore[b] - durationBefore[a];
        for (const std::size_t edge : {a, b - 1}) {
            *msInRange += timeInRange(spans[edge], fromMs, toMs) - spans[edge].durationMs;
            if (a == b - 1)
                break;
        }
    }
    return counted;
}

void RangeSummaries::setLog(const LogColumns* columns) {
    columns_ = columns;
    segments_.clear();
    eventStarts_.clear();
    update();
}

void RangeSummaries::update() {
    if (!columns_)
        return;
    segments_.resize(columns_->segments.size());
    // Only the last segment known before can have grown.
    for (std::size_t segment = 0; segment < segments_.size(); ++segment)
        summariseRows(segment);
    failing_.rebuild(columns_->failing);
    linkDown_.rebuild(columns_->linkDown);
    const std::size_t known = eventStarts_.size();
    for (std::size_t i = known; i < columns_->events.size(); ++i)
        eventStarts_.push_back(columns_->events[i].start.msSinceEpoch);
    const auto added = eventStarts_.begin() + qsizetype(known);
    std::sort(added, eventStarts_.end());
    std::inplace_merge(eventStarts_.begin(), added, eventStarts_.end());
}

// Sums up the rows of the segment taken in since the last time, and the entries above them.
void RangeSummaries::summariseRows(std::size_t segment) {
    const TimeSegment& rows = columns_->segments[segment];
    SegmentSummaries& summaries = segments_[segment];
    const qsizetype count = rows.lastRow - rows.firstRow + 1;
    if (count == summaries.rows)
        return;
    // The entry that holds the first new row may have been summed up in part.
    qsizetype changed = summaries.rows;
    qsizetype below = count;
    for (std::size_t level = 0; below > kFanout; ++level) {
        if (level == summaries.levels.size()) {
            summaries.levels.emplace_back();
            changed = 0;
        }
        changed /= kFanout;
        std::vector<Summary>& entries = summaries.levels[level];
        entries.resize(std::size_t(entriesFor(below)));
        for (qsizetype entry = changed; entry < qsizetype(entries.size()); ++entry) {
            Summary sum;
            const qsizetype end = std::min(below, (entry + 1) * kFanout);
            for (qsizetype i = entry * kFanout; i < end; ++i) {
                if (level == 0)
                    sum.addRow(*columns_, rows.firstRow + i);
                else
                    sum.add(summaries.levels[level - 1][std::size_t(i)]);
            }
            entries[std::size_t(entry)] = sum;
        }
        below = qsizetype(entries.size());
    }
    summaries.rows = count;
}

// What entries [from, to) of a level come to; level -1 is the rows of the segment, counted
// from its first row.
RangeSummaries::Summary RangeSummaries::summary(std::size_t segment, int level, qsizetype from,
                                                qsizetype to) const {
    const qsizetype firstRow = columns_->segments[segment].firstRow;
    const std::vector<std::vector<Summary>>& levels = segments_[segment].levels;
    Summary sum;
    const auto addEntries = [&](qsizetype first, qsizetype end) {
        for (qsizetype i = first; i < end; ++i) {
            if (level < 0)
                sum.addRow(*columns_, firstRow + i);
            else
                sum.add(levels[std::size_t(level)][std::size_t(i)]);
        }
    };
    if (std::size_t(level + 1) >= levels.size() || to - from < 2 * kFanout) {
        addEntries(from, to);
        return sum;
    }
    // The entries up to the first whole entry above, those of the entries above wholly in
    // the range, and the rest, in order, so that of equal extremes the first read stays.
    const qsizetype up = entriesFor(from) * kFanout;
    const qsizetype down = to / kFanout * kFanout;
    addEntries(from, up);
    sum.add(summary(segment, level + 1, up / kFanout, down / kFanout));
    addEntries(down, to);
    return sum;
}

RangeStatistics RangeSummaries::statistics(qint64 fromMs, qint64 toMs) const {
    RangeStatistics stats;
    stats.fromMs = fromMs;
    stats.toMs = toMs;
    if (!columns_)
        return stats;
    stats.hasLimit = columns_->hasLimit;

    const std::vector<qint64>& times = columns_->timeMs;
    Summary sum;
    for (std::size_t segment = 0; segment < segments_.size(); ++segment) {
        const auto begin = times.begin() + columns_->segments[segment].firstRow;
        const auto end = begin + segments_[segment].rows;
        const auto first = std::lower_bound(begin, end, fromMs);
        const auto last = std::upper_bound(first, end, toMs);
        if (first != last)
            sum.add(summary(segment, -1, first - begin, last - begin));
    }
    stats.readings = sum.readings;
    stats.withValue = sum.withValue;
    if (sum.withValue > 0) {
        stats.minA = columns_->amperes[std::size_t(sum.minRow)];
        stats.minAtMs = times[std::size_t(sum.minRow)];
        stats.maxA = columns_->amperes[std::size_t(sum.maxRow)];
        stats.maxAtMs = times[std::size_t(sum.maxRow)];
        stats.meanA = sum.magnitudeSum / double(sum.withValue);
    }
    stats.excursions = failing_.count(columns_->failing, fromMs, toMs, &stats.msAboveLimit);
    stats.linkDowns = linkDown_.count(columns_->linkDown, fromMs, toMs, nullptr);
    stats.eventsStarted = std::upper_bound(eventStarts_.begin(), eventStarts_.end(), toMs) -
                          std::lower_bound(eventStarts_.begin(), eventStarts_.end(), fromMs);
    return stats;
}
