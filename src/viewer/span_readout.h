#pragma once

#include "viewer/range_statistics.h"
#include "viewer/span_cursors.h"

#include <QString>
#include <QTimeZone>

#include <limits>
#include <optional>

// What the span between the cursors A and B comes to, for the readout beside the plot.
struct SpanReadout {
    qsizetype rowA = 0;
    qsizetype rowB = 0;
    // B's time less A's: by the run's elapsed time when both lie in one run, otherwise by the
    // wall clock, which `acrossRuns` marks.
    qint64 deltaMs = 0;
    bool acrossRuns = false;
    // B's current less A's; NaN when either has none.
    double deltaA = std::numeric_limits<double>::quiet_NaN();
    // The statistics of the rows from the earlier of the two times to the later, an event
    // under way counted among the events started when it started there.
    RangeStatistics statistics;
};

// The readout of the span from row A to row B.
SpanReadout spanReadout(const LogColumns& columns, const RangeSummaries& summaries, qsizetype rowA,
                        qsizetype rowB, const std::optional<LeakageEvent>& openEvent);

// The readout as text, one value a line, its name and the value apart by a tab, so that it
// can be selected, copied and pasted into a spreadsheet: the time and the reading of A and
// B (and how far each snapped to its reading), Δt, ΔI, the number of readings, the smallest
// and the largest with their times, the mean, with a limit the time above it and its share
// of the span, the events started and the link-down gaps. With fewer than two cursors, what
// there is and how to place the other.
QString spanReadoutText(const LogColumns& columns, const RangeSummaries& summaries,
                        const SpanCursors& cursors, const std::optional<LeakageEvent>& openEvent,
                        const QTimeZone& zone);
