/*
 * Runs the --plot command without showing a window. plotLog first judges every option that needs
 * no log: the output suffix, TIME syntax, size and events target. It then loads the log into a
 * LogSource, lays a LogPlot out at the image size, shows the resolved range, renders it with
 * plotImage and writes it with writeWholeFile. Only once the image is saved are the events of the
 * range drawn appended through EventsFile. runPlotCommand turns the outcome into a line on
 * standard error and an exit code.
 */
#include "viewer/plot_command.h"

#include "io/file_save.h"
#include "log/events_file.h"
#include "viewer/log_plot.h"
#include "viewer/log_source.h"
#include "viewer/log_time.h"
#include "viewer/plot_image.h"
#include "viewer/plot_options.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

constexpr QSize kDefaultPlotSize(1600, 900);

// Every refusal of the options goes out with exit code 2, kept apart from a log or image that
// fails (1).
PlotOutcome usageError(const QString& message) { return {kPlotUsageError, message}; }

// Adds the rows to the events file as a run adds them, and syncs it to disk.
Result<> appendEvents(const QString& path, const QByteArray& rows) {
    // The result of close() is what is returned, so the append counts as failed when closing
    // fails, even after open() took the rows.
    EventsFile file;
    if (const Result<> opened = file.open(path, rows); !opened.ok())
        return opened;
    return file.close();
}

} // namespace

PlotOutcome plotLog(const PlotRequest& request) {
    // Everything that can be judged without the log is judged first.
    if (request.outputPath.isEmpty())
        return usageError(QStringLiteral("--plot needs --output FILE (.png, .pdf or .svg)"));
    const std::optional<ImageFormat> format = imageFormatFor(request.outputPath);
    if (!format)
        return usageError(QStringLiteral("--output %1: the name must end in .png, .pdf or .svg")
                              .arg(request.outputPath));
    const TimeRangeText times{request.from, request.to};
    if (const Result<> checked = checkTimeRange(times); !checked.ok())
        return usageError(checked.error());
    QSize size = kDefaultPlotSize;
    if (!request.size.isEmpty()) {
        const std::optional<QSize> parsed = parsePlotSize(request.size);
        if (!parsed)
            return usageError(QStringLiteral("--size %1: not a size WxH of %2 to %3 pixels a side")
                                  .arg(request.size)
                                  .arg(kMinPlotSide)
                                  .arg(kMaxPlotSide));
        size = *parsed;
    }
    // The events are added to an events file, never to the log or the image, nor to any
    // other file; a file refused is left as it was, and nothing is drawn.
    if (!request.eventsPath.isEmpty()) {
        // The log and image paths go in with the words that name them, so an events file that is
        // either one is refused here, before the log is read.
        const Result<> taken = checkEventsTarget(
            request.eventsPath, {{request.logPath, QStringLiteral("the log drawn")},
                                 {request.outputPath, QStringLiteral("the image")}});
        if (!taken.ok())
            return usageError(
                QStringLiteral("--events %1: %2")
                    .arg(QDir::toNativeSeparators(request.eventsPath), taken.error()));
    }

    LogSource source(request.logPath);
    if (!source.load())
        return {kPlotFailed, source.error()};
    const LogColumns& columns = source.columns();

    LogPlot plot;
    plot.setLog(&columns);
    // The plot lays itself out for the image's size before it works out what to draw.
    plot.resize(size);
    plot.setViewport(QRect(QPoint(), size));
    // This first replot fixes the plot's default view, whose ends stand in for a --from or --to
    // left out.
    plot.replot();
    // The range is resolved only now because a time of day alone falls on the day of the log's
    // first row.
    const Result<TimeRange> range = resolveTimeRange(times, columns);
    if (!range.ok())
        return usageError(range.error());
    if (range->fromMs || range->toMs) {
        const qint64 fromMs = range->fromMs.value_or(plot.viewFromMs());
        const qint64 toMs = range->toMs.value_or(plot.viewToMs());
        // Equal or reversed ends are refused, as with --from 15:00 --to 14:00, or with only a
        // --from at or after the default view's end.
        if (fromMs >= toMs)
            return usageError(QStringLiteral("--from must be earlier than --to"));
        plot.showRange(fromMs, toMs);
    } else {
        plot.showEverything();
    }
    plot.replot();

    const QByteArray bytes = plotImage(plot, *format, size, QFileInfo(request.logPath).fileName());
    if (bytes.isEmpty())
        return {kPlotFailed, QStringLiteral("%1: the image could not be drawn")
                                 .arg(QDir::toNativeSeparators(request.outputPath))};
    const Result<> saved = writeWholeFile(request.outputPath, bytes);
    if (!saved.ok())
        return {kPlotFailed, QStringLiteral("%1 was not written: %2")
                                 .arg(QDir::toNativeSeparators(request.outputPath), saved.error())};
    // The events come from the view's ends after showRange, the range actually drawn, and are
    // added only once the image has been written.
    if (!request.eventsPath.isEmpty()) {
        if (!columns.hasLimit)
            return {kPlotFailed, QStringLiteral("%1 has no events: it was written without a "
                                                "limit")
                                     .arg(QDir::toNativeSeparators(request.logPath))};
        const Result<> written =
            appendEvents(request.eventsPath, eventRowsOf(columns, source.openEvent(),
                                                         plot.viewFromMs(), plot.viewToMs()));
        if (!written.ok())
            return {kPlotFailed, written.error()};
    }
    // The image is drawn from every row that could be read; the rest are told of.
    if (source.skippedRows() > 0)
        return {kPlotWritten,
                QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(request.logPath),
                                             source.skippedRowsText())};
    return {};
}

// An event is kept when it overlaps the range with both ends included, so one from 100 to 200 is
// kept for [200, 300]; its ends are put in order with min and max before the test.
QByteArray eventRowsOf(const LogColumns& columns, const std::optional<LeakageEvent>& open,
                       qint64 fromMs, qint64 toMs) {
    QByteArray csv;
    const auto add = [&](const LeakageEvent& event) {
        const qint64 first = std::min(event.start.msSinceEpoch, event.end.msSinceEpoch);
        const qint64 last = std::max(event.start.msSinceEpoch, event.end.msSinceEpoch);
        if (last >= fromMs && first <= toMs)
            csv += eventsCsvRow(event);
    };
    for (const LeakageEvent& event : columns.events)
        add(event);
    if (open) {
        // A copy is marked as ended by a stop, so the caller's open event is left as it was.
        LeakageEvent cutOff = *open;
        cutOff.endedBy = EventEnd::Stop;
        add(cutOff);
    }
    return csv;
}

int runPlotCommand(const PlotRequest& request) {
    const PlotOutcome outcome = plotLog(request);
    // The message is printed even with exit 0, where it tells of skipped rows.
    if (!outcome.message.isEmpty())
        std::fprintf(stderr, "galvora: %s\n", qPrintable(outcome.message));
    return outcome.exitCode;
}
