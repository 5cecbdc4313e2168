/*
 * Tests the option parsers and text helpers behind the plot: time options, plot sizes, and the
 * wording of currents, durations, time-axis ticks and a range summary. Most tests run a table of
 * cases, and SCOPED_TRACE names the failing case. A time option is checked in two steps:
 * `parseTimeOption` reads the text with no zone, then `resolveTimeOption` places it on a given
 * first day and zone as milliseconds since the epoch. Resolution may give no value when the local
 * time does not exist.
 */
#include "viewer/plot_options.h"
#include "viewer/plot_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A fixed offset of 3600 seconds east of UTC, with no daylight saving, so results do not depend on
// the machine's own zone.
const QTimeZone kOneHourEast(3600);
// Stands for the log's first day, onto which a bare time of day falls.
const QDate kFirstDay(2026, 12, 13);

// Gives expected values in the same terms `resolveTimeOption` returns; for example, 14:03 in
// `kOneHourEast` is 13:03 UTC.
qint64 msAt(const QDate& date, const QTime& time, const QTimeZone& zone) {
    return QDateTime(date, time, zone).toMSecsSinceEpoch();
}

TEST(TimeOption, NamesAnInstantOnTheLogsClock) {
    struct Case {
        const char* text;
        qint64 ms;
    };
    // A date alone means its midnight in the log's zone, and a space may stand for the T between
    // date and time.
    const Case cases[] = {
        {"2026-12-13T14:03", msAt(kFirstDay, QTime(14, 3), kOneHourEast)},
        {"2026-12-13T14:03:05", msAt(kFirstDay, QTime(14, 3, 5), kOneHourEast)},
        {"2026-12-13 14:03:05.250", msAt(kFirstDay, QTime(14, 3, 5, 250), kOneHourEast)},
        {"2026-12-14", msAt(QDate(2026, 12, 14), QTime(0, 0), kOneHourEast)},
        // A time of day alone falls on the log's first day.
        {"14:03", msAt(kFirstDay, QTime(14, 3), kOneHourEast)},
        {"9:30:15", msAt(kFirstDay, QTime(9, 30, 15), kOneHourEast)},
        {"23:59:59.5", msAt(kFirstDay, QTime(23, 59, 59, 500), kOneHourEast)},
        // An offset names the instant whatever the log's zone.
        {"2026-12-13T14:03Z", msAt(kFirstDay, QTime(14, 3), QTimeZone(0))},
        {"2026-12-13T14:03:00+05:30", msAt(kFirstDay, QTime(14, 3), QTimeZone(19800))},
        {"2026-12-13T14:03:00-0800", msAt(kFirstDay, QTime(14, 3), QTimeZone(-28800))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every text here must parse; the zone and first day only come in at resolution.
        const std::optional<TimeOption> option = parseTimeOption(QString::fromLatin1(c.text));
        ASSERT_TRUE(option);
        EXPECT_EQ(resolveTimeOption(*option, kFirstDay, kOneHourEast), c.ms);
    }
}

TEST(TimeOption, RefusesWhatIsNotATime) {
    // Refused: an hour without minutes, a one-digit minute, out-of-range fields, a dangling T, an
    // offset of 25 hours, an offset on a bare time, four fraction digits, and a slashed date.
    for (const char* text : {"", "now", "14", "14:3", "25:00", "14:60", "2026-13-01T10:00",
                             "2026-02-30", "2026-12-13T", "2026-12-13T14:03+25:00", "14:03+01:00",
                             "2026-12-13T14:03:05.2500", "12/13/2026"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseTimeOption(QString::fromLatin1(text)));
    }
}

// On 2026-03-29 Berlin's clocks go from 02:00 CET straight to 03:00 CEST: the hour between
// names no instant, unless the time names its offset.
TEST(TimeOption, TakesLocalTimesInAZoneWithDaylightSaving) {
    // Needs the system's zone database; the ASSERT stops the test where Berlin is unknown.
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const QDate spring(2026, 3, 29);
    const QTimeZone utc(0);
    struct Case {
        const char* text;
        std::optional<qint64> ms;
    };
    // Expectations are in UTC: before the jump Berlin is UTC+1, so 01:30 is 00:30 UTC; after it,
    // UTC+2, so 03:00 is 01:00 UTC.
    const Case cases[] = {
        {"01:30", msAt(spring, QTime(0, 30), utc)},
        {"01:59:59.999", msAt(spring, QTime(0, 59, 59, 999), utc)},
        {"02:00", std::nullopt},
        {"02:10", std::nullopt},
        {"02:59:59.999", std::nullopt},
        {"03:00", msAt(spring, QTime(1, 0), utc)},
        {"03:30", msAt(spring, QTime(1, 30), utc)},
        {"2026-03-29T02:30", std::nullopt},
        {"2026-03-29T02:30+01:00", msAt(spring, QTime(1, 30), utc)},
        // The day before has its 02:30.
        {"2026-03-28T02:30", msAt(spring.addDays(-1), QTime(1, 30), utc)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<TimeOption> option = parseTimeOption(QString::fromLatin1(c.text));
        // Even the skipped hour parses; only resolution against the zone finds that it names no
        // instant.
        ASSERT_TRUE(option);
        EXPECT_EQ(resolveTimeOption(*option, spring, berlin), c.ms);
    }
}

TEST(PlotSize, ReadsWidthByHeight) {
    struct Case {
        const char* text;
        std::optional<QSize> size;
    };
    // Each side must be a plain decimal from 100 to 10000, joined by x in either case.
    const Case cases[] = {
        {"1600x900", QSize(1600, 900)},
        {"100X100", QSize(100, 100)},
        {"10000x10000", QSize(10000, 10000)},
        {"99x500", std::nullopt},
        {"500x10001", std::nullopt},
        {"1600", std::nullopt},
        {"1600x", std::nullopt},
        {"-1600x900", std::nullopt},
        {"1600*900", std::nullopt},
        {"1e3x900", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsePlotSize(QString::fromLatin1(c.text)), c.size);
    }
}

TEST(PlotText, WritesCurrentsWithFourDigitsInTheUnitThatSuits) {
    struct Case {
        double amperes;
        const char* text;
    };
    // Four significant digits: 0.0005 A is 0.500 mA, and 0.99996 A is shown as 1.000 A rather than
    // in milliamperes. NaN is written as a dash.
    const Case cases[] = {
        {0.01234, "12.34 mA"}, {0.0005, "0.500 mA"}, {-0.0035, "-3.500 mA"},
        {0.1234, "123.4 mA"},  {0.99996, "1.000 A"}, {1.234, "1.234 A"},
        {12.5, "12.50 A"},     {0, "0.000 mA"},      {std::nan(""), "—"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amperes);
        EXPECT_EQ(currentText(c.amperes), QString::fromUtf8(c.text));
    }
    // The unit is chosen from both ends of the range by magnitude: -0.2 to 0.9 stays in mA, while
    // -1.5 to 0 goes to amperes, 1 per ampere.
    EXPECT_EQ(currentUnitFor(-0.2, 0.9).name, QStringLiteral("mA"));
    EXPECT_EQ(currentUnitFor(0, 1.2).name, QStringLiteral("A"));
    EXPECT_EQ(currentUnitFor(-1.5, 0).perAmpere, 1);
}

TEST(PlotText, WritesDurations) {
    struct Case {
        qint64 ms;
        const char* text;
    };
    // Below a second in ms, then seconds with a decimal below ten, then minutes and seconds, then
    // hours and minutes; hours do not roll over into days, as 25 h shows.
    const Case cases[] = {{0, "0 ms"},
                          {850, "850 ms"},
                          {3500, "3.5 s"},
                          {42'000, "42 s"},
                          {725'000, "12 min 5 s"},
                          {7'380'000, "2 h 3 min"},
                          {90'000'000, "25 h 0 min"}};
    for (const Case& c : cases)
        EXPECT_EQ(durationText(c.ms), QString::fromLatin1(c.text));
}

// The time axis steps by whole units of what its labels show, so that no two ticks get one
// label: seconds under a minute, then minutes, and with the date beyond half a day.
TEST(PlotText, StepsTheTimeAxisByWholeUnitsOfItsLabels) {
    // Spans and steps are in seconds; year-long steps count whole multiples of 365.25 days.
    constexpr double kDay = 86400;
    struct Case {
        double span;
        bool offsetChanges;
        double step;
        const char* format;
    };
    const Case cases[] = {
        {2, false, 1, "HH:mm:ss"},
        {12, false, 2, "HH:mm:ss"},
        {200, false, 30, "HH:mm:ss"},
        {400, false, 60, "HH:mm"},
        {3 * 3600, false, 1800, "HH:mm"},
        {13 * 3600, false, 3 * 3600, "MM-dd\nHH:mm"},
        {3 * kDay, false, 12 * 3600, "MM-dd\nHH:mm"},
        {400 * kDay, false, 91 * kDay, "yyyy-MM-dd"},
        {20 * 365.25 * kDay, false, 4 * 365.25 * kDay, "yyyy-MM-dd"},
        // The night daylight saving ends shows 02:30 twice, once in each offset.
        {2 * 3600, true, 1800, "HH:mm t"},
        {40, true, 10, "HH:mm:ss t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.span << " s");
        // The step is compared in seconds, and the format is the pattern its tick labels use.
        const TimeTicks ticks = timeTicksFor(c.span, 5, c.offsetChanges);
        EXPECT_DOUBLE_EQ(ticks.stepSeconds, c.step);
        EXPECT_EQ(ticks.format, QString::fromLatin1(c.format));
    }
}

TEST(PlotText, SumsUpARangeInOneLine) {
    const QTimeZone zone(3600);
    const qint64 from = msAt(kFirstDay, QTime(14, 0), zone);
    // 0.00098 A is written as 0.980 mA, and each time is shown in the given zone.
    RangeStatistics stats;
    stats.fromMs = from;
    stats.toMs = from + 3'600'000;
    stats.readings = 7200;
    stats.withValue = 7000;
    stats.minA = 0.00098;
    stats.minAtMs = from + 5000;
    stats.maxA = 0.025;
    stats.maxAtMs = from + 1'800'000;
    stats.meanA = 0.00102;
    EXPECT_EQ(rangeStatusText(stats, zone),
              QString::fromUtf8("2026-12-13 14:00:00 – 15:00:00 · 7200 readings · min 0.980 mA at "
                                "14:00:05 · max 25.00 mA at 14:30:00 · mean 1.020 mA"));
    // With a limit set, the summary ends with the excursion count and the time spent above the
    // limit.
    stats.hasLimit = true;
    stats.excursions = 1;
    stats.msAboveLimit = 500;
    EXPECT_TRUE(rangeStatusText(stats, zone)
                    .endsWith(QStringLiteral(" · 1 excursion, 500 ms above the limit")));
    // Over midnight, every time carries its date.
    stats.toMs = from + 86'400'000;
    EXPECT_TRUE(rangeStatusText(stats, zone)
                    .startsWith(QString::fromUtf8("2026-12-13 14:00:00 – 2026-12-14 14:00:00 ·")));
}

} // namespace
