#include "chart/chart_control.h"
#include "chart/trend.h"

#include "common/frames.h"
#include "common/printers.h"
#include "common/window_fixture.h"

namespace {

class TrendCurve : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        form->Form_Load();
    }

    void reading(int value, int flags) {
        form->frameReceiver.takeBytes(readingFrame(value, flags));
        form->ServiceProtocol();
    }
};

TEST_F(TrendCurve, EachReadingIsPlottedInAmperesWithItsTitle) {
    struct Case {
        int value;
        int flags;
        ChartSample sample;
        const char* title;
    };
    const Case cases[] = {
        {1234, 0x21, 0.1234, "I = 0.1234A            Y:(单位)A        X:0.5S"},
        {50, 0x10, 50, "I = 50A            Y:(单位)A        X:0.5S"},
        {1234, 0x52, 12.34, "I = 12.34A            Y:(单位)A        X:0.5S"},
        {1234, 0x5A, -12.34, "I = -12.34A            Y:(单位)A        X:0.5S"},
        {1234, 0x23, 0.001234, "I = 0.001234A            Y:(单位)A        X:0.5S"},
        {10000, 0x22, std::nullopt, "I = OL            Y:(单位)A        X:0.5S"},
        {12000, 0x22, std::nullopt, "I = ---            Y:(单位)A        X:0.5S"},
        {1234, 0x30, std::nullopt, "I = ---            Y:(单位)A        X:0.5S"},
        {1234, 0x00, std::nullopt, "I = ---            Y:(单位)A        X:0.5S"},
    };
    form->Command2_Click();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        reading(c.value, c.flags);
        EXPECT_EQ(form->state.chartPoints[0], c.sample);
        EXPECT_EQ(form->MSChart1->titleText(), QString::fromUtf8(c.title));
        // The chart holds a whole copy of the samples.
        EXPECT_EQ(form->MSChart1->chartData(), form->state.chartPoints.elements());
    }
}

TEST_F(TrendCurve, SamplesShiftOnAndTheOldestDropsOut) {
    form->Command2_Click();
    EXPECT_FALSE(form->state.chartPoints[20].has_value());
    for (int k = 1; k <= 55; ++k)
        reading(k, 0x10);
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(form->state.chartPoints[i], ChartSample(55 - i)) << i;
    EXPECT_EQ(form->MSChart1->chartData(), form->state.chartPoints.elements());
}

TEST_F(TrendCurve, ACurveClickAfterThirtySamplesKeepsTheOlderOnes) {
    form->Command2_Click();
    for (int k = 1; k <= 30; ++k)
        reading(k, 0x10);
    form->Command2_Click();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(form->state.chartPoints[i], ChartSample(0.0)) << i;
    // Samples 21..30 counted from the newest are samples 10..1.
    for (int i = 20; i < 30; ++i)
        EXPECT_EQ(form->state.chartPoints[i], ChartSample(30 - i)) << i;
    // The zeros of the first set-up have moved on; the element past them never held one.
    EXPECT_EQ(form->state.chartPoints[30], ChartSample(0.0));
    EXPECT_EQ(form->state.chartPoints[49], ChartSample(0.0));
    EXPECT_EQ(form->state.chartPoints[50], std::nullopt);
    EXPECT_EQ(form->MSChart1->titleText(), kTrendSetupTitle);

    reading(99, 0x10);
    EXPECT_EQ(form->state.chartPoints[0], ChartSample(99));
    EXPECT_EQ(form->state.chartPoints[21], ChartSample(10));
    EXPECT_EQ(form->state.chartPoints[31], ChartSample(0.0));
    EXPECT_EQ(form->state.chartPoints[50], ChartSample(0.0));
}

TEST_F(TrendCurve, ReadingsOutsideTheCurveViewAreNotPlotted) {
    const auto before = form->state.chartPoints.elements();
    reading(1234, 0x22); // Current view, right after start-up
    form->Command3_Click();
    reading(1234, 0x22);
    form->Command2_Click();
    form->Command1_Click();
    reading(1234, 0x22);
    EXPECT_EQ(form->state.chartPoints.elements(), before);
}

} // namespace
