#include "meter/meter_link.h"

#include "common/frames.h"
#include "common/link_fixture.h"
#include "common/printers.h"

#include <QSignalSpy>

#include <functional>

namespace {

// The link on no port, its ports scanned as at the program's start; the test runs the ticks.
class TickLoop : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        link().scanPorts();
    }

    void changeState(const std::function<void(LinkState&)>& change) {
        LinkState state = link().state();
        change(state);
        link().setStateForTest(state);
    }
};

TEST_F(TickLoop, TheFirstPeriodStepRaisesBothRequestsOnThe51stTick) {
    QSignalSpy periods(&link(), &MeterLink::periodElapsed);
    ticks(50);
    EXPECT_FALSE(link().state().wantReading);
    EXPECT_FALSE(link().state().wantLinkCheck);
    EXPECT_EQ(link().state().periodTick, 50);
    EXPECT_EQ(periods.count(), 0);
    ticks(1);
    EXPECT_EQ(link().state().periodTick, 0);
    EXPECT_TRUE(link().state().wantReading);
    EXPECT_TRUE(link().state().wantLinkCheck);
    EXPECT_EQ(link().state().pollHoldAge, 1);
    EXPECT_EQ(periods.count(), 1);
}

TEST_F(TickLoop, EveryPeriodStepBlinksTheLampOnce) {
    QSignalSpy periods(&link(), &MeterLink::periodElapsed);
    for (int period = 1; period <= 4; ++period) {
        SCOPED_TRACE(period);
        ticks(50);
        EXPECT_EQ(periods.count(), period - 1);
        ticks(1);
        EXPECT_EQ(periods.count(), period);
    }
}

TEST_F(TickLoop, AReleasedHoldSuppressesThatPeriodsRequests) {
    changeState([](LinkState& state) { state.pollHoldAge = 5; });
    link().holdPolling(); // sets the hold, leaves its age
    EXPECT_TRUE(link().state().pollHold);
    EXPECT_EQ(link().state().pollHoldAge, 5);
    ticks(51);
    EXPECT_FALSE(link().state().pollHold);
    EXPECT_FALSE(link().state().wantReading);
    EXPECT_FALSE(link().state().wantLinkCheck);
    ticks(51);
    EXPECT_TRUE(link().state().wantReading);
    EXPECT_TRUE(link().state().wantLinkCheck);
}

TEST_F(TickLoop, AHoldWithItsAgeResetLastsThreePeriods) {
    changeState([](LinkState& state) {
        state.pollHold = true;
        state.pollHoldAge = 0;
    });
    for (int period = 1; period <= 3; ++period) {
        ticks(51);
        EXPECT_FALSE(link().state().wantReading) << period;
    }
    ticks(51);
    EXPECT_TRUE(link().state().wantReading);
}

TEST_F(TickLoop, HoldAgeStopsAtItsLimitAndStillReleases) {
    changeState([](LinkState& state) {
        state.pollHold = true;
        state.pollHoldAge = 32767;
    });
    ticks(51);
    EXPECT_EQ(link().state().pollHoldAge, 32767);
    EXPECT_FALSE(link().state().pollHold);
}

TEST_F(TickLoop, RecordsThatStopComingEndTheDownloadWhenTheHoldLapses) {
    QSignalSpy stopped(&link(), &MeterLink::recordDownloadStopped);
    QSignalSpy ended(&link(), &MeterLink::recordsDownloaded);
    link().downloadRecords();
    link().takeReceivedBytes(recordFrame(1, 10, 0x22) + recordFrame(2, 20, 0x22));
    ticks(1);
    ASSERT_EQ(link().state().recordsRead, 2);

    // The last record renewed the hold: it lapses in the third period step after it.
    ticks(50 + 51);
    EXPECT_TRUE(link().state().downloadOpen);
    EXPECT_EQ(stopped.count(), 0);
    ticks(51);
    EXPECT_FALSE(link().state().pollHold);
    EXPECT_FALSE(link().state().downloadOpen);
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped[0], QVariantList{2});
    EXPECT_EQ(ended.count(), 0);

    // Told once: the later periods find no download open.
    ticks(3 * 51);
    EXPECT_EQ(stopped.count(), 1);
}

TEST_F(TickLoop, AFailingStepEndsTheTickAndTheNextTickRunsNormally) {
    // The probed port does not open: the probe's step fails.
    struct Case {
        const char* name;
        QStringList devices;
        int port;
    };
    const Case cases[] = {
        {"a device that is not there", {"/dev/galvora-no-such-device"}, 1},
        {"a port number with no device behind it", {}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeLink(c.devices);
        link().scanPorts();
        changeState([&](LinkState& state) {
            state.portList[1] = c.port;
            state.portCursor = 1;
            state.probeTick = 19;
        });
        const int requestTickBefore = link().state().requestTick;

        ticks(1);
        EXPECT_EQ(link().state().portCursor, 2);                  // moved on before the failure
        EXPECT_EQ(link().state().requestTick, requestTickBefore); // the request slot was skipped
        EXPECT_EQ(link().state().periodTick, 1);                  // changes before it stay
        EXPECT_EQ(link().bytesSent(), 0);

        ticks(1);
        EXPECT_EQ(link().state().requestTick, (requestTickBefore + 1) % 4);
    }
}

} // namespace
