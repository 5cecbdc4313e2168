#include "viewer/plot_command.h"

#include "io/file_save.h"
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

PlotOutcome usageError(const QString& message) { return {kPlotUsageError, message}; }

Result<> writeStandardOutput(const QByteArray& bytes) {
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) !=
            std::size_t(bytes.size()) ||
        std::fflush(stdout) != 0)
        return Failure{QStringLiteral("standard output could not be written")};
    return {};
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

    LogSource source(request.logPath);
    if (!source.load())
        return {kPlotFailed, source.error()};
    const LogColumns& columns = source.columns();

    LogPlot plot;
    plot.setLog(&columns);
    // The plot lays itself out for the image's size before it works out what to draw.
    plot.resize(size);
    plot.setViewport(QRect(QPoint(), size));
    plot.replot();
    const Result<TimeRange> range = resolveTimeRange(times, columns);
    if (!range.ok())
        return usageError(range.error());
    if (range->fromMs || range->toMs) {
        const qint64 fromMs = range->fromMs.value_or(plot.viewFromMs());
        const qint64 toMs = range->toMs.value_or(plot.viewToMs());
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
    if (!request.eventsPath.isEmpty()) {
        if (!columns.hasLimit)
            return {kPlotFailed, QStringLiteral("%1 has no events: it was written without a "
                                                "limit")
                                     .arg(QDir::toNativeSeparators(request.logPath))};
        const QByteArray events =
            eventsCsvOf(columns, source.openEvent(), plot.viewFromMs(), plot.viewToMs());
        const Result<> written = request.eventsPath == QStringLiteral("-")
                                     ? writeStandardOutput(events)
                                     : writeWholeFile(request.eventsPath, events);
        if (!written.ok())
            return {kPlotFailed,
                    QStringLiteral("%1 was not written: %2")
                        .arg(QDir::toNativeSeparators(request.eventsPath), written.error())};
    }
    // The image is drawn from every row that could be read; the rest are told of.
    if (source.skippedRows() > 0)
        return {kPlotWritten,
                QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(request.logPath),
                                             source.skippedRowsText())};
    return {};
}

QByteArray eventsCsvOf(const LogColumns& columns, const std::optional<LeakageEvent>& open,
                       qint64 fromMs, qint64 toMs) {
    QByteArray csv = (kEventsCsvHeader.toString() + QStringLiteral("\r\n")).toUtf8();
    const auto add = [&](const LeakageEvent& event) {
        const qint64 first = std::min(event.start.msSinceEpoch, event.end.msSinceEpoch);
        const qint64 last = std::max(event.start.msSinceEpoch, event.end.msSinceEpoch);
        if (last >= fromMs && first <= toMs)
            csv += eventsCsvRow(event);
    };
    for (const LeakageEvent& event : columns.events)
        add(event);
    if (open) {
        LeakageEvent cutOff = *open;
        cutOff.endedBy = EventEnd::Stop;
        add(cutOff);
    }
    return csv;
}

int runPlotCommand(const PlotRequest& request) {
    const PlotOutcome outcome = plotLog(request);
    if (!outcome.message.isEmpty())
        std::fprintf(stderr, "galvora: %s\n", qPrintable(outcome.message));
    return outcome.exitCode;
}
