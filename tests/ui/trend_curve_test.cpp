/*
 * Drives a loaded main window with reading frames and checks the trend curve it keeps: the held
 * samples, the chart title, and the points the chart actually draws. Each reading goes in as a
 * meter frame through deliver(). drawn() rebuilds a sample array from the chart's drawn lines, so
 * comparing it with samples() catches both a missing point and an extra one. The tests cover
 * newest-first shifting, what a second Curve click does to samples already held, and that readings
 * are plotted only while the Curve view is up.
 */
#include "ui/trend.h"
#include "ui/trend_chart.h"

#include "common/frames.h"
#include "common/printers.h"
#include "common/window_fixture.h"

namespace {

// Each test starts from a window that has already been loaded, so the Curve view can be shown at
// once.
class TrendCurve : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        load();
    }

    // Wraps value and flags into a reading frame and delivers it to the window, the way a meter
    // answer arrives.
    void reading(int value, int flags) { deliver(readingFrame(value, flags)); }

    const TrendPoints& samples() const { return window->trendChart().samples(); }

    // The points the chart draws, read back from its lines: element i holds the value
    // drawn at i, or nothing where no line or point is drawn.
    TrendPoints drawn() const {
        // Every element starts empty, so an index that no drawn line reaches compares as no value
        // against samples().
        TrendPoints points{};
        for (const QList<QPointF>& line : window->trendChart().drawnLines()) {
            for (const QPointF& point : line) {
                const double x = point.x();
                const int i = int(x);
                // A point must sit on a whole index inside the axis and appear only once. A
                // fractional, negative or too large x, or a second point on an index already
                // filled, fails the test instead of overwriting a value.
                if (i != x || i < 0 || i >= kTrendPoints || points[std::size_t(i)]) {
                    ADD_FAILURE() << "a point drawn at " << x << " twice or off the axis";
                    continue;
                }
                points[std::size_t(i)] = point.y();
            }
        }
        return points;
    }
};

TEST_F(TrendCurve, EachReadingIsPlottedInAmperesWithItsTitle) {
    struct Case {
        int value;
        int flags;
        TrendSample sample;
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
    // Readings are plotted only while the Curve view is up, so it is shown before any frame
    // arrives.
    window->showCurve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        reading(c.value, c.flags);
        // Each reading enters at element 0; the earlier cases have shifted on by then.
        EXPECT_EQ(samples()[0], c.sample);
        EXPECT_EQ(window->trendChart().titleText(), QString::fromUtf8(c.title));
        // The chart draws every sample it holds, and no point where a sample holds none.
        EXPECT_EQ(drawn(), samples());
    }
}

TEST_F(TrendCurve, SamplesShiftOnAndTheOldestDropsOut) {
    window->showCurve();
    // Element 20 is still empty after the first Curve click, so the loop below shows how far the
    // readings push filled elements.
    EXPECT_FALSE(samples()[20].has_value());
    for (int k = 1; k <= 55; ++k)
        reading(k, 0x10);
    // After readings 1..55, element i holds reading 55 - i: 55 at 0 and 5 at 50, so the first four
    // readings have dropped out.
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(samples()[std::size_t(i)], TrendSample(55 - i)) << i;
    EXPECT_EQ(drawn(), samples());
}

TEST_F(TrendCurve, ACurveClickAfterThirtySamplesKeepsTheOlderOnes) {
    window->showCurve();
    for (int k = 1; k <= 30; ++k)
        reading(k, 0x10);
    // A second click overwrites the 20 newest elements with zeros instead of shifting. Readings
    // 30..11 are lost, readings 10..1 stay in elements 20..29, and the first click's zeros, pushed
    // on by 30 readings, fill 30..49.
    window->showCurve();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(samples()[std::size_t(i)], TrendSample(0.0)) << i;
    // Samples 21..30 counted from the newest are samples 10..1.
    for (int i = 20; i < 30; ++i)
        EXPECT_EQ(samples()[std::size_t(i)], TrendSample(30 - i)) << i;
    // The zeros of the first set-up have moved on; the element past them never held one.
    EXPECT_EQ(samples()[30], TrendSample(0.0));
    EXPECT_EQ(samples()[49], TrendSample(0.0));
    EXPECT_EQ(samples()[50], std::nullopt);
    EXPECT_EQ(window->trendChart().titleText(), kTrendSetupTitle);
    EXPECT_EQ(drawn(), samples());

    // The next reading shifts everything by one: 99 enters at 0, reading 10 moves from 20 to 21,
    // and element 50 takes the zero that was in 49.
    reading(99, 0x10);
    EXPECT_EQ(samples()[0], TrendSample(99));
    EXPECT_EQ(samples()[21], TrendSample(10));
    EXPECT_EQ(samples()[31], TrendSample(0.0));
    EXPECT_EQ(samples()[50], TrendSample(0.0));
}

TEST_F(TrendCurve, ReadingsOutsideTheCurveViewAreNotPlotted) {
    // Taken right after load. None of the three readings below may change it: one arrives in
    // Current, one in History, and one in Current again after a brief Curve click.
    const TrendPoints before = samples();
    reading(1234, 0x22); // Current view, right after start-up
    window->showHistory();
    reading(1234, 0x22);
    window->showCurve();
    window->showCurrent();
    reading(1234, 0x22);
    EXPECT_EQ(samples(), before);
}

} // namespace
