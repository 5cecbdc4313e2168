#pragma once

#include "log/event_tracker.h"
#include "log/log_rows.h"

#include <QtGlobal>

#include <cstdint>
#include <vector>

// A reading log held as compact columns, one entry per row in file order, together with
// the stretches that the rows make (runs, link-down periods, limits, failing readings).
// Times are milliseconds since the epoch (UTC); the offset each row was written with is
// kept as a list of changes, so that times can be shown as the log wrote them.
//
// The rows' times are those of the clock of the machine that wrote them, which may step
// back: a run continued on a machine whose clock is behind, or an NTP correction inside a
// run. Such a log is read whole. Its rows fall into segments whose times never go back,
// and segments that overlap in time lie on separate lanes, so that nothing is drawn joined
// across a step. Durations within a run come from its monotonic elapsed time instead.

// What a row is, by its status: a reading ("ok", with or without a current), an overload,
// no valid reading, a link change, or the start (a new run) or stop (the run closed cleanly)
// of a run.
using RowKind = LogRowKind;

inline bool isReading(RowKind kind) {
    return kind == RowKind::Reading || kind == RowKind::Overload || kind == RowKind::OutOfRange;
}

// The verdict column of a row: none where the log has no limit columns or the row has no
// verdict.
enum class RowVerdict : std::uint8_t { None, Pass, Fail };

// Rows first..last of a run, both included. A run begins with the log's first row or a
// start row, and ends with a stop row (`stopped`) or just before the next start row (the
// program or the machine stopped without closing the log), or with the last row so far.
struct LogRun {
    qsizetype firstRow = 0;
    qsizetype lastRow = 0;
    bool stopped = false;
};

// Rows first..last in file order, whose times never go back. A log whose clock never
// stepped back is one segment. The segments of one lane follow each other in time; a
// segment that begins earlier than an earlier segment ends lies on another lane.
struct TimeSegment {
    qsizetype firstRow = 0;
    qsizetype lastRow = 0;
    int lane = 0;
};

// A time span in milliseconds since the epoch, within one segment. `durationMs` is how
// long it lasted by the run's monotonic clock, which a step of the wall clock does not
// change. `open` marks a span that the rows read so far have not ended yet; rows appended
// later may move its end. A span that a clock step cut in two goes on in the next span,
// which is marked `continued`.
struct TimeSpan {
    qint64 fromMs = 0;
    qint64 toMs = 0;
    qint64 durationMs = 0;
    bool open = false;
    bool continued = false;
};

// A limit in force over the reading rows first..last of one segment.
struct LimitSpan {
    qsizetype firstRow = 0;
    qsizetype lastRow = 0;
    double limitA = 0;
    int lane = 0;
};

// From this row on, rows were written at this offset from UTC.
struct OffsetChange {
    qsizetype row = 0;
    int offsetSeconds = 0;
};

struct LogColumns {
    std::vector<qint64> timeMs;
    // The run's monotonic elapsed time of each row, in milliseconds since the run began.
    std::vector<qint64> elapsedMs;
    // The current in amperes; NaN on every row without one (overloads, out-of-range
    // readings, readings without a unit, link, start and stop rows), so that a line drawn
    // through the column breaks there.
    std::vector<double> amperes;
    std::vector<RowKind> kind;
    // One verdict per row when the log has the limit columns, empty otherwise.
    std::vector<RowVerdict> verdict;

    bool hasLimit = false;
    std::vector<LogRun> runs;
    std::vector<TimeSegment> segments;
    int laneCount = 0;
    // The rows at which the clock stepped back inside a run.
    std::vector<qsizetype> clockSteps;
    // The earliest and the latest time of any row.
    qint64 earliestMs = 0;
    qint64 latestMs = 0;
    std::vector<TimeSpan> linkDown;
    std::vector<LimitSpan> limits;
    // Maximal stretches of consecutive failing readings: from the first failing reading to
    // the row after the last one (the reading that passed, the link lost, the log closed),
    // or to the last failing reading when nothing follows it in its segment.
    std::vector<TimeSpan> failing;
    std::vector<OffsetChange> offsets;
    // The leakage events that have ended, in the order they ended, as the run found them:
    // from the rows and the limit columns, with the one tracker every place uses. An event
    // of a run that a crash cut off ends at its last failing reading, as a stop.
    std::vector<LeakageEvent> events;

    qsizetype rowCount() const { return qsizetype(timeMs.size()); }
    bool isEmpty() const { return timeMs.empty(); }
};
