/*
 * Tests the trend chart helpers. trendSample turns a raw value and a flag byte into the plotted
 * number. trendTitle and plainDecimal write a number without exponent and whatever the locale.
 * shiftTrendSample pushes a new sample in at index 0 and moves the rest up.
 */
#include "chart/trend.h"

#include <QLocale>

#include "common/printers.h"

#include <gtest/gtest.h>

namespace {

TEST(Trend, SampleAndTitle) {
    struct Case {
        double value;
        int flags;
        double sample;
        const char* shown;
    };
    // Read from the table: 0x12 and 0x52 give the same sample, so bit 0x40 does not change it;
    // flag bytes with no divisor plot as 0.
    const Case cases[] = {
        {1234, 0x21, 0.1234, "0.1234"},
        {50, 0x10, 50, "50"},
        {1234, 0x22, 0.01234, "0.01234"},
        {65535, 0x22, 0.65535, "0.65535"},
        {65535, 0x10, 65535, "65535"},
        {5, 0x12, 0.05, "0.05"},
        {1, 0x22, 0.00001, "0.00001"},
        {7, 0x11, 0.7, "0.7"},
        {1500, 0x11, 150, "150"},
        // Flag bits outside the range code do not change the sample.
        {1234, 0x52, 12.34, "12.34"},
        {1234, 0xDA, 12.34, "12.34"},
        // No divisor: plotted as 0.
        {1234, 0x23, 0, "0"},
        {1234, 0x13, 0, "0"},
        {1234, 0x02, 0, "0"},
        {1234, 0x32, 0, "0"},
        {0, 0x22, 0, "0"},
    };
    for (const Case& c : cases) {
        // The flags are traced in hex, matching how the table writes them.
        SCOPED_TRACE(testing::Message() << c.value << " flags 0x" << std::hex << c.flags);
        const double sample = trendSample(c.value, c.flags);
        EXPECT_DOUBLE_EQ(sample, c.sample);
        // The title is "I = ", the same text plainDecimal gives, then a fixed tail.
        EXPECT_EQ(trendTitle(sample), QStringLiteral("I = ") + QLatin1String(c.shown) +
                                          QStringLiteral("A            Y:(单位)A        X:0.5S"));
    }
}

TEST(Trend, PlainDecimalText) {
    // Results keep at most fifteen significant digits: 1/3 prints fifteen 3s, 123456789012345678
    // rounds to …346000, and 0.1+0.2 loses its binary tail to print 0.3.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {1, "1"},
        {1234567, "1234567"},
        {0.5, "0.5"},
        {12.3, "12.3"},
        {0.000012, "0.000012"},
        {1e-9, "0.000000001"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456789012345678.0, "123456789012346000"},
        {0.1 + 0.2, "0.3"},
        {-2.5, "-2.5"},
    };
    for (const auto& [number, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(plainDecimal(number), QLatin1String(text));
    }
}

TEST(Trend, PlainDecimalIgnoresTheUsersLocale) {
    const QLocale before;
    // German uses a comma as decimal separator, so a locale-bound format would print "1234,5". The
    // default is put back afterwards, since EXPECT does not end the test.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(plainDecimal(1234.5), "1234.5");
    QLocale::setDefault(before);
}

TEST(Trend, SamplesShiftInNewestFirst) {
    TrendPoints points;
    // Only the first 20 elements get a value; the rest start empty.
    for (int i = 0; i < 20; ++i)
        points[i] = 0.0;
    shiftTrendSample(points, 1.5);
    EXPECT_EQ(points[0], 1.5);
    EXPECT_EQ(points[1], 0.0);
    // The element that held no value moves on as 0; every element now holds a number.
    EXPECT_EQ(points[21], 0.0);
    EXPECT_EQ(points[50], 0.0);

    // Sixty more samples, 1 to 60, go in; the last, 60, lands at index 0, so index i holds 60 − i.
    for (int k = 1; k <= 60; ++k)
        shiftTrendSample(points, k);
    // After 51 more samples nothing from before them is left; the newest is first.
    for (int i = 0; i < kTrendPoints; ++i)
        EXPECT_EQ(points[i], double(60 - i)) << i;
}

} // namespace
