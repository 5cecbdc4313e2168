/*
 * Keeps cursors A and B as rows of LogColumns, each with how far it snapped, and finds rows by
 * time. place snaps to the row nearestReading returns and records that row's time less the asked
 * time. set pins a row with no snap, and step walks from the last-moved cursor past rows that
 * isReading rejects. rowAt searches each time segment on its own with lower_bound, so times must
 * ascend within a segment; it takes the first row of equal wall time whose elapsed time also
 * matches.
 */
#include "viewer/span_cursors.h"

#include "viewer/plot_trace.h"

#include <algorithm>

bool SpanCursors::place(const LogColumns& columns, SpanCursor cursor, qint64 ms) {
    const std::optional<qsizetype> row = nearestReading(columns, ms);
    if (!row)
        return false;
    // Asked at 1000 ms with the nearest reading at 1200 ms, the snap is +200; with the reading at
    // 900 ms it is −100.
    at(cursor) = {row, columns.timeMs[std::size_t(*row)] - ms};
    lastMoved_ = cursor;
    return true;
}

void SpanCursors::set(SpanCursor cursor, qsizetype row) {
    at(cursor) = {row, std::nullopt};
    lastMoved_ = cursor;
}

bool SpanCursors::step(const LogColumns& columns, int direction) {
    Place& place = at(lastMoved_);
    if (!place.row || direction == 0)
        return false;
    const qsizetype by = direction < 0 ? -1 : 1;
    // Any negative direction steps by one row back and any positive one by one row on; a stepped
    // cursor loses its snap.
    for (qsizetype row = *place.row + by; row >= 0 && row < columns.rowCount(); row += by) {
        if (isReading(columns.kind[std::size_t(row)])) {
            place = {row, std::nullopt};
            return true;
        }
    }
    return false;
}

void SpanCursors::clear() {
    a_ = {};
    b_ = {};
}

std::optional<std::pair<qint64, qint64>> SpanCursors::spanMs(const LogColumns& columns) const {
    if (!hasSpan())
        return std::nullopt;
    const qint64 a = columns.timeMs[std::size_t(*a_.row)];
    const qint64 b = columns.timeMs[std::size_t(*b_.row)];
    return std::pair{std::min(a, b), std::max(a, b)};
}

std::optional<qsizetype> rowAt(const LogColumns& columns, const EventTime& time) {
    const std::vector<qint64>& times = columns.timeMs;
    for (const TimeSegment& segment : columns.segments) {
        const auto begin = times.begin() + segment.firstRow;
        const auto end = times.begin() + segment.lastRow + 1;
        for (auto row = std::lower_bound(begin, end, time.msSinceEpoch);
             row != end && *row == time.msSinceEpoch; ++row) {
            const std::size_t index = std::size_t(row - times.begin());
            if (columns.elapsedMs[index] == time.monotonicMs)
                return qsizetype(index);
        }
    }
    return std::nullopt;
}
