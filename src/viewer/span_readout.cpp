/*
 * Builds the figures and the tab-separated text of the readout between cursors A and B.
 * spanReadout finds each row's run and the time and current differences, and takes the statistics
 * between the two times from RangeSummaries. spanReadoutText calls it only once both cursors are
 * placed; with one or none it gives that cursor's line or a hint. The helpers in the anonymous
 * namespace format seconds and one cursor's line.
 */
#include "viewer/span_readout.h"

#include "viewer/plot_text.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// The run a row belongs to, by its index.
std::size_t runOf(const LogColumns& columns, qsizetype row) {
    // upper_bound finds the first run starting after the row, so the one before holds it; runs
    // must ascend by firstRow. With runs starting at rows 0, 100 and 250, row 120 gives index 2,
    // hence run 1. A row before the first run, or an empty list of runs, clamps to run 0.
    const auto after =
        std::upper_bound(columns.runs.begin(), columns.runs.end(), row,
                         [](qsizetype value, const LogRun& run) { return value < run.firstRow; });
    return std::size_t(std::max<qsizetype>(0, after - columns.runs.begin() - 1));
}

QString secondsText(qint64 ms) {
    // The C locale keeps a point as the decimal separator whatever the user's locale: 1234 ms
    // gives "1.234 s".
    QString text = QStringLiteral("%1 s").arg(QLocale::c().toString(double(ms) / 1000, 'f', 3));
    // From a minute up the duration is added; durationText gets the absolute value, so the minus
    // sign is put in front of it here.
    if (std::abs(ms) >= 60'000)
        text += QStringLiteral(" (%1%2)").arg(ms < 0 ? QStringLiteral("-") : QString(),
                                              durationText(std::abs(ms)));
    return text;
}

QString cursorLine(const LogColumns& columns, const SpanCursors& cursors, SpanCursor cursor,
                   const QTimeZone& zone) {
    // Dereferenced unchecked, so the cursor must be placed; spanReadoutText only asks for placed
    // ones.
    const qsizetype row = *cursors.row(cursor);
    QString line = QStringLiteral("%1\t%2\t%3")
                       .arg(cursor == SpanCursor::A ? QStringLiteral("A") : QStringLiteral("B"),
                            timeText(columns.timeMs[std::size_t(row)], zone, true, true),
                            rowValueText(columns, row));
    // A snap of zero, or none at all, adds nothing to the line.
    if (const std::optional<qint64> snapped = cursors.snappedMs(cursor); snapped && *snapped != 0)
        line += QStringLiteral("\tsnapped %1 %2 to the nearest reading")
                    .arg(durationText(std::abs(*snapped)),
                         *snapped > 0 ? QStringLiteral("later") : QStringLiteral("earlier"));
    return line;
}

} // namespace

SpanReadout spanReadout(const LogColumns& columns, const RangeSummaries& summaries, qsizetype rowA,
                        qsizetype rowB, const std::optional<LeakageEvent>& openEvent) {
    SpanReadout readout;
    readout.rowA = rowA;
    readout.rowB = rowB;
    const std::size_t a = std::size_t(rowA);
    const std::size_t b = std::size_t(rowB);
    // Elapsed times are compared only within one run; across runs the wall-clock difference is
    // taken instead.
    readout.acrossRuns = runOf(columns, rowA) != runOf(columns, rowB);
    readout.deltaMs = readout.acrossRuns ? columns.timeMs[b] - columns.timeMs[a]
                                         : columns.elapsedMs[b] - columns.elapsedMs[a];
    readout.deltaA = columns.amperes[b] - columns.amperes[a];
    // The statistics run from the earlier time to the later one whichever cursor comes first, so B
    // may lie before A.
    const qint64 from = std::min(columns.timeMs[a], columns.timeMs[b]);
    const qint64 to = std::max(columns.timeMs[a], columns.timeMs[b]);
    readout.statistics = summaries.statistics(from, to);
    // Both ends are inclusive, and the event under way is added to the count the summaries give.
    if (openEvent && openEvent->start.msSinceEpoch >= from && openEvent->start.msSinceEpoch <= to)
        ++readout.statistics.eventsStarted;
    return readout;
}

QString spanReadoutText(const LogColumns& columns, const RangeSummaries& summaries,
                        const SpanCursors& cursors, const std::optional<LeakageEvent>& openEvent,
                        const QTimeZone& zone) {
    if (cursors.isEmpty())
        return QStringLiteral("Ctrl+click places the cursor A, Ctrl+right-click the cursor B.");
    // Exactly one cursor is placed here, so the text names it and tells how to place the other.
    if (!cursors.hasSpan()) {
        const bool hasA = cursors.row(SpanCursor::A).has_value();
        return cursorLine(columns, cursors, hasA ? SpanCursor::A : SpanCursor::B, zone) +
               (hasA ? QStringLiteral("\nCtrl+right-click places the cursor B.")
                     : QStringLiteral("\nCtrl+click places the cursor A."));
    }
    // Both rows are dereferenced safely because hasSpan was checked above.
    const SpanReadout readout = spanReadout(columns, summaries, *cursors.row(SpanCursor::A),
                                            *cursors.row(SpanCursor::B), openEvent);
    const RangeStatistics& stats = readout.statistics;
    QStringList lines = {cursorLine(columns, cursors, SpanCursor::A, zone),
                         cursorLine(columns, cursors, SpanCursor::B, zone)};
    lines.append(readout.acrossRuns
                     ? QStringLiteral("Δt\t%1\tby the wall clock: A and B lie in different runs")
                           .arg(secondsText(readout.deltaMs))
                     : QStringLiteral("Δt\t%1").arg(secondsText(readout.deltaMs)));
    lines.append(QStringLiteral("ΔI\t%1").arg(currentText(readout.deltaA)));
    lines.append(QStringLiteral("Readings\t%1").arg(stats.readings));
    // The smallest, largest and mean are shown only when some row in the range had a value.
    if (stats.withValue > 0) {
        lines.append(QStringLiteral("Minimum\t%1\tat %2")
                         .arg(currentText(stats.minA), timeText(stats.minAtMs, zone, true, true)));
        lines.append(QStringLiteral("Maximum\t%1\tat %2")
                         .arg(currentText(stats.maxA), timeText(stats.maxAtMs, zone, true, true)));
        lines.append(QStringLiteral("Mean\t%1").arg(currentText(stats.meanA)));
    }
    if (stats.hasLimit) {
        // deltaMs is B less A and may be negative. A span of 6000 ms with 1500 ms above the limit
        // gives 25.0 %; a zero span leaves the share out rather than dividing by zero.
        const qint64 spanMs = std::abs(readout.deltaMs);
        lines.append(
            spanMs > 0
                ? QStringLiteral("Above the limit\t%1\t%2 % of the span")
                      .arg(durationText(stats.msAboveLimit),
                           QLocale::c().toString(
                               100.0 * double(stats.msAboveLimit) / double(spanMs), 'f', 1))
                : QStringLiteral("Above the limit\t%1").arg(durationText(stats.msAboveLimit)));
        lines.append(QStringLiteral("Events started\t%1").arg(stats.eventsStarted));
    }
    lines.append(QStringLiteral("Gaps (link down)\t%1").arg(stats.linkDowns));
    return lines.join(u'\n');
}
