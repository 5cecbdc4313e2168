#include "meter/reading_text.h"
#include "ui/trend.h"

#include <QLocale>

#include "common/printers.h"

#include <gtest/gtest.h>

namespace {

TEST(Trend, SampleAndTitle) {
    struct Case {
        int value;
        int flags;
        TrendSample sample;
        const char* shown; // what the title names after "I = "
    };
    const Case cases[] = {
        {1234, 0x21, 0.1234, "0.1234A"},
        {50, 0x10, 50, "50A"},
        {1234, 0x22, 0.01234, "0.01234A"},
        {9999, 0x22, 0.09999, "0.09999A"},
        {5, 0x12, 0.05, "0.05A"},
        {1, 0x22, 0.00001, "0.00001A"},
        {7, 0x11, 0.7, "0.7A"},
        {1500, 0x11, 150, "150A"},
        // Flag bits outside the range code and the sign do not change the sample.
        {1234, 0x52, 12.34, "12.34A"},
        {1234, 0xD2, 12.34, "12.34A"},
        // The sign bit makes the current negative.
        {1234, 0x5A, -12.34, "-12.34A"},
        {1234, 0x1B, -1.234, "-1.234A"},
        // Three decimals: value / 1000 in the unit.
        {1234, 0x13, 1.234, "1.234A"},
        {1234, 0x23, 0.001234, "0.001234A"},
        {0, 0x22, 0, "0A"},
        // An overload carries no current.
        {10000, 0x22, std::nullopt, "OL"},
        {10000, 0x5A, std::nullopt, "OL"},
        // Above 10000 there is no valid reading, and without a unit no current.
        {10001, 0x22, std::nullopt, "---"},
        {65535, 0x10, std::nullopt, "---"},
        {1234, 0x02, std::nullopt, "---"},
        {1234, 0x32, std::nullopt, "---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " flags 0x" << std::hex << c.flags);
        const TrendSample sample = trendSample(Reading::fromMeter(c.value, c.flags, {}));
        ASSERT_EQ(sample.has_value(), c.sample.has_value());
        if (sample) {
            EXPECT_DOUBLE_EQ(*sample, *c.sample);
        }
        EXPECT_EQ(trendTitle(Reading::fromMeter(c.value, c.flags, {})),
                  QStringLiteral("I = ") + QLatin1String(c.shown) +
                      QStringLiteral("            Y:(单位)A        X:0.5S"));
    }
}

TEST(Trend, PlainDecimalText) {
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
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(plainDecimal(1234.5), "1234.5");
    QLocale::setDefault(before);
}

TEST(Trend, SamplesShiftInNewestFirstAndGapsStayGaps) {
    TrendPoints points;
    for (int i = 0; i < 20; ++i)
        points[i] = 0.0;
    shiftTrendSample(points, 1.5);
    EXPECT_EQ(points[0], 1.5);
    EXPECT_EQ(points[1], 0.0);
    // An element with no value moves on with no value.
    EXPECT_EQ(points[20], 0.0);
    EXPECT_EQ(points[21], std::nullopt);
    EXPECT_EQ(points[50], std::nullopt);

    // A reading with no current stays a gap all along the curve.
    shiftTrendSample(points, std::nullopt);
    for (int k = 1; k <= 49; ++k) {
        shiftTrendSample(points, k);
        ASSERT_EQ(points[k], std::nullopt) << k;
    }
    shiftTrendSample(points, 50);
    EXPECT_EQ(points[50], std::nullopt);
    for (int k = 51; k <= 60; ++k)
        shiftTrendSample(points, k);
    // After 51 more samples nothing from before them is left; the newest is first.
    for (int i = 0; i < kTrendPoints; ++i)
        EXPECT_EQ(points[i], double(60 - i)) << i;
}

} // namespace
