#include "meter/meter_link.h"
#include "meter/port_map.h"
#include "meter/timing.h"
#include "meter_sim.h"

#include "common/frames.h"
#include "common/link_fixture.h"
#include "common/meter_codes.h"
#include "common/printers.h"

#include <QSignalSpy>
#include <QTimer>

#include <vector>

namespace {

// A link on no port whose ticks the test runs by hand.
struct LinkByHand {
    LinkByHand() { link.scanPorts(); }
    PortMap ports{{}, false};
    MeterLink link{&ports};
};

// The link on its tick driver, on a clock the test moves by hand. The driver's timer is
// armed for real but never served outside a tick: the test wakes the driver itself.
class TickDriver : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        start();
    }

    void start() {
        link().setTickClock([this] { return clockNs; });
        link().scanPorts();
        link().startTicks();
        startNs = clockNs;
    }

    qint64 dueNs(qint64 tick) const { return startNs + tick * kTickNs; }

    // Moves the clock to the tick the timer is armed for and wakes the driver; returns the
    // tick it ran.
    qint64 wake() {
        clockNs = std::max(clockNs, link().nextTickDueNs());
        link().runDueTick();
        return link().lastTick();
    }

    // The flags of the latest reading told.
    static int latestFlags(const QSignalSpy& readings) {
        return readings.isEmpty() ? -1 : meterFlags(readings.constLast().at(0).value<Reading>());
    }

    qint64 clockNs = 1'000'000'000'000;
    qint64 startNs = 0;
};

TEST_F(TickDriver, WakesOnlyForTicksWithWorkAndCountsTheRestExactly) {
    // No port: the link stays down. Probe slots every 20 ticks, the period step at 51 with
    // its two request slots behind it.
    QSignalSpy periods(&link(), &MeterLink::periodElapsed);
    std::vector<qint64> woken;
    while (link().nextTickDueNs() <= dueNs(120))
        woken.push_back(wake());
    EXPECT_EQ(woken, (std::vector<qint64>{20, 40, 51, 52, 56, 60, 80, 100, 102, 104, 108, 120}));

    // The same 120 ticks, one by one.
    LinkByHand reference;
    QSignalSpy referencePeriods(&reference.link, &MeterLink::periodElapsed);
    for (int i = 0; i < 120; ++i)
        reference.link.runTick();
    const LinkState& a = reference.link.state();
    const LinkState& b = link().state();
    EXPECT_EQ(b.periodTick, a.periodTick);
    EXPECT_EQ(b.requestTick, a.requestTick);
    EXPECT_EQ(b.probeTick, a.probeTick);
    EXPECT_EQ(b.portCursor, a.portCursor);
    EXPECT_EQ(b.pollHoldAge, a.pollHoldAge);
    EXPECT_EQ(b.wantLinkCheck, a.wantLinkCheck);
    EXPECT_EQ(b.wantReading, a.wantReading);
    EXPECT_EQ(periods.count(), referencePeriods.count()); // the lamp blinked as often
    EXPECT_EQ(periods.count(), 2);
}

TEST_F(TickDriver, AWholeFrameWakesTheNextTickAndAnUnfinishedOneNothing) {
    QSignalSpy readings(&link(), &MeterLink::readingReceived);
    const qint64 armed = link().nextTickDueNs();
    ASSERT_EQ(armed, dueNs(20));
    const QByteArray reading = readingFrame(1234, 0x62);

    clockNs = dueNs(5) + kTickNs / 2;
    link().takeReceivedBytes(reading.left(6));
    EXPECT_EQ(link().nextTickDueNs(), armed);

    link().takeReceivedBytes(reading.mid(6));
    EXPECT_EQ(link().nextTickDueNs(), dueNs(6));
    EXPECT_EQ(link().state().periodTick, 5); // the ticks that passed were counted
    EXPECT_TRUE(readings.isEmpty());
    EXPECT_EQ(wake(), 6);
    ASSERT_EQ(readings.count(), 1);
    const auto told = readings[0].at(0).value<Reading>();
    EXPECT_EQ(told, Reading::fromMeter(1234, 0x62, told.time()));
    EXPECT_EQ(link().nextTickDueNs(), armed);
}

TEST_F(TickDriver, AfterAStallOneTickRunsPerWakeAtTheNormalSpacing) {
    QSignalSpy readings(&link(), &MeterLink::readingReceived);
    // Three readings wait, one acted on per tick; then the machine stalls for 2 s.
    clockNs = dueNs(3) + kTickNs / 2;
    link().takeReceivedBytes(readingFrame(1, 0x10) + readingFrame(2, 0x20) + readingFrame(3, 0x30));
    clockNs = dueNs(4) + 2'000'000'000;
    const std::pair<int, int> expected[] = {{4, 0x10}, {5, 0x20}, {6, 0x30}};
    qint64 lastWakeNs = 0;
    for (const auto& [tick, flags] : expected) {
        SCOPED_TRACE(tick);
        link().runDueTick();
        EXPECT_EQ(link().lastTick(), tick);
        EXPECT_EQ(latestFlags(readings), flags);
        if (lastWakeNs != 0) {
            EXPECT_EQ(clockNs - lastWakeNs, kTickNs);
        }
        lastWakeNs = clockNs;
        // The work that was due follows one interval later, not at once.
        EXPECT_EQ(link().nextTickDueNs() - clockNs, tick < 6 ? kTickNs : 14 * kTickNs);
        clockNs = link().nextTickDueNs();
    }
    EXPECT_EQ(link().state().periodTick, 6); // the stalled time counted no ticks
}

TEST_F(TickDriver, ATimeoutDuringTheYieldsOfAProbeRunsNoTickInside) {
    MeterSim meter;
    meter.setSilent(true);
    ASSERT_TRUE(meter.start());
    makeLink({meter.devicePath()});
    start();

    std::vector<qint64> nested;
    // Served by the probe's yields to the event loop.
    QTimer::singleShot(0, &link(), [&] {
        link().runDueTick();
        nested.push_back(link().lastTick());
    });
    EXPECT_EQ(wake(), 20);
    ASSERT_EQ(nested, std::vector<qint64>{20});
    EXPECT_EQ(link().state().periodTick, 20);
    EXPECT_EQ(link().state().probeTick, 0);
    EXPECT_EQ(link().state().portCursor, 2);
    EXPECT_EQ(link().nextTickDueNs(), dueNs(40));
}

TEST_F(TickDriver, TicksDrivenByHandAreNeverJoinedByTheTimer) {
    LinkByHand byHand;
    byHand.link.takeReceivedBytes(readingFrame(5, 0x22));
    EXPECT_FALSE(byHand.link.isTicking());

    // The driver's timer stopped under it: a frame that arrives does not start it again.
    ASSERT_TRUE(link().isTicking());
    link().findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->stop();
    link().takeReceivedBytes(readingFrame(5, 0x22));
    EXPECT_FALSE(link().isTicking());
}

} // namespace
