/*
 * Cuts a reading log down to the rows whose own time lies in a span, for the command line and for
 * the viewer. cutLog checks the request, loads the log through LogSource to turn the TIME texts
 * into instants, then calls writeLogCut. writeLogCut reads the file again and passes its bytes to
 * cutLogBytes, which feeds a LogParser one line at a time and copies the header and each readable
 * row in the span unchanged. Usage failures leave with kCutUsageError; read and write failures
 * leave with kCutFailed.
 */
#include "viewer/log_cut.h"

#include "io/file_identity.h"
#include "io/file_save.h"
#include "viewer/log_parser.h"
#include "viewer/log_source.h"
#include "viewer/plot_options.h"

#include <QDir>
#include <QFile>

#include <limits>

namespace {

// A usage failure carries no skipped-row text, since no cut was written.
CutOutcome usageError(const QString& message) { return {kCutUsageError, Failure{message}, {}}; }

Result<> checkOutput(const QString& logPath, const QString& outputPath) {
    // Writing over the log would replace the file being cut, so the output is refused when
    // sameFile finds it to be the log.
    if (sameFile(outputPath, logPath))
        return Failure{QStringLiteral("%1 is the log itself: the cut would replace it")
                           .arg(QDir::toNativeSeparators(outputPath))};
    return {};
}

} // namespace

Result<QByteArray> cutLogBytes(QByteArrayView log, qint64 fromMs, qint64 toMs) {
    LogParser parser;
    QByteArray cut;
    qsizetype at = 0;
    // Line by line, so that each row the parser takes is known by its bytes; a last line
    // without its end is no row.
    for (qsizetype end = log.indexOf('\n'); end >= 0; end = log.indexOf('\n', at)) {
        const QByteArrayView line = log.sliced(at, end + 1 - at);
        at = end + 1;
        // Judged before take, since take marks the header read: the first line the parser takes is
        // copied whole as the header.
        const bool header = !parser.hasHeader();
        // The row count before take shows whether the parser kept the line as a row; if it is
        // unchanged afterwards, the line is left out.
        const qsizetype rows = parser.columns().rowCount();
        if (!parser.take(line))
            return Failure{
                QStringLiteral("line %1: %2").arg(parser.errorLine()).arg(parser.error())};
        if (header) {
            cut.append(line);
            continue;
        }
        if (parser.columns().rowCount() == rows)
            continue; // a row that cannot be read
        // The row just appended is this line's, so the column's last time is its own time.
        const qint64 time = parser.columns().timeMs.back();
        if (time < fromMs || time > toMs)
            continue;
        // A row after damage on its line is what follows the last NUL byte.
        cut.append(line.sliced(line.lastIndexOf('\0') + 1));
    }
    if (!parser.hasHeader())
        return Failure{log.isEmpty() ? QStringLiteral("the file is empty, not a Galvora log")
                                     : QStringLiteral("line 1: not a Galvora log")};
    return cut;
}

Result<> writeLogCut(const QString& logPath, qint64 fromMs, qint64 toMs,
                     const QString& outputPath) {
    if (Result<> checked = checkOutput(logPath, outputPath); !checked.ok())
        return checked;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(logPath), file.errorString())};
    const QByteArray log = file.readAll();
    file.close();
    const Result<QByteArray> cut = cutLogBytes(log, fromMs, toMs);
    if (!cut.ok())
        return Failure{
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(logPath), cut.error())};
    if (Result<> written = writeWholeFile(outputPath, *cut); !written.ok())
        return Failure{QStringLiteral("%1 was not written: %2")
                           .arg(QDir::toNativeSeparators(outputPath), written.error())};
    return {};
}

CutOutcome cutLog(const CutRequest& request) {
    // Everything that can be judged without the log is judged first.
    if (request.outputPath.isEmpty())
        return usageError(QStringLiteral("--cut needs --output FILE.csv"));
    const TimeRangeText times{request.from, request.to};
    if (const Result<> checked = checkTimeRange(times); !checked.ok())
        return usageError(checked.error());
    if (const Result<> checked = checkOutput(request.logPath, request.outputPath); !checked.ok())
        return usageError(QStringLiteral("--output %1").arg(checked.error()));

    LogSource source(request.logPath);
    if (!source.load())
        return {kCutFailed, Failure{source.error()}, {}};
    const Result<TimeRange> range = resolveTimeRange(times, source.columns());
    if (!range.ok())
        return usageError(range.error());
    // A missing --from or --to becomes the widest qint64 bound, so that end keeps every row.
    const qint64 fromMs = range->fromMs.value_or(std::numeric_limits<qint64>::min());
    const qint64 toMs = range->toMs.value_or(std::numeric_limits<qint64>::max());
    // Only resolved instants can be compared, so this check waits for the log to load.
    if (fromMs > toMs)
        return usageError(QStringLiteral("--from must not be later than --to"));
    Result<> written = writeLogCut(request.logPath, fromMs, toMs, request.outputPath);
    if (!written.ok())
        return {kCutFailed, std::move(written), {}};
    return {kCutWritten, {}, source.skippedRowsText()};
}
