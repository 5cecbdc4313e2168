#pragma once

#include "io/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A span of a reading log cut out as a log of its own: the header, then every row whose own
// time lies in the span, in file order and byte for byte as it stands in the log, start,
// stop and link rows included. A log continued under a clock that was behind has runs that
// overlap in time; each row is judged by its own time, whatever the rows around it. Rows
// that cannot be read, and bytes after the last line end, are no rows and are left out, so
// that a cut of a whole undamaged log is the log, and a cut of a cut is the same bytes.

// The cut of the log's bytes to the rows of [fromMs, toMs]. A failure says why the bytes are
// no reading log, naming the line at fault.
Result<QByteArray> cutLogBytes(QByteArrayView log, qint64 fromMs, qint64 toMs);

// What --cut is asked for: the log, the TIMEs of --from and --to as written (empty when not
// given: the log's earliest and latest row), and the CSV file to write.
struct CutRequest {
    QString logPath;
    QString from;
    QString to;
    QString outputPath;
};

inline constexpr int kCutWritten = 0;
inline constexpr int kCutFailed = 1;     // the log cannot be read, the cut not written
inline constexpr int kCutUsageError = 2; // a TIME or the output is wrong

struct CutOutcome {
    int exitCode = kCutWritten;
    // Done, or one line saying why not.
    Result<> written;
    // With the cut written, which rows of the log could not be read ("2 unreadable rows
    // skipped, the first at line 301 (…)"); empty when every row was read.
    QString skippedRows;
};

// Reads the log at the request's path and writes the rows of the span asked for through the
// careful writer, on QtCore alone. An output that names the log itself, by any name, is
// refused before anything is read, as is a TIME that is none or a --from later than --to.
CutOutcome cutLog(const CutRequest& request);

// The same with the span given as instants, for the viewer. A failure says why nothing was
// written, naming the file at fault.
Result<> writeLogCut(const QString& logPath, qint64 fromMs, qint64 toMs, const QString& outputPath);
