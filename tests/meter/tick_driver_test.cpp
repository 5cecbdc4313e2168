#include "app/timing.h"
#include "meter_sim.h"
#include "ui/controls.h"

#include "common/frames.h"
#include "common/printers.h"
#include "common/window_fixture.h"

#include <QTimer>

#include <vector>

namespace {

// A window on no port whose ticks the test runs by hand.
struct WindowByHand {
    WindowByHand() { form.Form_Load(); }
    PortMap ports{{}, false};
    Form1 form{&ports};
};

// The window on its tick driver, on a clock the test moves by hand. The driver's timer is
// armed for real but never served outside a tick: the test wakes the driver itself.
class TickDriver : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        start();
    }

    void start() {
        form->setTickClock([this] { return clockNs; });
        form->Form_Load();
        form->startTicks();
        startNs = clockNs;
    }

    qint64 dueNs(qint64 tick) const { return startNs + tick * kTickNs; }

    // Moves the clock to the tick the timer is armed for and wakes the driver; returns the
    // tick it ran.
    qint64 wake() {
        clockNs = std::max(clockNs, form->nextTickDueNs());
        form->runDueTick();
        return form->lastTick();
    }

    qint64 clockNs = 1'000'000'000'000;
    qint64 startNs = 0;
};

TEST_F(TickDriver, WakesOnlyForTicksWithWorkAndCountsTheRestExactly) {
    // No port: the link stays down. Probe slots every 20 ticks, the period step at 51 with
    // its two request slots behind it.
    std::vector<qint64> woken;
    while (form->nextTickDueNs() <= dueNs(120))
        woken.push_back(wake());
    EXPECT_EQ(woken, (std::vector<qint64>{20, 40, 51, 52, 56, 60, 80, 100, 102, 104, 108, 120}));

    // The same 120 ticks, one by one.
    WindowByHand reference;
    for (int i = 0; i < 120; ++i)
        reference.form.MainTimer1_Timer();
    const MeterState& a = reference.form.state;
    const MeterState& b = form->state;
    EXPECT_EQ(b.lampTick, a.lampTick);
    EXPECT_EQ(b.protoTick, a.protoTick);
    EXPECT_EQ(b.probeTick, a.probeTick);
    EXPECT_EQ(b.portCursor, a.portCursor);
    EXPECT_EQ(b.pollHoldAge, a.pollHoldAge);
    EXPECT_EQ(b.wantLinkCheck, a.wantLinkCheck);
    EXPECT_EQ(b.wantReading, a.wantReading);
    EXPECT_EQ(form->Shape1->fillColor(), reference.form.Shape1->fillColor());
}

TEST_F(TickDriver, AWholeFrameWakesTheNextTickAndAnUnfinishedOneNothing) {
    const qint64 armed = form->nextTickDueNs();
    ASSERT_EQ(armed, dueNs(20));
    const QByteArray reading = readingFrame(1234, 0x62);

    clockNs = dueNs(5) + kTickNs / 2;
    form->takeReceivedBytes(reading.left(6));
    EXPECT_EQ(form->nextTickDueNs(), armed);

    form->takeReceivedBytes(reading.mid(6));
    EXPECT_EQ(form->nextTickDueNs(), dueNs(6));
    EXPECT_EQ(form->state.lampTick, 5); // the ticks that passed were counted
    EXPECT_EQ(wake(), 6);
    EXPECT_EQ(form->state.readingFlags, 0x62);
    EXPECT_EQ(form->nextTickDueNs(), armed);
}

TEST_F(TickDriver, AfterAStallOneTickRunsPerWakeAtTheNormalSpacing) {
    // Three readings wait, one acted on per tick; then the machine stalls for 2 s.
    clockNs = dueNs(3) + kTickNs / 2;
    form->takeReceivedBytes(readingFrame(1, 0x10) + readingFrame(2, 0x20) + readingFrame(3, 0x30));
    clockNs = dueNs(4) + 2'000'000'000;
    const std::pair<int, qint16> expected[] = {{4, 0x10}, {5, 0x20}, {6, 0x30}};
    qint64 lastWakeNs = 0;
    for (const auto& [tick, flags] : expected) {
        SCOPED_TRACE(tick);
        form->runDueTick();
        EXPECT_EQ(form->lastTick(), tick);
        EXPECT_EQ(form->state.readingFlags, flags);
        if (lastWakeNs != 0) {
            EXPECT_EQ(clockNs - lastWakeNs, kTickNs);
        }
        lastWakeNs = clockNs;
        // The work that was due follows one interval later, not at once.
        EXPECT_EQ(form->nextTickDueNs() - clockNs, tick < 6 ? kTickNs : 14 * kTickNs);
        clockNs = form->nextTickDueNs();
    }
    EXPECT_EQ(form->state.lampTick, 6); // the stalled time counted no ticks
}

TEST_F(TickDriver, ATimeoutDuringTheYieldsOfAProbeRunsNoTickInside) {
    MeterSim meter;
    meter.setSilent(true);
    ASSERT_TRUE(meter.start());
    makeWindow({meter.devicePath()});
    start();

    std::vector<qint64> nested;
    // Served by the probe's yields to the event loop.
    QTimer::singleShot(0, form.get(), [&] {
        form->runDueTick();
        nested.push_back(form->lastTick());
    });
    EXPECT_EQ(wake(), 20);
    ASSERT_EQ(nested, std::vector<qint64>{20});
    EXPECT_EQ(form->state.lampTick, 20);
    EXPECT_EQ(form->state.probeTick, 0);
    EXPECT_EQ(form->state.portCursor, 2);
    EXPECT_EQ(form->nextTickDueNs(), dueNs(40));
}

TEST_F(TickDriver, TicksDrivenByHandAreNeverJoinedByTheTimer) {
    WindowByHand byHand;
    byHand.form.takeReceivedBytes(readingFrame(5, 0x22));
    EXPECT_FALSE(byHand.form.MainTimer1->isActive());

    form->MainTimer1->stop();
    form->takeReceivedBytes(readingFrame(5, 0x22));
    EXPECT_FALSE(form->MainTimer1->isActive());
}

} // namespace
