#include "ui/trend_chart.h"

#include "common/printers.h"

#include <QChart>
#include <QChartView>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

// A raw reading as the meter sends it: value and flags.
using RawReading = std::pair<int, int>;

TEST(TrendChart, TheValueAxisFitsTheSamples) {
    struct Case {
        const char* name;
        bool setUp; // the newest samples set to zero first, as the Curve view does
        std::vector<RawReading> readings; // oldest first
        std::vector<TrendSample> samples; // newest first; the rest hold no value
    };
    const Case cases[] = {
        {"no values", false, {{10000, 0x22}, {12000, 0x10}}, {}},
        {"zeros", false, {{10000, 0x22}, {0, 0x22}, {0, 0x10}, {0, 0x63}}, {0.0, 0.0, 0.0}},
        {"one small current", false, {{562, 0x22}, {562, 0x22}}, {0.00562, 0.00562}},
        {"leakage and the zeros of the set-up",
         true,
         {{570, 0x22}, {560, 0x22}},
         {0.0056, 0.0057, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
          0.0,    0.0,    0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
        {"amperes", false, {{5, 0x11}, {50, 0x10}, {1234, 0x12}}, {12.34, 50.0, 0.5}},
        {"negative only", false, {{25, 0x19}, {3, 0x18}}, {-3.0, -2.5}},
        {"both signs", false, {{7, 0x11}, {2, 0x19}}, {-0.2, 0.7}},
        {"largest current", false, {{9999, 0x10}}, {9999.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrendChart chart;
        if (c.setUp)
            chart.resetNewest();
        for (const auto& [value, flags] : c.readings)
            chart.addReading(Reading::fromMeter(value, flags));

        // The chart keeps the samples the readings give, in amperes, newest first.
        for (int i = 0; i < kTrendPoints; ++i) {
            const TrendSample held = chart.samples()[std::size_t(i)];
            const TrendSample expected =
                i < int(c.samples.size()) ? c.samples[std::size_t(i)] : std::nullopt;
            ASSERT_EQ(held.has_value(), expected.has_value()) << i;
            if (held) {
                EXPECT_DOUBLE_EQ(*held, *expected) << i;
            }
        }

        const auto [low, high] = chart.valueAxisRange();
        ASSERT_TRUE(std::isfinite(low) && std::isfinite(high));
        EXPECT_LT(low, high);
        double least = 0, most = 0;
        bool any = false;
        for (const TrendSample& sample : chart.samples()) {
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
}

// The title names the newest reading, and the chart shows it with its runs of spaces kept.
TEST(TrendChart, TheTitleIsShownAsItIsWritten) {
    struct Case {
        const char* name;
        std::function<void(TrendChart&)> act;
        const char* title;
    };
    const Case cases[] = {
        {"set up", [](TrendChart& chart) { chart.showSetUpTitle(); },
         "I = 0.00mA            Y:mA        X:0.5S"},
        {"a reading", [](TrendChart& chart) { chart.addReading(Reading::fromMeter(1234, 0x21)); },
         "I = 0.1234A            Y:(单位)A        X:0.5S"},
        {"an overload",
         [](TrendChart& chart) { chart.addReading(Reading::fromMeter(10000, 0x22)); },
         "I = OL            Y:(单位)A        X:0.5S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrendChart chart;
        c.act(chart);
        const QString title = QString::fromUtf8(c.title);
        EXPECT_EQ(chart.titleText(), title);

        const auto* view = chart.findChild<QChartView*>();
        ASSERT_NE(view, nullptr);
        QTextDocument shown;
        shown.setHtml(view->chart()->title());
        EXPECT_EQ(shown.toPlainText().replace(QChar::Nbsp, u' '), title);
    }
}

} // namespace
