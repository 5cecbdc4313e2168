#include "chart/chart_control.h"

#include "common/printers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ChartControl::Data dataOf(std::initializer_list<ChartSample> samples) {
    ChartControl::Data data{};
    std::size_t i = 0;
    for (const ChartSample& sample : samples)
        data[i++] = sample;
    return data;
}

TEST(ChartControl, TheValueAxisFitsTheData) {
    struct Case {
        const char* name;
        ChartControl::Data data;
    };
    const Case cases[] = {
        {"no values", dataOf({})},
        {"zeros", dataOf({0.0, 0.0, 0.0, std::nullopt})},
        {"one small current", dataOf({0.00562, 0.00562})},
        {"leakage and the zeros of the set-up", dataOf({0.0056, 0.0057, 0.0, 0.0})},
        {"amperes", dataOf({12.34, 50.0, 0.5})},
        {"negative only", dataOf({-3.0, -2.5})},
        {"both signs", dataOf({-0.2, 0.7})},
        {"largest reading", dataOf({65535.0})},
    };
    ChartControl chart;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chart.setChartData(c.data);
        const auto [low, high] = chart.valueAxisRange();
        ASSERT_TRUE(std::isfinite(low) && std::isfinite(high));
        EXPECT_LT(low, high);
        double least = 0, most = 0;
        bool any = false;
        for (const ChartSample& sample : c.data) {
            if (!sample)
                continue;
            least = any ? std::min(least, *sample) : *sample;
            most = any ? std::max(most, *sample) : *sample;
            any = true;
        }
        EXPECT_LE(low, least);
        EXPECT_GE(high, most);
        // A current of one sign shows no stretch of the other, and the data takes a fair
        // part of the axis.
        if (any && least >= 0) {
            EXPECT_GE(low, 0.0);
        }
        if (any && most < 0) {
            EXPECT_LE(high, 0.0);
        }
        if (any && most > least) {
            EXPECT_GT((most - least) / (high - low), 0.3);
        }
    }
    EXPECT_EQ(chart.chartData(), dataOf({65535.0}));
}

TEST(ChartControl, TheTitleIsKeptAsGiven) {
    ChartControl chart;
    const QString title = QStringLiteral("I = 0.1234A            Y:(单位)A        X:0.5S");
    chart.setTitleText(title);
    EXPECT_EQ(chart.titleText(), title);
}

} // namespace
