#include "viewer/log_parser.h"
#include "viewer/plot_trace.h"

#include "sample_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

LogColumns columnsOf(const SampleLog& log) {
    LogParser parser;
    EXPECT_TRUE(parser.take(log.bytes())) << parser.error().toStdString();
    return parser.columns();
}

double largest(const std::vector<TracePoint>& line) {
    double most = -INFINITY;
    for (const TracePoint& point : line)
        if (!std::isnan(point.value))
            most = std::max(most, point.value);
    return most;
}

// One spike among many readings is kept at its true value at every width, and the line
// holds no more than a few points per column.
TEST(PlotTrace, KeepsASingleSpikeAtAnyWidth) {
    SampleLog log;
    log.readings(5000, QStringLiteral("0.001")).reading(QStringLiteral("0.025"));
    log.readings(5000, QStringLiteral("0.001")).reading(QStringLiteral("-0.004"));
    log.readings(99, QStringLiteral("0.001"));
    const LogColumns columns = columnsOf(log);
    const qint64 from = columns.timeMs.front();
    const qint64 to = columns.timeMs.back();
    for (const int buckets : {1, 2, 7, 100, 640, 1920, 20000}) {
        SCOPED_TRACE(testing::Message() << buckets << " columns");
        const PlotTrace trace = plotTrace(columns, from, to, buckets);
        EXPECT_DOUBLE_EQ(largest(trace.lines[0]), 0.025);
        EXPECT_DOUBLE_EQ(trace.maxA, 0.025);
        EXPECT_DOUBLE_EQ(trace.minA, -0.004);
        EXPECT_LE(trace.lines[0].size(), std::size_t(4 * (buckets + 1)));
        EXPECT_TRUE(
            std::is_sorted(trace.lines[0].begin(), trace.lines[0].end(),
                           [](const TracePoint& a, const TracePoint& b) { return a.key < b.key; }));
    }
}

