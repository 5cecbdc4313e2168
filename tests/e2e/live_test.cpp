#include "ui/segment_display.h"
#include "ui/trend_chart.h"

#include "common/frames.h"
#include "common/meter_fixture.h"
#include "common/printers.h"

#include <QTimer>

namespace {

const QByteArray kReadingRequest = QByteArray::fromHex("aaf303000000000d");

// The ticks at which the meter received each request, with the request.
struct Timeline {
    QList<int> ticks;
    QList<QByteArray> frames;
};

class LiveMeter : public MeterTest {
protected:
    // Digits shown at the four positions, read back from the segments.
    QString shownDigits() const {
        QString shown;
        for (int p = 0; p < 4; ++p) {
            int bits = 0;
            int bit = 1;
            for (quint8 segment :
                 {kSegmentA, kSegmentB, kSegmentC, kSegmentD, kSegmentE, kSegmentF, kSegmentG}) {
                if (window->display().litSegments(p) & segment)
                    bits |= bit;
                bit <<= 1;
            }
            // Segments a..g as bits 0..6.
            static const std::pair<int, char> glyphs[] = {
                {0, ' '},         {0b0111111, '0'}, {0b0000110, '1'}, {0b1011011, '2'},
                {0b1001111, '3'}, {0b1100110, '4'}, {0b1101101, '5'}, {0b1111101, '6'},
                {0b0000111, '7'}, {0b1111111, '8'}, {0b1101111, '9'}, {0b0111000, 'L'},
            };
            char glyph = '?';
            for (const auto& [pattern, character] : glyphs) {
                if (pattern == bits)
                    glyph = character;
            }
            shown += QLatin1Char(glyph);
        }
        return shown;
    }
};

TEST_F(LiveMeter, LinksUpAndShowsTheMetersReading) {
    meter.setReading(1234, 0x62); // 12.34 mA DC
    run();
    ASSERT_TRUE(waitUntil([&] { return linked(); }, 10000));
    EXPECT_EQ(meter.requests().constFirst().frame.toHex(), "aaf003010101010d"); // probe port 1
    ASSERT_TRUE(waitUntil([&] { return shownDigits() == "1234"; }, 10000))
        << shownDigits().toStdString();
    EXPECT_EQ(window->display().litPoint(), 1);
    EXPECT_EQ(window->display().modeText(), "DC");
    EXPECT_EQ(window->display().unitText(), "mA");

    meter.setReading(10000, 0x22);
    EXPECT_TRUE(waitUntil([&] { return shownDigits() == " 0L "; }, 10000));
    meter.setReading(57, 0x19);
    EXPECT_TRUE(waitUntil([&] { return shownDigits() == "  57"; }, 10000));
    EXPECT_TRUE(window->display().minusShown());
    EXPECT_EQ(window->display().unitText(), "A");
}

TEST_F(LiveMeter, RequestsArePacedInTicks) {
    meter.setLineRatePacing(false);
    load();
    Timeline timeline;
    int tickCount = 0;
    QObject::connect(&meter, &MeterSim::requestReceived, &meter, [&](const QByteArray& frame) {
        timeline.ticks.append(tickCount);
        timeline.frames.append(frame);
    });
    for (tickCount = 1; tickCount <= 420; ++tickCount)
        tick();

    ASSERT_GE(timeline.frames.size(), 1);
    EXPECT_EQ(timeline.ticks[0], 20);
    EXPECT_EQ(timeline.frames[0].toHex(), "aaf003010101010d");
    ASSERT_TRUE(link().isLinkUp());

    // After each period step (every 51 ticks), the first request slot (every 4th tick)
    // carries a link check echoing the meter's tag, and the next one the reading request.
    QList<int> expectedChecks;
    for (int period = 51; period <= 420 - 4; period += 51)
        expectedChecks.append((period + 3) / 4 * 4);
    QList<int> checks;
    QList<int> readings;
    for (qsizetype i = 1; i < timeline.frames.size(); ++i) {
        if (timeline.frames[i] == linkCheckBytes(meter.tag()))
            checks.append(timeline.ticks[i]);
        else if (timeline.frames[i] == kReadingRequest)
            readings.append(timeline.ticks[i]);
        else
            ADD_FAILURE() << "unexpected request " << timeline.frames[i].toHex().toStdString();
    }
    EXPECT_EQ(checks, expectedChecks);
    ASSERT_EQ(readings.size(), checks.size());
    for (qsizetype i = 0; i < checks.size(); ++i)
        EXPECT_EQ(readings[i], checks[i] + 4);
    for (qsizetype i = 1; i < checks.size(); ++i)
        EXPECT_TRUE(checks[i] - checks[i - 1] == 48 || checks[i] - checks[i - 1] == 52);
}

TEST_F(LiveMeter, FindsTheMeterAgainAfterItVanishesAndComesBack) {
    meter.setReading(321, 0x22);
    run();
    ASSERT_TRUE(waitUntil([&] { return linked(); }, 10000));

    unplugMeter();
    ASSERT_TRUE(waitUntil([&] { return !link().isLinkUp(); }, 10000));
    EXPECT_EQ(window->linkStateText(), "No");
    EXPECT_FALSE(link().isPortOpen());

    startMeter(); // plugged back in, possibly on another device
    meter.setReading(456, 0x22);
    ASSERT_TRUE(waitUntil([&] { return linked(); }, 15000));
    EXPECT_TRUE(waitUntil([&] { return shownDigits() == " 456"; }, 10000));
}

TEST_F(LiveMeter, AMeterThatFallsSilentTakesTheLinkDown) {
    run();
    ASSERT_TRUE(waitUntil([&] { return linked(); }, 10000));
    meter.setSilent(true);
    ASSERT_TRUE(waitUntil([&] { return !link().isLinkUp(); }, 15000));
    EXPECT_EQ(window->linkStateText(), "No");
    // Three link checks went unanswered before the link was declared down.
    int checks = 0;
    for (const SimRequest& request : meter.requests())
        checks += request.frame == linkCheckBytes(meter.tag());
    EXPECT_GE(checks, 3);

    // The meter speaks again: probing finds it.
    meter.setSilent(false);
    EXPECT_TRUE(waitUntil([&] { return linked(); }, 15000));
}

TEST_F(LiveMeter, TheCurveFollowsTheMetersReadings) {
    meter.setReading(250, 0x21); // 25.0 mA
    run();
    ASSERT_TRUE(waitUntil([&] { return linked(); }, 10000));
    window->showCurve();
    ASSERT_TRUE(
        waitUntil([&] { return window->trendChart().samples()[0] == TrendSample(0.025); }, 10000));
    meter.setReading(1234, 0x12); // 12.34 A
    ASSERT_TRUE(
        waitUntil([&] { return window->trendChart().samples()[0] == TrendSample(12.34); }, 10000));
    EXPECT_EQ(window->trendChart().titleText(), "I = 12.34A            Y:(单位)A        X:0.5S");
    // The older samples moved on behind it.
    EXPECT_EQ(window->trendChart().samples()[1], TrendSample(0.025));
}

TEST_F(LiveMeter, EveryFrameOfABurstIsActedOnInOrder) {
    run();
    ASSERT_TRUE(waitUntil([&] { return linked(); }, 10000));
    window->showCurve(); // plot the readings
    LinkState quiet = link().state();
    quiet.pollHoldAge = 0;
    quiet.wantLinkCheck = false;
    quiet.wantReading = false;
    link().setStateForTest(quiet);

    QByteArray burst;
    for (int value = 1; value <= 200; ++value)
        burst += readingFrame(value, 0x10);
    meter.sendRaw(burst, false);
    ASSERT_TRUE(
        waitUntil([&] { return window->trendChart().samples()[0] == TrendSample(200); }, 15000));
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(window->trendChart().samples()[std::size_t(i)], TrendSample(200 - i)) << i;
    EXPECT_EQ(link().receiver().droppedFrames(), 0);
}

} // namespace
