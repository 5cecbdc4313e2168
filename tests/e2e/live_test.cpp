#include "ui/segment_display.h"
#include "ui/trend_chart.h"

#include "common/frames.h"
#include "common/meter_fixture.h"
#include "common/printers.h"

#include <QTimer>

#include <chrono>

namespace {

using namespace std::chrono_literals;

const QByteArray kReadingRequest = QByteArray::fromHex("aaf303000000000d");

// The times on the test clock at which the meter received each request, in milliseconds since
// the link started, with the request.
struct Timeline {
    QList<int> times;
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

TEST_F(LiveMeter, RequestsArePacedInTime) {
    meter.setLineRatePacing(false);
    onTestClock();
    load();
    Timeline timeline;
    QObject::connect(&meter, &MeterSim::requestReceived, &meter, [&](const QByteArray& frame) {
        timeline.times.append(int(now().count()));
        timeline.frames.append(frame);
    });
    while (now() < 4200ms)
        step();

    ASSERT_GE(timeline.frames.size(), 1);
    EXPECT_EQ(timeline.times[0], 200);
    EXPECT_EQ(timeline.frames[0].toHex(), "aaf003010101010d");
    ASSERT_TRUE(linked());

    // After each period (every 510 ms), the first request slot (every 40 ms) carries a link
    // check echoing the meter's tag, and the next one the reading request.
    QList<int> expectedChecks;
    for (int period = 510; period <= 4200 - 40; period += 510)
        expectedChecks.append((period + 39) / 40 * 40);
    QList<int> checks;
    QList<int> readings;
    for (qsizetype i = 1; i < timeline.frames.size(); ++i) {
        if (timeline.frames[i] == linkCheckBytes(meter.tag()))
            checks.append(timeline.times[i]);
        else if (timeline.frames[i] == kReadingRequest)
            readings.append(timeline.times[i]);
        else
            ADD_FAILURE() << "unexpected request " << timeline.frames[i].toHex().toStdString();
    }
    EXPECT_EQ(checks, expectedChecks);
    ASSERT_EQ(readings.size(), checks.size());
    for (qsizetype i = 0; i < checks.size(); ++i)
        EXPECT_EQ(readings[i], checks[i] + 40);
    for (qsizetype i = 1; i < checks.size(); ++i)
        EXPECT_TRUE(checks[i] - checks[i - 1] == 480 || checks[i] - checks[i - 1] == 520);
}

TEST_F(LiveMeter, FindsTheMeterAgainAfterItVanishesAndComesBack) {
    meter.setReading(321, 0x22);
    run();
    ASSERT_TRUE(waitUntil([&] { return linked(); }, 10000));

    unplugMeter();
    ASSERT_TRUE(waitUntil([&] { return !linked(); }, 10000));
    EXPECT_FALSE(line->isOpen());

    startMeter(); // plugged back in, possibly on another device
    meter.setReading(456, 0x22);
    ASSERT_TRUE(waitUntil([&] { return linked(); }, 15000));
    EXPECT_TRUE(waitUntil([&] { return shownDigits() == " 456"; }, 10000));
}

TEST_F(LiveMeter, AMeterThatFallsSilentTakesTheLinkDown) {
    run();
    ASSERT_TRUE(waitUntil([&] { return linked(); }, 10000));
    meter.setSilent(true);
    ASSERT_TRUE(waitUntil([&] { return !linked(); }, 15000));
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

// 200 readings at once, on the test clock: one is acted on in every slot that sends no
// request, each in its turn.
TEST_F(LiveMeter, EveryFrameOfABurstIsActedOnInOrder) {
    meter.setLineRatePacing(false);
    onTestClock();
    load();
    while (!linked())
        step();
    // Plotted, and no request answered meanwhile; the link checks go unanswered for far
    // less than it takes to take the link down.
    window->showCurve();
    meter.setSilent(true);
    int readings = 0;
    QObject::connect(&link(), &MeterLink::readingReceived, &link(), [&] { ++readings; });

    QByteArray burst;
    for (int value = 1; value <= 200; ++value)
        burst += readingFrame(value, 0x10);
    meter.sendRaw(burst, false);
    ASSERT_TRUE(waitUntil([&] { return receivedOnLine.receivedFrames() >= 201; }));
    while (readings < 200 && now() < 5000ms)
        step();
    ASSERT_EQ(readings, 200);
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(window->trendChart().samples()[std::size_t(i)], TrendSample(200 - i)) << i;
    EXPECT_TRUE(linked());
}

} // namespace