// No line joins two readings across a row without a current, at any width.
TEST(PlotTrace, BreaksTheLineWhereTheLogHasNoCurrent) {
    SampleLog log;
    log.start().linkUp().readings(100, QStringLiteral("0.001"));
    log.linkDown().wait(60'000).linkUp().readings(100, QStringLiteral("0.002"));
    log.overload().readings(100, QStringLiteral("0.003")).stop();
    log.wait(60'000).start().linkUp().readings(100, QStringLiteral("0.004"));
    const LogColumns columns = columnsOf(log);
    for (const int buckets : {1, 3, 50, 1000, 100000}) {
        SCOPED_TRACE(testing::Message() << buckets << " columns");
        const PlotTrace trace =
            plotTrace(columns, columns.timeMs.front(), columns.timeMs.back(), buckets);
        // Between two neighbouring points of the line, the values of different stretches
        // never meet: every change of value passes through a break.
        for (std::size_t i = 1; i < trace.lines[0].size(); ++i) {
            const double a = trace.lines[0][i - 1].value;
            const double b = trace.lines[0][i].value;
            if (!std::isnan(a) && !std::isnan(b)) {
                EXPECT_DOUBLE_EQ(a, b) << "joined at point " << i;
            }
        }
        const auto breaks = std::count_if(trace.lines[0].begin(), trace.lines[0].end(),
                                          [](const TracePoint& p) { return std::isnan(p.value); });
        EXPECT_GE(breaks, 3);
        ASSERT_EQ(trace.overloadKeys.size(), 1u);
    }
}

// A clock that stepped back: every segment is drawn, each lane in time order, and no line
// joins rows across a step or across runs that overlap in time.
TEST(PlotTrace, DrawsEverySegmentOfALogWhoseClockSteppedBack) {
    SampleLog log;
    log.start().linkUp().readings(200, QStringLiteral("0.001")).stop();
    log.wait(-60'000).start().linkUp().readings(200, QStringLiteral("0.002"));
    log.stepClock(-30'000).readings(200, QStringLiteral("0.003"));
    log.stepClock(-2'000).readings(10, QStringLiteral("-0.004"));
    const LogColumns columns = columnsOf(log);
    ASSERT_EQ(columns.segments.size(), 4u);
    for (const int buckets : {1, 7, 300, 100000}) {
        SCOPED_TRACE(testing::Message() << buckets << " columns");
        const PlotTrace trace = plotTrace(columns, columns.earliestMs, columns.latestMs, buckets);
        ASSERT_EQ(trace.lines.size(), std::size_t(columns.laneCount));
        std::vector<double> drawn;
        for (const std::vector<TracePoint>& line : trace.lines) {
            EXPECT_TRUE(std::is_sorted(
                line.begin(), line.end(),
                [](const TracePoint& a, const TracePoint& b) { return a.key < b.key; }));
            for (std::size_t i = 1; i < line.size(); ++i) {
                const double a = line[i - 1].value;
                const double b = line[i].value;
                if (!std::isnan(a) && !std::isnan(b)) {
                    EXPECT_DOUBLE_EQ(a, b) << "joined at point " << i;
                }
            }
            for (const TracePoint& point : line)
                if (!std::isnan(point.value))
                    drawn.push_back(point.value);
        }
        for (const double value : {0.001, 0.002, 0.003, -0.004})
            EXPECT_NE(std::find(drawn.begin(), drawn.end(), value), drawn.end()) << value;
        EXPECT_DOUBLE_EQ(trace.minA, -0.004);
        EXPECT_DOUBLE_EQ(trace.maxA, 0.003);
    }
    // The nearest reading is looked for in every segment.
    const qint64 lastRowTime = columns.timeMs.back();
    const std::optional<qsizetype> nearest = nearestReading(columns, lastRowTime);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(columns.timeMs[std::size_t(*nearest)], lastRowTime);
}

TEST(PlotTrace, RunsOnToTheEdgesAndMarksEachColumnOnce) {
    SampleLog log;
    log.readings(10, QStringLiteral("0.001"));
    for (int i = 0; i < 10; ++i)
        log.overload().outOfRange();
    log.readings(10, QStringLiteral("0.002"));
    const LogColumns columns = columnsOf(log);
    // A view from row 3 to row 6: the rows on either side are drawn too.
    const PlotTrace inner = plotTrace(columns, columns.timeMs[3], columns.timeMs[6], 100);
    ASSERT_EQ(inner.lines[0].size(), 6u);
    EXPECT_DOUBLE_EQ(inner.lines[0].front().key, plotKey(columns.timeMs[2]));
    EXPECT_DOUBLE_EQ(inner.lines[0].back().key, plotKey(columns.timeMs[7]));
    // Twenty marks fall into four columns here.
    const PlotTrace marks = plotTrace(columns, columns.timeMs.front(), columns.timeMs.back(), 4);
    EXPECT_LE(marks.overloadKeys.size(), 4u);
    EXPECT_GE(marks.overloadKeys.size(), 1u);
    EXPECT_LE(marks.outOfRangeKeys.size(), 4u);
    const PlotTrace all = plotTrace(columns, columns.timeMs.front(), columns.timeMs.back(), 10000);
    EXPECT_EQ(all.overloadKeys.size(), 10u);
    EXPECT_EQ(all.outOfRangeKeys.size(), 10u);
}

// A reading alone between two rows without a current draws no line; it is handed over as
// a mark at its true value, at every width. So are readings between two breaks that share one
// column, and none of a stretch that the line shows.
TEST(PlotTrace, MarksTheReadingsThatTheLineCannotShow) {
    SampleLog log;
    log.start().linkUp().readings(1000, QStringLiteral("0.001"));
    log.outOfRange().reading(QStringLiteral("0.0095")).outOfRange();
    log.readings(1000, QStringLiteral("0.001"));
    log.linkDown().wait(60'000).linkUp().readings(2, QStringLiteral("0.002")).stop();
    const LogColumns columns = columnsOf(log);
    const qint64 from = columns.timeMs.front();
    const qint64 to = columns.timeMs.back();
    const auto values = [](const std::vector<TracePoint>& points) {
        std::vector<double> found;
        for (const TracePoint& point : points)
            found.push_back(point.value);
        return found;
    };
    struct Case {
        int columns;
        std::vector<double> isolated;
    };
    // 1064.5 s in all: a column is 10.6 s wide at 100 columns, 0.67 s at 1600 and 53 ms at
    // 20,000; the last two readings are 0.5 s apart.
    const Case cases[] = {
        {100, {0.0095, 0.002, 0.002}},
        {1600, {0.0095, 0.002, 0.002}},
        {20000, {0.0095}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " columns");
        const PlotTrace trace = plotTrace(columns, from, to, c.columns);
        EXPECT_EQ(values(trace.isolated), c.isolated);
    }
    // Seen close up, the reading is still marked; the calm stretches beside it are lines.
    const qint64 at = columns.timeMs[1003];
    const PlotTrace close = plotTrace(columns, at - 5'000, at + 5'000, 900);
    ASSERT_EQ(close.isolated.size(), 1u);
    EXPECT_DOUBLE_EQ(close.isolated[0].key, plotKey(at));
    EXPECT_DOUBLE_EQ(close.isolated[0].value, 0.0095);
}

TEST(PlotTrace, FindsTheNearestReading) {
    SampleLog log;
    log.start().linkUp().reading(QStringLiteral("0.001")).linkDown().wait(10'000).linkUp();
    log.reading(QStringLiteral("0.002"));
    const LogColumns columns = columnsOf(log);
    const qint64 t = columns.timeMs[2];
    struct Case {
        qint64 ms;
        qsizetype row;
    };
    const Case cases[] = {
        {t - 100'000, 2}, {t, 2}, {t + 5000, 2}, {columns.timeMs[5] - 4000, 5}, {t + 100'000, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms - t);
        EXPECT_EQ(nearestReading(columns, c.ms), c.row);
    }
    EXPECT_FALSE(nearestReading(LogColumns{}, t));
}

} // namespace
