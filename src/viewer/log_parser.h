#pragma once

#include "viewer/log_columns.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Reads the rows of a reading log into columns as its bytes arrive, a chunk at a time, so
// that a whole file and a file still being written are read the same way.
//
// The first line must be a reading log's header, with or without the limit columns. Every
// row after it must be whole and sound: a row that cannot be read ends the reading with an
// error that names its line, rather than leaving it out or guessing. Rows end in CR LF (a
// bare LF is taken too); bytes after the last line end are a row still being written, or
// cut short, and wait for more.
class LogParser {
public:
    // Reads the bytes that follow those taken before. Returns false once a line could not
    // be read; error() and errorLine() then say why and where, and nothing more is taken.
    bool take(QByteArrayView bytes);

    bool hasHeader() const { return headerRead_; }
    bool failed() const { return !error_.isEmpty(); }
    QString error() const { return error_; }
    qint64 errorLine() const { return errorLine_; }
    // The line number of the next line to be read (the header is line 1).
    qint64 nextLine() const { return line_; }
    // Bytes after the last whole line: a row not ended yet.
    qsizetype pendingBytes() const { return pending_.size(); }
    // Forgets a row not ended yet (one that the writer cut back, say).
    void dropPending() { pending_.clear(); }

    const LogColumns& columns() const { return columns_; }
    // Makes room for about this many rows, so that a large file is read without the
    // columns being copied as they grow.
    void reserveRows(qsizetype rows);

private:
    bool takeLine(QByteArrayView line);
    bool readHeader(QByteArrayView line);
    bool readRow(QByteArrayView line);
    bool fail(const QString& reason);
    void addRow(qint64 timeMs, int offsetSeconds, double amperes, RowKind kind, RowVerdict verdict,
                double limitA);
    void trackRun(qsizetype row, RowKind kind);
    void trackLinkDown(qsizetype row, RowKind kind);
    void trackLimit(qsizetype row, RowKind kind, double limitA);
    void trackFailing(qsizetype row, RowKind kind, RowVerdict verdict);

    LogColumns columns_;
    QByteArray pending_;
    bool headerRead_ = false;
    int fieldCount_ = 0;
    qint64 line_ = 1;
    QString error_;
    qint64 errorLine_ = 0;
    // Whether the last limit span and failing stretch may still grow.
    bool limitOpen_ = false;
};
