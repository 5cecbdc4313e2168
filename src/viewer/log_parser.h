#pragma once

#include "viewer/log_columns.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Reads the rows of a reading log into columns as its bytes arrive, a chunk at a time, so
// that a whole file and a file still being written are read the same way.
//
// The first line must be a reading log's header, with or without the limit columns; any
// other first line means the file is no reading log, and nothing more is read. A row after
// it that cannot be read is left out and counted, never guessed at: a row torn by a crash,
// the NUL bytes a power cut can leave in a file, a line of something else. What follows
// such damage on the same line, after its last NUL byte, is read as a row of its own, since
// that is where a writer that went on after the damage put it. Rows end in CR LF (a bare
// LF is taken too); bytes after the last line end are a row still being written, or cut
// short, and wait for more.
class LogParser {
public:
    // Reads the bytes that follow those taken before. Returns false once the file proved
    // not to be a reading log; error() and errorLine() then say why and where, and nothing
    // more is taken.
    bool take(QByteArrayView bytes);

    bool hasHeader() const { return headerRead_; }
    bool failed() const { return !error_.isEmpty(); }
    QString error() const { return error_; }
    qint64 errorLine() const { return errorLine_; }
    // The line number of the next line to be read (the header is line 1).
    qint64 nextLine() const { return line_; }
    // Bytes after the last whole line: a row not ended yet.
    qint64 pendingBytes() const { return heldBytes_; }
    // Forgets a row not ended yet (one that the writer cut back, say).
    void dropPending();

    // The rows left out because they could not be read, and the line and the reason of the
    // first of them.
    qint64 skippedRows() const { return skippedRows_; }
    qint64 firstSkippedLine() const { return firstSkippedLine_; }
    QString firstSkipReason() const { return firstSkipReason_; }

    const LogColumns& columns() const { return columns_; }
    // The leakage event under way at the last row read, if any.
    const std::optional<LeakageEvent>& openEvent() const { return events_.openEvent(); }
    // Makes room for about this many rows, so that a large file is read without the
    // columns being copied as they grow.
    void reserveRows(qsizetype rows);

private:
    // Where a row lies among the runs and segments, worked out before it is added.
    struct RowPlace {
        qsizetype row = 0;
        qint64 timeMs = 0;
        qint64 elapsedMs = 0;
        bool newRun = false;
        bool newSegment = false; // a segment begins here, after the log's first row
    };

    bool hold(QByteArrayView bytes);
    bool takeLine(QByteArrayView line);
    bool readHeader(QByteArrayView line);
    QString readRow(QByteArrayView line);
    bool fail(const QString& reason);
    void skip(const QString& reason);
    void addRow(qint64 timeMs, qint64 elapsedMs, int offsetSeconds, double amperes, RowKind kind,
                RowVerdict verdict, double limitA, const EventReading& event);
    void trackSegment(const RowPlace& place);
    void trackRun(qsizetype row, RowKind kind);
    void trackLinkDown(const RowPlace& place, RowKind kind);
    void trackLimit(const RowPlace& place, RowKind kind, double limitA);
    void trackFailing(const RowPlace& place, RowVerdict verdict);
    void trackEvents(const RowPlace& place, RowKind kind, const EventReading& event);

    LogColumns columns_;
    EventTracker events_;
    QByteArray pending_;
    bool headerRead_ = false;
    int fieldCount_ = 0;
    qint64 line_ = 1;
    QString error_;
    qint64 errorLine_ = 0;
    // The line being read held NUL bytes, or grew far too long and is being passed over.
    bool lineDamaged_ = false;
    bool discarding_ = false;
    qint64 heldBytes_ = 0; // bytes of the line not ended yet, damage included
    qint64 skippedRows_ = 0;
    qint64 firstSkippedLine_ = 0;
    QString firstSkipReason_;
    // The latest time of each lane so far.
    std::vector<qint64> laneEnds_;
    // The elapsed time of the row before, and where the open link-down period and failing
    // stretch began by that clock.
    qint64 lastElapsedMs_ = 0;
    qint64 linkDownFromElapsedMs_ = 0;
    qint64 failingFromElapsedMs_ = 0;
    // Whether the last limit span may still grow.
    bool limitOpen_ = false;
    // The last limit read, as written and as a current.
    QByteArray lastLimitText_;
    double lastLimitA_ = 0;
};
