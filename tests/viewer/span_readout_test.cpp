#include "viewer/log_parser.h"
#include "viewer/span_readout.h"

#include "sample_log.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two runs with the limit 9 mA, rows 500 ms apart from t0 unless moved; the times in the
// comments are ms after t0, with the run's elapsed time where it differs.
class SpanReadoutTest : public testing::Test {
protected:
    void SetUp() override {
        SampleLog log(true);
        t0 = log.nextTime().toMSecsSinceEpoch();
        const QString limit = QStringLiteral("0.009");
        const auto pass = [&](const char* amperes) {
            log.reading(QLatin1String(amperes), limit, QStringLiteral("pass"));
        };
        const auto fail = [&](const char* amperes) {
            log.reading(QLatin1String(amperes), limit, QStringLiteral("fail"));
        };
        log.start();                                 // 0      0
        pass("0.002");                               // 1    500
        fail("0.010");                               // 2   1000  the first event
        fail("0.012");                               // 3   1500
        pass("0.004");                               // 4   2000  ...ended
        log.linkDown();                              // 5   2500  the gap
        log.wait(5'000).linkUp();                    // 6   8000
        pass("0.003");                               // 7   8500
        log.overload(limit, QStringLiteral("fail")); // 8  9000  the second event
        fail("0.011");                               // 9   9500
        log.stepClock(-3'000);                       //     the clock steps 3 s back
        fail("0.013");                               // 10  7000  elapsed 10000
        pass("0.005");                               // 11  7500  elapsed 10500: ...ended
        log.stop();                                  // 12  8000  elapsed 11000
        log.wait(10'000).start();                    // 13 18500  the second run
        pass("0.001");                               // 14 19000  elapsed 500
        pass("-0.006");                              // 15 19500  elapsed 1000
        pass("0.008");                               // 16 20000  elapsed 1500
        log.stop();                                  // 17 20500  elapsed 2000
        ASSERT_TRUE(parser.take(log.bytes())) << parser.error().toStdString();
        summaries.setLog(&parser.columns());
    }

    const LogColumns& columns() const { return parser.columns(); }

    qint64 t0 = 0;
    LogParser parser;
    RangeSummaries summaries;
};

TEST_F(SpanReadoutTest, TheFixtureIsWhatTheCommentsSay) {
    ASSERT_EQ(columns().rowCount(), 18);
    EXPECT_EQ(columns().runs.size(), 2u);
    EXPECT_EQ(columns().clockSteps, std::vector<qsizetype>{10});
    EXPECT_EQ(columns().events.size(), 2u);
    EXPECT_EQ(columns().timeMs[10] - t0, 7'000);
    EXPECT_EQ(columns().elapsedMs[10], 10'000);
    EXPECT_EQ(columns().elapsedMs[16], 1'500);
}

// Each span worked out by hand from the rows above.
TEST_F(SpanReadoutTest, SumsUpTheSpanBetweenTheCursors) {
    const double none = std::nan("");
    struct Case {
        const char* name;
        qsizetype rowA;
        qsizetype rowB;
        qint64 deltaMs;
        bool acrossRuns;
        double deltaA;
        qsizetype readings;
        qsizetype withValue;
        double minA;
        qint64 minAtMs; // after t0
        double maxA;
        qint64 maxAtMs;
        double meanA;
        qint64 msAbove;
        qsizetype excursions;
        qsizetype eventsStarted;
        qsizetype gaps;
    };
    const Case cases[] = {
        {"the first event", 2, 4, 1'000, false, -0.006, 3, 3, 0.004, 2'000, 0.012, 1'500, 0.026 / 3,
         1'000, 1, 1, 0},
        // Wall time runs back from A to B, the run's elapsed time on: 8.5 s to 10 s. The
        // readings of 7000..8500 ms are those after the step and row 7 before it; of the
        // failing stretch cut by the step, the piece after it lasts 1 s by the run's clock.
        {"across the gap and the clock step", 7, 10, 1'500, false, 0.010, 3, 3, 0.003, 8'500, 0.013,
         7'000, 0.021 / 3, 1'000, 1, 0, 1},
        // 1500..19500 ms: the first stretch in half, the second in both its pieces, counted
        // as one excursion.
        {"across the runs", 3, 15, 18'000, true, -0.018, 9, 8, 0.001, 19'000, 0.013, 7'000,
         0.055 / 8, 500 + 500 + 1'000, 2, 1, 1},
        {"B before A", 16, 14, -1'000, false, -0.007, 3, 3, 0.001, 19'000, 0.008, 20'000, 0.015 / 3,
         0, 0, 0, 0},
        {"one negative reading", 15, 15, 0, false, 0, 1, 1, -0.006, 19'500, -0.006, 19'500, 0.006,
         0, 0, 0, 0},
        {"an overload alone", 8, 8, 0, false, none, 1, 0, none, 0, none, 0, none, 0, 1, 1, 0},
        {"everything", 0, 17, 20'500, true, none, 12, 11, 0.001, 19'000, 0.013, 7'000, 0.075 / 11,
         2'500, 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpanReadout readout = spanReadout(columns(), summaries, c.rowA, c.rowB, {});
        EXPECT_EQ(readout.deltaMs, c.deltaMs);
        EXPECT_EQ(readout.acrossRuns, c.acrossRuns);
        if (std::isnan(c.deltaA))
            EXPECT_TRUE(std::isnan(readout.deltaA));
        else
            EXPECT_NEAR(readout.deltaA, c.deltaA, 1e-12);
        const RangeStatistics& stats = readout.statistics;
        EXPECT_EQ(stats.readings, c.readings);
        EXPECT_EQ(stats.withValue, c.withValue);
        if (std::isnan(c.minA)) {
            EXPECT_TRUE(std::isnan(stats.minA));
            EXPECT_TRUE(std::isnan(stats.maxA));
            EXPECT_TRUE(std::isnan(stats.meanA));
        } else {
            EXPECT_DOUBLE_EQ(stats.minA, c.minA);
            EXPECT_EQ(stats.minAtMs - t0, c.minAtMs);
            EXPECT_DOUBLE_EQ(stats.maxA, c.maxA);
            EXPECT_EQ(stats.maxAtMs - t0, c.maxAtMs);
            EXPECT_NEAR(stats.meanA, c.meanA, 1e-12);
        }
        EXPECT_EQ(stats.msAboveLimit, c.msAbove);
        EXPECT_EQ(stats.excursions, c.excursions);
        EXPECT_EQ(stats.eventsStarted, c.eventsStarted);
        EXPECT_EQ(stats.linkDowns, c.gaps);
    }
}

// The readout as the panel shows it: one value a line, its name and the value apart by a
// tab.
TEST_F(SpanReadoutTest, WritesTheReadoutAsLinesOfText) {
    const QTimeZone zone(3600);
    SpanCursors cursors;
    EXPECT_EQ(spanReadoutText(columns(), summaries, cursors, {}, zone),
              QStringLiteral("Ctrl+click places the cursor A, Ctrl+right-click the cursor B."));
    // Placed 120 ms before row 3: it snaps there, and says so.
    ASSERT_TRUE(cursors.place(columns(), SpanCursor::A, t0 + 1'380));
    EXPECT_EQ(spanReadoutText(columns(), summaries, cursors, {}, zone),
              QStringLiteral("A\t2026-12-13 14:00:01.500\t12.00 mA\tsnapped 120 ms later to the "
                             "nearest reading\nCtrl+right-click places the cursor B."));
    cursors.set(SpanCursor::B, 15);
    EXPECT_EQ(spanReadoutText(columns(), summaries, cursors, {}, zone),
              QString::fromUtf8("A\t2026-12-13 14:00:01.500\t12.00 mA\tsnapped 120 ms later to "
                                "the nearest reading\n"
                                "B\t2026-12-13 14:00:19.500\t-6.000 mA\n"
                                "Δt\t18.000 s\tby the wall clock: A and B lie in different runs\n"
                                "ΔI\t-18.00 mA\n"
                                "Readings\t9\n"
                                "Minimum\t1.000 mA\tat 2026-12-13 14:00:19.000\n"
                                "Maximum\t13.00 mA\tat 2026-12-13 14:00:07.000\n"
                                "Mean\t6.875 mA\n"
                                "Above the limit\t2.0 s\t11.1 % of the span\n"
                                "Events started\t1\n"
                                "Gaps (link down)\t1"));
    // A cursor on a row that is no reading says what the row is.
    cursors.set(SpanCursor::B, 5);
    EXPECT_TRUE(spanReadoutText(columns(), summaries, cursors, {}, zone)
                    .contains(QStringLiteral("\nB\t2026-12-13 14:00:02.500\tlink lost\n")));
}

// An event under way is counted where it started.
TEST_F(SpanReadoutTest, CountsAnEventUnderWay) {
    LeakageEvent open;
    open.start = {QString(), t0 + 19'500, 1'000};
    open.end = open.start;
    EXPECT_EQ(spanReadout(columns(), summaries, 14, 16, open).statistics.eventsStarted, 1);
    EXPECT_EQ(spanReadout(columns(), summaries, 13, 14, open).statistics.eventsStarted, 0);
}

// Placing snaps to the nearest reading, setting stays on any row, the keys step the cursor
// moved last from reading to reading in the log's order, across the clock's step.
TEST_F(SpanReadoutTest, TheCursorsSnapAndStep) {
    SpanCursors cursors;
    EXPECT_FALSE(cursors.step(columns(), 1));                         // nothing placed yet
    ASSERT_TRUE(cursors.place(columns(), SpanCursor::B, t0 + 2'400)); // link-down at 2500
    EXPECT_EQ(cursors.row(SpanCursor::B), 4);
    EXPECT_EQ(cursors.snappedMs(SpanCursor::B), -400);
    EXPECT_EQ(cursors.lastMoved(), SpanCursor::B);
    EXPECT_FALSE(cursors.hasSpan());

    struct Step {
        int direction;
        bool moves;
        qsizetype row;
    };
    const Step steps[] = {{1, true, 7},   {1, true, 8},   {1, true, 9},   {1, true, 10},
                          {1, true, 11},  {1, true, 14},  {1, true, 15},  {1, true, 16},
                          {1, false, 16}, {-1, true, 15}, {-1, true, 14}, {-1, true, 11}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "to row " << step.row);
        EXPECT_EQ(cursors.step(columns(), step.direction), step.moves);
        EXPECT_EQ(cursors.row(SpanCursor::B), step.row);
        EXPECT_FALSE(cursors.snappedMs(SpanCursor::B).has_value());
    }
    cursors.set(SpanCursor::A, 0);
    EXPECT_EQ(cursors.lastMoved(), SpanCursor::A);
    EXPECT_FALSE(cursors.step(columns(), -1));
    EXPECT_TRUE(cursors.step(columns(), 1));
    EXPECT_EQ(cursors.row(SpanCursor::A), 1);
    EXPECT_EQ(cursors.spanMs(columns()), (std::pair{columns().timeMs[1], columns().timeMs[11]}));
    cursors.clear();
    EXPECT_TRUE(cursors.isEmpty());
}

// The rows an event's start and end name, by their time and the run's elapsed time.
TEST_F(SpanReadoutTest, FindsTheRowsOfAnEvent) {
    const LeakageEvent& second = columns().events[1];
    EXPECT_EQ(rowAt(columns(), second.start), 8);
    EXPECT_EQ(rowAt(columns(), second.end), 11);
    EXPECT_EQ(rowAt(columns(), EventTime{QString(), second.end.msSinceEpoch, 1}), std::nullopt);
}

} // namespace
