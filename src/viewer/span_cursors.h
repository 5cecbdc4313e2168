#pragma once

#include "log/event_tracker.h"
#include "viewer/log_columns.h"

#include <array>
#include <optional>

// The viewer's two cursors, A and B, each on a row of the log, and the span between them.
// A cursor placed at a time goes to the reading nearest to it and remembers how far it
// snapped; a cursor set on a row (the start or the end of an event) stays on it, whatever the
// row is. The keys step the cursor placed or moved last.
enum class SpanCursor { A, B };

class SpanCursors {
public:
    std::optional<qsizetype> row(SpanCursor cursor) const { return at(cursor).row; }
    // How far the cursor snapped from the time it was placed at, in ms (later: positive);
    // nullopt for a cursor set on a row or stepped there.
    std::optional<qint64> snappedMs(SpanCursor cursor) const { return at(cursor).snappedMs; }
    bool hasSpan() const { return a_.row && b_.row; }
    bool isEmpty() const { return !a_.row && !b_.row; }
    SpanCursor lastMoved() const { return lastMoved_; }

    // Places the cursor on the reading nearest to the time. Returns false, and changes
    // nothing, when the log has no reading.
    bool place(const LogColumns& columns, SpanCursor cursor, qint64 ms);
    void set(SpanCursor cursor, qsizetype row);
    // Moves the cursor placed or moved last to the reading before (a negative direction) or
    // after its row in the log. Returns false, and changes nothing, when there is none or the
    // cursor has not been placed.
    bool step(const LogColumns& columns, int direction);
    void clear();

    // The times of the two cursors, the earlier first; nullopt until both are placed.
    std::optional<std::pair<qint64, qint64>> spanMs(const LogColumns& columns) const;

private:
    struct Place {
        std::optional<qsizetype> row;
        std::optional<qint64> snappedMs;
    };
    const Place& at(SpanCursor cursor) const { return cursor == SpanCursor::A ? a_ : b_; }
    Place& at(SpanCursor cursor) { return cursor == SpanCursor::A ? a_ : b_; }

    Place a_;
    Place b_;
    SpanCursor lastMoved_ = SpanCursor::A;
};

// The row of the log that a moment of an event names: the row written at that instant with
// that elapsed time; nullopt when there is none.
std::optional<qsizetype> rowAt(const LogColumns& columns, const EventTime& time);
