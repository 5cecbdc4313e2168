#include "viewer/log_parser.h"
#include "viewer/range_statistics.h"

#include "sample_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

LogColumns columnsOf(const SampleLog& log) {
    LogParser parser;
    EXPECT_TRUE(parser.take(log.bytes())) << parser.error().toStdString();
    return parser.columns();
}

RangeStatistics rangeStatistics(const LogColumns& columns, qint64 fromMs, qint64 toMs) {
    RangeSummaries summaries;
    summaries.setLog(&columns);
    return summaries.statistics(fromMs, toMs);
}

// Readings every 500 ms from t0, row numbers in the comments.
class StatisticsTest : public testing::Test {
protected:
    void SetUp() override {
        SampleLog log(true);
        t0 = log.nextTime().toMSecsSinceEpoch();
        const QString limit = QStringLiteral("0.009");
        const QString pass = QStringLiteral("pass");
        const QString fail = QStringLiteral("fail");
        log.start();                                        // 0
        log.reading(QStringLiteral("0.001"), limit, pass);  // 1
        log.reading(QStringLiteral("0.012"), limit, fail);  // 2  a stretch of two failing
        log.overload(limit, fail);                          // 3
        log.reading(QStringLiteral("-0.002"), limit, pass); // 4  ...ended here
        log.reading(QStringLiteral("0.005"), limit, pass);  // 5
        log.reading(QStringLiteral("0.020"), limit, fail);  // 6  ended by the link lost
        log.linkDown();                                     // 7
        log.linkUp();                                       // 8
        log.outOfRange();                                   // 9  no current, no verdict
        log.reading(QStringLiteral("0.010"), limit, fail);  // 10 the run crashed after it
        log.start();                                        // 11
        log.reading(QStringLiteral("0.011"), limit, fail);  // 12 still failing at the end
        columns = columnsOf(log);
    }

    qint64 at(int row) const { return t0 + row * 500; }

    qint64 t0 = 0;
    LogColumns columns;
};

