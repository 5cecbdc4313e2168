#include "ui/controls.h"

#include "common/printers.h"
#include "common/window_fixture.h"

#include <QLabel>

namespace {

class TickLoop : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        form->Form_Load();
    }
};

TEST_F(TickLoop, TheFirstPeriodStepRaisesBothRequestsOnThe51stTick) {
    ticks(50);
    EXPECT_FALSE(form->state.wantReading);
    EXPECT_FALSE(form->state.wantLinkCheck);
    EXPECT_EQ(form->state.lampTick, 50);
    ticks(1);
    EXPECT_EQ(form->state.lampTick, 0);
    EXPECT_TRUE(form->state.wantReading);
    EXPECT_TRUE(form->state.wantLinkCheck);
    EXPECT_EQ(form->state.pollHoldAge, 1);
}

TEST_F(TickLoop, AReleasedHoldSuppressesThatPeriodsRequests) {
    form->state.pollHoldAge = 5;
    form->Command1_Click(); // sets the hold, leaves its age
    ticks(51);
    EXPECT_FALSE(form->state.pollHold);
    EXPECT_FALSE(form->state.wantReading);
    EXPECT_FALSE(form->state.wantLinkCheck);
    ticks(51);
    EXPECT_TRUE(form->state.wantReading);
    EXPECT_TRUE(form->state.wantLinkCheck);
}

TEST_F(TickLoop, AHoldWithItsAgeResetLastsThreePeriods) {
    form->state.pollHold = true;
    form->state.pollHoldAge = 0;
    for (int period = 1; period <= 3; ++period) {
        ticks(51);
        EXPECT_FALSE(form->state.wantReading) << period;
    }
    ticks(51);
    EXPECT_TRUE(form->state.wantReading);
}

TEST_F(TickLoop, HoldAgeStopsAtItsLimitAndStillReleases) {
    form->state.pollHold = true;
    form->state.pollHoldAge = 32767;
    ticks(51);
    EXPECT_EQ(form->state.pollHoldAge, 32767);
    EXPECT_FALSE(form->state.pollHold);
}

TEST_F(TickLoop, TheLampBlinksInTheColoursOfTheLinkState) {
    struct Case {
        const char* caption;
        quint32 lit;
    };
    const Case cases[] = {{"No", 0x000000}, {"Yes", 0x00FF00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        form->Label3->setText(c.caption);
        form->Shape1->setFillColor(kButtonFace);
        quint32 expected = c.lit;
        for (int blink = 0; blink < 4; ++blink) {
            ticks(51);
            EXPECT_EQ(form->Shape1->fillColor(), expected) << blink;
            expected = expected == c.lit ? kButtonFace : c.lit;
        }
    }
}

TEST_F(TickLoop, ALinkChangeMovesTheLampIntoTheNewColoursAtTheNextBlink) {
    form->Shape1->setFillColor(0x000000);
    form->Label3->setText("Yes");
    form->BlinkLinkLamp();
    EXPECT_EQ(form->Shape1->fillColor(), 0x00FF00u);
    form->Label3->setText("No");
    form->BlinkLinkLamp();
    EXPECT_EQ(form->Shape1->fillColor(), 0x000000u);
}

TEST_F(TickLoop, AFailingStepEndsTheTickAndTheNextTickRunsNormally) {
    // Port 1 names a device that is not there: the probe's open fails.
    makeWindow({"/dev/galvora-no-such-device"});
    form->Form_Load();
    form->state.portList[1] = 1;
    form->state.portCursor = 1;
    form->state.probeTick = 19;
    const qint16 protoBefore = form->state.protoTick;

    ticks(1);
    EXPECT_EQ(form->state.portCursor, 2);          // moved on before the failure
    EXPECT_EQ(form->state.protoTick, protoBefore); // the protocol service was skipped
    EXPECT_EQ(form->state.lampTick, 1);            // changes before the failure stay

    ticks(1);
    EXPECT_EQ(form->state.protoTick, (protoBefore + 1) % 4);
}

TEST_F(TickLoop, AResizeIsUndoneWithoutWaitingForATick) {
    form->show();
    form->resize(300, 200);
    EXPECT_EQ(form->frameGeometry().size(), QSize(twipsToPixels(12435), twipsToPixels(9540)));
}

} // namespace
