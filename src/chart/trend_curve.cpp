/*
 * Shows the trend chart. Command2_Click sets the chart up and draws it. AddTrendSample shifts each
 * new sample into the shared state.chartPoints, retitles the chart from the value and the reading
 * flags, and hands the points to the chart again.
 */
#include "chart/chart_control.h"
#include "chart/trend.h"
#include "ui/form1.h"

#include <QPushButton>

namespace {

// Samples reset to 0 each time the curve is set up; the older ones stay.
constexpr int kSetupZeroes = 20;

} // namespace

void Form1::Command2_Click() {
    Command4->setEnabled(false);
    Command5->setEnabled(false);
    Command6->setEnabled(false);
    HidePanels();
    state.pollHold = true;
    // The zeroing runs only while chartReady is still false, so a later click keeps the samples
    // already gathered.
    if (!state.chartReady) {
        state.chartReady = true;
        for (int i = 0; i < kSetupZeroes; ++i)
            state.chartPoints[i] = 0.0;
    }
    MSChart1->setVisible(true);
    MSChart1->setGeometryTwips(120, 240, 9375, 8295);
    MSChart1->setChartType(ChartControl::kLineChart);
    MSChart1->setChartData(state.chartPoints.elements());
    MSChart1->clearColumnLabels();
    MSChart1->setTitleText(kTrendSetupTitle);
}

void Form1::AddTrendSample(double value) {
    shiftTrendSample(state.chartPoints, trendSample(value, state.readingFlags));
    MSChart1->setTitleText(trendTitle(value, state.readingFlags));
    MSChart1->setChartData(state.chartPoints.elements());
    MSChart1->clearColumnLabels();
}