TEST_F(StatisticsTest, SumsUpTheReadingsOfARange) {
    struct Case {
        const char* name;
        int fromRow;
        int toRow;
        qsizetype readings;
        qsizetype withValue;
        double minA;
        int minRow;
        double maxA;
        int maxRow;
        double meanA;
    };
    const double none = std::nan("");
    const Case cases[] = {
        // By magnitude, each as read.
        {"everything", 0, 12, 9, 7, 0.001, 1, 0.020, 6,
         (0.001 + 0.012 + 0.002 + 0.005 + 0.020 + 0.010 + 0.011) / 7},
        {"mixed signs", 4, 5, 2, 2, -0.002, 4, 0.005, 5, 0.0035},
        {"a negative maximum", 3, 4, 2, 1, -0.002, 4, -0.002, 4, 0.002},
        {"one reading", 2, 2, 1, 1, 0.012, 2, 0.012, 2, 0.012},
        {"an overload alone", 3, 3, 1, 0, none, 0, none, 0, none},
        {"link rows only", 7, 8, 0, 0, none, 0, none, 0, none},
        {"before the log", -10, -1, 0, 0, none, 0, none, 0, none},
        {"readings and an out-of-range one", 8, 10, 2, 1, 0.010, 10, 0.010, 10, 0.010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RangeStatistics stats = rangeStatistics(columns, at(c.fromRow), at(c.toRow));
        EXPECT_EQ(stats.readings, c.readings);
        EXPECT_EQ(stats.withValue, c.withValue);
        if (std::isnan(c.minA)) {
            EXPECT_TRUE(std::isnan(stats.minA));
            EXPECT_TRUE(std::isnan(stats.maxA));
            EXPECT_TRUE(std::isnan(stats.meanA));
            continue;
        }
        EXPECT_DOUBLE_EQ(stats.minA, c.minA);
        EXPECT_EQ(stats.minAtMs, at(c.minRow));
        EXPECT_DOUBLE_EQ(stats.maxA, c.maxA);
        EXPECT_EQ(stats.maxAtMs, at(c.maxRow));
        EXPECT_NEAR(stats.meanA, c.meanA, 1e-12);
    }
}

// Excursions: runs of consecutive failing readings; the time above the limit runs from
// the first of them to the row that ends them, clipped to the range.
TEST_F(StatisticsTest, CountsExcursionsAndTheTimeAboveTheLimit) {
    struct Case {
        const char* name;
        qint64 fromMs;
        qint64 toMs;
        qsizetype excursions;
        qint64 msAbove;
    };
    const Case cases[] = {
        // Rows 2-4 (1000 ms), 6-7 (500 ms), 10 alone before the crash (0 ms), 12 at the
        // end (0 ms so far).
        {"everything", at(0), at(12), 4, 1500},
        {"the first stretch", at(2), at(4), 1, 1000},
        {"half of the first stretch", at(3), at(4), 1, 500},
        {"within the first stretch", at(2) + 100, at(2) + 300, 1, 200},
        {"between the stretches", at(4) + 1, at(6) - 1, 0, 0},
        {"from the second stretch on", at(5), at(12), 3, 500},
        {"before the log", at(-10), at(-1), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RangeStatistics stats = rangeStatistics(columns, c.fromMs, c.toMs);
        EXPECT_TRUE(stats.hasLimit);
        EXPECT_EQ(stats.excursions, c.excursions);
        EXPECT_EQ(stats.msAboveLimit, c.msAbove);
    }
}

// The readings of the example: -12.00 mA DC is the largest leakage, 5.00 mA AC the
// smallest, and the mean leakage is 8.5 mA.
TEST(Statistics, JudgeLeakageByItsSize) {
    SampleLog log;
    log.reading(QStringLiteral("-0.012")).reading(QStringLiteral("0.005"));
    const LogColumns columns = columnsOf(log);
    const RangeStatistics stats = rangeStatistics(columns, columns.earliestMs, columns.latestMs);
    EXPECT_DOUBLE_EQ(stats.minA, 0.005);
    EXPECT_DOUBLE_EQ(stats.maxA, -0.012);
    EXPECT_DOUBLE_EQ(stats.meanA, 0.0085);
}

// Runs that overlap in time and a step back inside a run: each reading is counted once,
// an excursion cut by a step is one excursion, and the time above comes from the run's
// elapsed time.
TEST(Statistics, CountEachReadingOnceWhateverTheClockDid) {
    SampleLog log(true);
    const QString limit = QStringLiteral("0.009");
    const QString pass = QStringLiteral("pass");
    const QString fail = QStringLiteral("fail");
    log.start().reading(QStringLiteral("0.001"), limit, pass).stop();
    // Continued under a clock a second behind: the runs overlap in time.
    log.wait(-1'000).start().reading(QStringLiteral("0.010"), limit, fail);
    log.reading(QStringLiteral("0.011"), limit, fail);
    log.stepClock(-2'000).reading(QStringLiteral("0.012"), limit, fail);
    log.reading(QStringLiteral("0.002"), limit, pass).stop();
    const LogColumns columns = columnsOf(log);
    ASSERT_GT(columns.laneCount, 1);
    const RangeStatistics stats = rangeStatistics(columns, columns.earliestMs, columns.latestMs);
    EXPECT_EQ(stats.readings, 5);
    EXPECT_EQ(stats.withValue, 5);
    EXPECT_DOUBLE_EQ(stats.maxA, 0.012);
    EXPECT_DOUBLE_EQ(stats.minA, 0.001);
    EXPECT_EQ(stats.excursions, 1);
    // From the first failing reading to the passing one: three readings 500 ms apart.
    EXPECT_EQ(stats.msAboveLimit, 1500);
}

TEST(Statistics, HaveNoLimitWithoutTheLimitColumns) {
    SampleLog log;
    log.readings(3, QStringLiteral("0.001"));
    const LogColumns columns = columnsOf(log);
    const RangeStatistics stats =
        rangeStatistics(columns, columns.timeMs.front(), columns.timeMs.back());
    EXPECT_FALSE(stats.hasLimit);
    EXPECT_EQ(stats.readings, 3);
    EXPECT_EQ(stats.excursions, 0);
}

// What a scan of every row and every span in the range gives, as the reference the summaries
// are held to.
RangeStatistics scanned(const LogColumns& columns, qint64 fromMs, qint64 toMs) {
    RangeStatistics stats;
    double sum = 0;
    for (const TimeSegment& segment : columns.segments) {
        for (qsizetype row = segment.firstRow; row <= segment.lastRow; ++row) {
            const qint64 time = columns.timeMs[row];
            if (time < fromMs || time > toMs || !isReading(columns.kind[row]))
                continue;
            ++stats.readings;
            const double amperes = columns.amperes[row];
            if (std::isnan(amperes))
                continue;
            if (stats.withValue == 0 || std::abs(amperes) < std::abs(stats.minA)) {
                stats.minA = amperes;
                stats.minAtMs = time;
            }
            if (stats.withValue == 0 || std::abs(amperes) > std::abs(stats.maxA)) {
                stats.maxA = amperes;
                stats.maxAtMs = time;
            }
            sum += std::abs(amperes);
            ++stats.withValue;
        }
    }
    if (stats.withValue > 0)
        stats.meanA = sum / double(stats.withValue);
    const auto reaches = [&](const TimeSpan& span) {
        return span.toMs >= fromMs && span.fromMs <= toMs;
    };
    const auto countSpans = [&](const std::vector<TimeSpan>& spans, qint64* ms) {
        qsizetype count = 0;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const TimeSpan& span = spans[i];
            if (!reaches(span))
                continue;
            if (!span.continued || i == 0 || !reaches(spans[i - 1]))
                ++count;
            if (!ms)
                continue;
            if (span.fromMs >= fromMs && span.toMs <= toMs)
                *ms += span.durationMs;
            else
                *ms += std::clamp<qint64>(std::min(span.toMs, toMs) - std::max(span.fromMs, fromMs),
                                          0, span.durationMs);
        }
        return count;
    };
    stats.excursions = countSpans(columns.failing, &stats.msAboveLimit);
    stats.linkDowns = countSpans(columns.linkDown, nullptr);
    for (const LeakageEvent& event : columns.events)
        stats.eventsStarted +=
            event.start.msSinceEpoch >= fromMs && event.start.msSinceEpoch <= toMs ? 1 : 0;
    return stats;
}

// A long log with ties, runs under a clock that was behind, steps back inside runs, link
// losses and failing stretches, read a chunk at a time as a followed log is: whatever the
// range, the summaries give what a scan of its rows gives, the first of equal extremes
// included.
TEST(Statistics, FromTheSummariesAreThoseOfEveryRow) {
    SampleLog log(true);
    std::mt19937 random(37);
    const QString limit = QStringLiteral("0.009");
    log.start();
    bool failing = false;
    for (int i = 0; i < 6000; ++i) {
        const int roll = int(random() % 1000);
        if (roll < 3) {
            log.stop().wait(-60'000 + int(random() % 90'000)).start();
        } else if (roll < 8) {
            log.stepClock(-int(random() % 40'000));
        } else if (roll < 14) {
            // Now and then the clock steps back while the link is down.
            log.linkDown();
            if (roll % 2 == 0)
                log.stepClock(-int(random() % 40'000));
            log.wait(int(random() % 20'000)).linkUp();
        } else if (roll < 17) {
            log.overload(limit, QStringLiteral("fail"));
        } else {
            // Stretches of failing readings and of passing ones, of few values, so that equal
            // extremes lie in many blocks.
            if (random() % 8 == 0)
                failing = !failing;
            const int milliamperes = failing ? 10 + int(random() % 3) : int(random() % 11) - 1;
            log.reading(QString::number(milliamperes / 1000.0, 'f', 3), limit,
                        failing ? QStringLiteral("fail") : QStringLiteral("pass"));
        }
    }
    const QByteArray bytes = log.bytes();
    LogParser parser;
    RangeSummaries summaries;
    summaries.setLog(&parser.columns());
    for (qsizetype at = 0; at < bytes.size(); at += 40'000) {
        ASSERT_TRUE(parser.take(QByteArrayView(bytes).sliced(at).first(
            std::min<qsizetype>(40'000, bytes.size() - at))));
        summaries.update();
        const LogColumns& columns = parser.columns();
        ASSERT_GT(columns.clockSteps.size(), 0u);
        std::uniform_int_distribution<qint64> time(columns.earliestMs - 1'000,
                                                   columns.latestMs + 1'000);
        std::uniform_int_distribution<qsizetype> row(0, columns.rowCount() - 1);
        for (int range = 0; range < 300; ++range) {
            qint64 from = range % 2 ? time(random) : columns.timeMs[row(random)];
            qint64 to = range % 2 ? time(random) : columns.timeMs[row(random)];
            if (from > to)
                std::swap(from, to);
            SCOPED_TRACE(testing::Message()
                         << "rows " << columns.rowCount() << ", range " << from << " to " << to);
            const RangeStatistics expected = scanned(columns, from, to);
            const RangeStatistics stats = summaries.statistics(from, to);
            EXPECT_EQ(stats.readings, expected.readings);
            EXPECT_EQ(stats.withValue, expected.withValue);
            if (expected.withValue > 0) {
                EXPECT_EQ(stats.minA, expected.minA);
                EXPECT_EQ(stats.minAtMs, expected.minAtMs);
                EXPECT_EQ(stats.maxA, expected.maxA);
                EXPECT_EQ(stats.maxAtMs, expected.maxAtMs);
                EXPECT_NEAR(stats.meanA, expected.meanA, 1e-12);
            }
            EXPECT_EQ(stats.excursions, expected.excursions);
            EXPECT_EQ(stats.msAboveLimit, expected.msAboveLimit);
            EXPECT_EQ(stats.linkDowns, expected.linkDowns);
            EXPECT_EQ(stats.eventsStarted, expected.eventsStarted);
        }
    }
}

} // namespace
