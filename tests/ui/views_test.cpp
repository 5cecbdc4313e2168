#include "chart/chart_control.h"
#include "ui/controls.h"

#include "common/frames.h"
#include "common/printers.h"
#include "common/window_fixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class Views : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        form->Form_Load();
        form->show();
    }

    void enableRecordButtons() {
        for (QPushButton* b : {form->Command4, form->Command5, form->Command6})
            b->setEnabled(true);
    }

    bool recordButtonsEnabled() const {
        return form->Command4->isEnabled() && form->Command5->isEnabled() &&
               form->Command6->isEnabled();
    }

    bool recordButtonsDisabled() const {
        return !form->Command4->isEnabled() && !form->Command5->isEnabled() &&
               !form->Command6->isEnabled();
    }

    // The panels of the content area that are showing.
    QStringList visiblePanels() const {
        QStringList shown;
        if (form->Frame5->isVisible())
            shown << "Current";
        if (form->MSChart1->isVisible())
            shown << "Curve";
        if (form->Frame6->isVisible())
            shown << "History";
        if (form->Picture1->isVisible() || form->Text2->isVisible())
            shown << "other";
        return shown;
    }

    void reading(int value, int flags) {
        form->frameReceiver.takeBytes(readingFrame(value, flags));
        form->ServiceProtocol();
    }
};

TEST_F(Views, OnePanelAtATimeWhateverTheClicks) {
    struct Step {
        void (Form1::*click)();
        const char* panel;
    };
    const Step steps[] = {
        {&Form1::Command2_Click, "Curve"},   {&Form1::Command1_Click, "Current"},
        {&Form1::Command3_Click, "History"}, {&Form1::Command3_Click, "History"},
        {&Form1::Command2_Click, "Curve"},   {&Form1::Command2_Click, "Curve"},
        {&Form1::Command3_Click, "History"}, {&Form1::Command1_Click, "Current"},
        {&Form1::Command1_Click, "Current"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.panel);
        (form.get()->*step.click)();
        EXPECT_EQ(visiblePanels(), QStringList{step.panel});
        EXPECT_TRUE(form->state.pollHold);
        EXPECT_EQ(form->state.chartReady, QString(step.panel) == "Curve");
    }
}

TEST_F(Views, CurrentTwiceIsCurrentOnce) {
    form->Command1_Click();
    form->Command1_Click();
    EXPECT_EQ(form->Frame5->geometry(), QRect(twipsToPixels(360), twipsToPixels(1080),
                                              twipsToPixels(8895), twipsToPixels(6495)));
    EXPECT_TRUE(recordButtonsDisabled());
    EXPECT_TRUE(form->state.pollHold);
    EXPECT_FALSE(form->Label4->isVisible());
    EXPECT_FALSE(form->Label5->isVisible());
}

TEST_F(Views, CurrentAndCurveDisableTheRecordButtonsAndHistoryLeavesThem) {
    enableRecordButtons();
    form->Command3_Click();
    EXPECT_TRUE(recordButtonsEnabled());
    form->Command1_Click();
    EXPECT_TRUE(recordButtonsDisabled());

    enableRecordButtons();
    form->Command2_Click();
    EXPECT_TRUE(recordButtonsDisabled());
}

TEST_F(Views, CurrentRedrawsZeroWithTheLatestFlags) {
    reading(1234, 0x19); // 123.4 A, negative
    form->Command2_Click();
    form->Command1_Click();
    // Blank, blank, 0, 0 with the point after position 2; the minus bar stays.
    EXPECT_EQ(form->lcd_a[0]->fillColor(), kButtonFace);
    EXPECT_EQ(form->lcd_a[1]->fillColor(), kButtonFace);
    EXPECT_EQ(form->lcd_a[2]->fillColor(), kWindowFrame);
    EXPECT_EQ(form->lcd_g[2]->fillColor(), kButtonFace);
    EXPECT_EQ(form->lcd_a[3]->fillColor(), kWindowFrame);
    EXPECT_EQ(form->Picture2[2]->fillColor(), kWindowFrame);
    EXPECT_EQ(form->Picture2[1]->fillColor(), kButtonFace);
    EXPECT_TRUE(form->Picture3->isVisible());
    EXPECT_EQ(form->UnitDisplay->text(), "A");
}

TEST_F(Views, ReadingsAreDrawnOnTheHiddenCurrentPanelToo) {
    form->Command3_Click();
    reading(10000, 0x62);
    EXPECT_FALSE(form->Frame5->isVisible());
    // OL in the two middle positions, DC.
    EXPECT_EQ(form->lcd_a[1]->fillColor(), kWindowFrame); // O
    EXPECT_EQ(form->lcd_g[1]->fillColor(), kButtonFace);
    EXPECT_EQ(form->lcd_d[2]->fillColor(), kWindowFrame); // L
    EXPECT_EQ(form->lcd_a[2]->fillColor(), kButtonFace);
    EXPECT_EQ(form->Label8->text(), "DC");
    EXPECT_FALSE(form->state.chartReady);
}

} // namespace
