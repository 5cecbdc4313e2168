/*
 * Tests RunSummary, which takes readings one at a time and keeps their count, the smallest and
 * largest by magnitude with their times, the mean current and, with a limit, the failures, the
 * separate excursions and the time spent above. summaryOf feeds meter values half a second apart
 * from a fixed start, and the checks read both the accessors and the text() line.
 */
#include "log/run_summary.h"

#include "common/printers.h"

#include <gtest/gtest.h>

namespace {

const QDateTime kStart(QDate(2026, 12, 13), QTime(14, 3, 5));

// Readings 0.5 s apart, as the meter gives them.
RunSummary summaryOf(const QList<std::pair<int, int>>& readings,
                     std::optional<ReadingLimit> limit) {
    RunSummary summary(limit);
    for (qsizetype i = 0; i < readings.size(); ++i)
        summary.addReading(Reading::fromMeter(readings[i].first, readings[i].second,
                                              {kStart.addMSecs(500 * i), 500 * i}));
    return summary;
}

TEST(RunSummary, ExcursionsAndTheTimeAboveTheLimit) {
    struct Case {
        const char* name;
        QList<std::pair<int, int>> readings;
        qint64 failed;
        int excursions;
        qint64 aboveMs;
    };
    // An excursion's time runs from its first failing reading to the reading that ends it, or to
    // the last reading. "One excursion still going" fails at 0.5, 1.0 and 1.5 s, giving 1000 ms.
    // In the last case, 20000 ends the first excursion at 0.5 s, and the second starts on the
    // final reading, adding 0.
    const Case cases[] = {
        {"8.99, 9.01, 9.00 mA, OL and 0.5 A",
         {{899, 0x22}, {901, 0x22}, {900, 0x22}, {10000, 0x22}, {5, 0x11}},
         3,
         2,
         500 + 500},
        {"all pass", {{100, 0x22}, {200, 0x22}}, 0, 0, 0},
        {"one excursion still going",
         {{100, 0x22}, {901, 0x22}, {950, 0x22}, {999, 0x22}},
         3,
         1,
         1000},
        {"a reading without a verdict ends an excursion",
         {{901, 0x22}, {20000, 0x22}, {901, 0x22}},
         2,
         2,
         500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunSummary summary = summaryOf(c.readings, parseReadingLimit("rcd30"));
        EXPECT_EQ(summary.readings(), c.readings.size());
        EXPECT_EQ(summary.failed(), c.failed);
        EXPECT_EQ(summary.excursions(), c.excursions);
        EXPECT_EQ(summary.timeAboveMs(), c.aboveMs);
    }
}

// Leakage is judged by its size: the smallest and the largest by magnitude, each as the
// meter showed it, and the mean magnitude.
TEST(RunSummary, TheSmallestAndLargestWithTheirTimesAndTheMean) {
    // 1.00 mA, -2.00 mA DC, OL (no current), 3.00 mA, no unit (no current), -0.50 mA DC.
    const RunSummary summary = summaryOf(
        {{100, 0x22}, {200, 0x6A}, {10000, 0x22}, {300, 0x22}, {400, 0x02}, {50, 0x6A}}, {});
    EXPECT_EQ(summary.readings(), 6);
    // ASSERT rather than EXPECT, so the dereferences below never run on an empty optional.
    ASSERT_TRUE(summary.minimum() && summary.maximum() && summary.meanAmperes());
    // Chosen by magnitude with the sign ignored: -0.50 mA is 0.0005 A, below 1.00 mA. OL and the
    // reading without a unit have no current and are skipped.
    EXPECT_EQ(summary.minimum()->shown, "-0.50 mA DC");
    EXPECT_EQ(summary.minimum()->time, kStart.addMSecs(2500));
    EXPECT_EQ(summary.maximum()->shown, "3.00 mA AC");
    EXPECT_EQ(summary.maximum()->time, kStart.addMSecs(1500));
    // The mean counts only the four readings that have a current, not all six: 0.0065 / 4 =
    // 0.001625 A, printed as "1.625 mA".
    EXPECT_DOUBLE_EQ(*summary.meanAmperes(), (0.001 + 0.002 + 0.003 + 0.0005) / 4);
    const QString text = summary.text();
    EXPECT_TRUE(text.startsWith("6 readings, min -0.50 mA DC at 2026-12-13 14:03:07, max 3.00 mA "
                                "AC at 2026-12-13 14:03:06, mean 1.625 mA"))
        << text.toStdString();

    // -12.00 mA DC is the largest leakage of these two, however it is signed.
    const QString mixed = summaryOf({{1200, 0x6A}, {500, 0x22}}, {}).text();
    // The second reading is 0.5 s after the first, but the text shows whole seconds, so both times
    // print alike.
    EXPECT_TRUE(mixed.startsWith("2 readings, min 5.00 mA AC at 2026-12-13 14:03:05, max -12.00 "
                                 "mA DC at 2026-12-13 14:03:05, mean 8.500 mA"))
        << mixed.toStdString();
    EXPECT_FALSE(text.contains("limit"));

    const QString limited = summaryOf({{901, 0x22}, {100, 0x22}}, parseReadingLimit("9mA")).text();
    // 9.01 mA fails the 9 mA limit and the next reading, which passes, ends that excursion at 0.5
    // s.
    EXPECT_TRUE(limited.endsWith("; limit 9 mA: 1 failed, 1 excursion, 0.5 s above; 0 events"))
        << limited.toStdString();
    // With no readings there is no minimum, maximum or mean, so the text is only the count.
    EXPECT_EQ(RunSummary().text(), "0 readings");
}

} // namespace
