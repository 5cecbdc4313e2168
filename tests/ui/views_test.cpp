/*
 * Checks how the main window switches between its Current, Curve and History panels and what each
 * switch does to the rest of the window. That covers which panel is visible, whether readings
 * reach the trend chart, the state of the Delete, Save and Print buttons, the segment display, and
 * the requests sent to the meter. The fixture loads and shows the window. downloadToTheEnd puts
 * History into the state where the record buttons are enabled, so a test can see which clicks
 * disable them again.
 */
#include "ui/segment_display.h"
#include "ui/trend_chart.h"

#include "common/display_text.h"
#include "common/frames.h"
#include "common/printers.h"
#include "common/window_fixture.h"

#include <QPushButton>

namespace {

using View = MainWindow::View;
using Button = MainWindow::Button;

class Views : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        load();
        window->show();
    }

    // History, with a download that reaches its end: the record buttons may be used.
    void downloadToTheEnd() {
        window->showHistory();
        // A record frame followed by the end-of-records frame completes a download, which is the
        // state in which the record buttons are enabled.
        deliver(recordFrame(1, 100, 0x22) + endOfRecords());
    }

    bool recordButtonsEnabled() const {
        return window->button(Button::Delete)->isEnabled() &&
               window->button(Button::Save)->isEnabled() &&
               window->button(Button::Print)->isEnabled();
    }

    // This is not the negation of recordButtonsEnabled. A mix of enabled and disabled buttons
    // makes both helpers false, so each check names the full state it expects.
    bool recordButtonsDisabled() const {
        return !window->button(Button::Delete)->isEnabled() &&
               !window->button(Button::Save)->isEnabled() &&
               !window->button(Button::Print)->isEnabled();
    }

    // The panels of the content area that are showing.
    QStringList visiblePanels() const {
        // Collects every visible panel instead of stopping at the first, so a click that leaves
        // two panels up fails the one-element comparison.
        QStringList shown;
        if (window->panel(View::Current)->isVisible())
            shown << "Current";
        if (window->panel(View::Curve)->isVisible())
            shown << "Curve";
        if (window->panel(View::History)->isVisible())
            shown << "History";
        return shown;
    }

    void reading(int value, int flags) { deliver(readingFrame(value, flags)); }
};

TEST_F(Views, OnePanelAtATimeWhateverTheClicks) {
    struct Step {
        void (MainWindow::*click)();
        const char* panel;
        View view;
    };
    // Reaches each view from each of the other two and repeats every button, so a click on the
    // view already up is checked too.
    const Step steps[] = {
        {&MainWindow::showCurve, "Curve", View::Curve},
        {&MainWindow::showCurrent, "Current", View::Current},
        {&MainWindow::showHistory, "History", View::History},
        {&MainWindow::showHistory, "History", View::History},
        {&MainWindow::showCurve, "Curve", View::Curve},
        {&MainWindow::showCurve, "Curve", View::Curve},
        {&MainWindow::showHistory, "History", View::History},
        {&MainWindow::showCurrent, "Current", View::Current},
        {&MainWindow::showCurrent, "Current", View::Current},
    };
    // Each step delivers a different whole number of amperes with flags 0x10, so element 0 equals
    // it only if that step's reading was plotted.
    int amperes = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.panel);
        (window.get()->*step.click)();
        EXPECT_EQ(visiblePanels(), QStringList{step.panel});
        EXPECT_EQ(window->view(), step.view);
        // Readings go onto the curve only while it is up.
        reading(++amperes, 0x10);
        EXPECT_EQ(window->trendChart().samples()[0] == TrendSample(amperes),
                  step.view == View::Curve);
    }
}

TEST_F(Views, CurrentTwiceIsCurrentOnce) {
    window->showCurrent();
    // Captured after the first click, so the second click must neither move the panel nor change
    // what the display shows.
    const QRect panel = window->panel(View::Current)->geometry();
    const QString shown = displayText(window->display());
    window->showCurrent();
    EXPECT_EQ(window->panel(View::Current)->geometry(), panel);
    EXPECT_EQ(displayText(window->display()), shown);
    EXPECT_EQ(visiblePanels(), QStringList{"Current"});
    EXPECT_TRUE(recordButtonsDisabled());
}

// A view button holds the requests of the next period: of a meter linked at 210 ms, the
// period at 510 ms asks nothing after a click, and a link check and a reading without one.
TEST_F(Views, EveryViewButtonHoldsTheNextPeriodsRequests) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        void (MainWindow::*click)();
        QStringList sent;
    };
    const QString probe = QStringLiteral("200 ms aaf003010101010d");
    // Without a click the period sends two requests; a Current or Curve click leaves it silent.
    // History sends its own request at once, at 220 ms.
    const Case cases[] = {
        {"no click", nullptr, {probe, "520 ms aaf0035a0000000d", "560 ms aaf303000000000d"}},
        {"Current", &MainWindow::showCurrent, {probe}},
        {"Curve", &MainWindow::showCurve, {probe}},
        {"History", &MainWindow::showHistory, {probe, "220 ms aaf103000000000d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own window with one port and loads it, so requests from an earlier
        // case cannot be counted.
        makeWindow({QStringLiteral("/dev/ttyMETER")});
        load();
        advanceTo(200ms);
        // The link answer must arrive before the click; the assertion stops the case if the window
        // did not take it as linked.
        deliver(linkAnswer(0x5A));
        ASSERT_EQ(window->linkStateText(), "Yes");
        advanceTo(220ms);
        if (c.click)
            (window.get()->*c.click)();
        // 600 ms lies past the period that starts at 510 ms, so everything that period sends, or
        // holds back, is in takeSent().
        advanceTo(600ms);
        EXPECT_EQ(takeSent(), c.sent);
    }
}

TEST_F(Views, CurrentAndCurveDisableTheRecordButtonsAndHistoryLeavesThem) {
    // First round: History clicked again keeps the buttons enabled and Current disables them. The
    // second download re-enables them so Curve can be checked the same way.
    downloadToTheEnd();
    ASSERT_TRUE(recordButtonsEnabled());
    window->showHistory();
    EXPECT_TRUE(recordButtonsEnabled());
    window->showCurrent();
    EXPECT_TRUE(recordButtonsDisabled());

    downloadToTheEnd();
    ASSERT_TRUE(recordButtonsEnabled());
    window->showCurve();
    EXPECT_TRUE(recordButtonsDisabled());
}

TEST_F(Views, CurrentRedrawsZeroWithTheLatestFlags) {
    // A negative reading sets the latest flags. Curve then Current makes Current be entered from
    // another view, which redraws zero with those flags.
    reading(1234, 0x19); // 123.4 A, negative
    window->showCurve();
    window->showCurrent();
    // Blank, blank, 0, 0 with the point after position 2; the minus bar stays.
    EXPECT_EQ(displayText(window->display()), "-  0.0 A AC");
}

TEST_F(Views, ReadingsAreDrawnOnTheHiddenCurrentPanelToo) {
    window->showHistory();
    // Copied while History is up. The overload reading must update the hidden display but leave
    // the samples equal to this copy.
    const TrendPoints curve = window->trendChart().samples();
    reading(10000, 0x62);
    EXPECT_FALSE(window->panel(View::Current)->isVisible());
    // OL in the two middle positions, DC.
    EXPECT_EQ(displayText(window->display()), "  0L  mA DC");
    // The curve is not up: the reading is not plotted.
    EXPECT_EQ(window->trendChart().samples(), curve);
}

} // namespace
