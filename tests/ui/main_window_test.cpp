#include "meter/timing.h"
#include "records/record_text.h"
#include "ui/frames.h"
#include "ui/segment_display.h"
#include "ui/trend.h"
#include "ui/trend_chart.h"

#include "common/display_text.h"
#include "common/frames.h"
#include "common/meter_fixture.h"
#include "common/printers.h"
#include "common/window_fixture.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <functional>

namespace {

using View = MainWindow::View;
using Button = MainWindow::Button;

// The label or button in `parent` that shows this text.
template <typename Control> Control* showing(const QWidget& parent, const QString& text) {
    for (Control* control : parent.findChildren<Control*>()) {
        if (control->text() == text)
            return control;
    }
    ADD_FAILURE() << "nothing shows " << text.toStdString();
    return nullptr;
}

// Where a control shows something, in its parent's coordinates: a label only where its text
// is drawn, any other control over its whole extent.
QRect shownExtent(const QWidget* control) {
    const auto* label = qobject_cast<const QLabel*>(control);
    if (label == nullptr)
        return control->geometry();
    if (label->text().isEmpty())
        return {};
    const QRect text = label->fontMetrics().boundingRect(label->contentsRect(),
                                                         int(label->alignment()), label->text());
    return text.translated(label->pos());
}

// A control as a failure names it: its class and what it shows.
QString nameOf(const QWidget* control) {
    QString shows;
    if (const auto* label = qobject_cast<const QLabel*>(control))
        shows = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        shows = button->text();
    else if (const auto* frame = qobject_cast<const QGroupBox*>(control))
        shows = frame->title();
    return QString::fromLatin1(control->metaObject()->className()) + QLatin1String(" '") + shows +
           QLatin1Char('\'');
}

// The controls that are showing in a container, each lying inside it and clear of the
// others; recursively into frames and the display. Returns the names of those checked.
QStringList expectLaidOut(const QWidget* container) {
    QStringList checked;
    QList<const QWidget*> shown;
    for (const QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && !child->isWindow())
            shown.append(child);
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QWidget* control = shown[i];
        const std::string name = nameOf(control).toStdString();
        checked.append(nameOf(control));
        EXPECT_TRUE(container->rect().contains(control->geometry()))
            << name << " lies outside " << nameOf(container).toStdString();
        const QRect extent = shownExtent(control);
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            EXPECT_FALSE(extent.intersects(shownExtent(shown[j])))
                << name << " overlaps " << nameOf(shown[j]).toStdString();
        }
        if (qobject_cast<const Frame*>(control) || qobject_cast<const SegmentDisplay*>(control))
            checked += expectLaidOut(control);
    }
    return checked;
}

using MainWindowLayout = WindowTest;

TEST_F(MainWindowLayout, BeforeLoadingTheWindowShowsNoViewAndNoLink) {
    EXPECT_EQ(window->windowTitle(), "Galvora");
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->linkStateText(), "No");
    for (View view : {View::Current, View::Curve, View::History})
        EXPECT_FALSE(window->panel(view)->isVisibleTo(window.get())) << int(view);
    for (Button button : {Button::Current, Button::Curve, Button::History, Button::Delete,
                          Button::Save, Button::Print})
        EXPECT_TRUE(window->button(button)->isVisibleTo(window.get())) << int(button);
    // The History view pages with Next and Back, which carry those captions.
    for (const auto& [button, caption] :
         {std::pair{Button::Next, "Next"}, {Button::Back, "Back"}}) {
        const QPushButton* pager = window->button(button);
        ASSERT_NE(pager, nullptr);
        EXPECT_EQ(pager->text(), QLatin1String(caption));
        EXPECT_TRUE(window->panel(View::History)->parentWidget()->isAncestorOf(pager));
    }
}

TEST_F(MainWindowLayout, TheSixButtonsComeFirstInTheTabOrder) {
    QWidget* widget = window->button(Button::Current);
    for (Button next :
         {Button::Curve, Button::History, Button::Delete, Button::Save, Button::Print}) {
        widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus)
            widget = widget->nextInFocusChain();
        EXPECT_EQ(widget, window->button(next));
    }
}

TEST_F(MainWindowLayout, CjkFacesUseTheMonospacedNotoFace) {
    load();
    const SegmentDisplay& display = window->display();
    for (const QWidget* widget :
         {static_cast<const QWidget*>(window->panel(View::History)),
          static_cast<const QWidget*>(showing<QLabel>(display, display.unitText())),
          static_cast<const QWidget*>(showing<QLabel>(display, display.modeText()))}) {
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(QFontInfo(widget->font()).family(), "Noto Sans Mono CJK SC")
            << widget->metaObject()->className();
    }
}

// In every view, with the link up and a download counting its records, every control lies
// inside its frame and clear of the others, and every caption and text shows whole.
TEST_F(MainWindowLayout, NothingOverlapsAndEverythingLiesInsideItsFrame) {
    load();
    window->show();
    deliver(linkAnswer(0x5A));
    ASSERT_EQ(window->linkStateText(), "Yes");
    struct Case {
        const char* view;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"Current", [&] { window->showCurrent(); }},
        {"Curve", [&] { window->showCurve(); }},
        {"History", [&] { window->showHistory(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        c.open();
        QByteArray stream;
        for (int n = 1; n <= 200; ++n)
            stream += recordFrame(n, 32767 - n, 0x79);
        window->showHistory();
        deliver(stream);
        ASSERT_EQ(window->recordCountText(), "Read:200Number");
        c.open();
        QCoreApplication::processEvents();
        const QStringList checked = expectLaidOut(window.get());
        EXPECT_TRUE(checked.contains("QLabel 'Read:200Number'"))
            << checked.join(", ").toStdString();
        EXPECT_TRUE(checked.contains("QLabel 'Yes'")) << checked.join(", ").toStdString();
        for (const QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->isVisible()) {
                EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
                    << button->text().toStdString();
            }
        }
    }
}

TEST_F(MainWindowLayout, AFullPageFitsTheRecordListWithoutScrolling) {
    load();
    window->show();
    window->showHistory();
    QByteArray stream;
    for (int n = 0; n <= 200; ++n)
        stream += recordFrame(n, 32767 - n, 0x79); // DC, negative, A, one decimal: the widest
    deliver(stream + endOfRecords());
    auto* pageBox = qobject_cast<PageBox*>(window->panel(View::History));
    ASSERT_NE(pageBox, nullptr);
    // A page of 17 rows, and the first page, which also holds record 0 on a line of its own.
    const struct {
        int first;
        int lines;
    } pages[] = {{100, 18}, {1, 19}};
    for (const auto& [first, lines] : pages) {
        SCOPED_TRACE(first);
        records().showPage(first);
        const QString page = pageText(records().slots(), first);
        ASSERT_EQ(page.count(QStringLiteral("\r\n")), lines);
        QCoreApplication::processEvents();
        EXPECT_EQ(pageBox->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(pageBox->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(window->pageText(), page);
    }
}

// The record counter shows whole with a three-digit count, inside the status frame and
// clear of the status text beside it.
TEST_F(MainWindowLayout, RecordCounterShowsAThreeDigitCountWhole) {
    load();
    window->show();
    window->showHistory();
    QByteArray stream;
    for (int n = 1; n <= 200; ++n)
        stream += recordFrame(n, n, 0x22);
    deliver(stream);
    ASSERT_EQ(window->recordStatusText(), "Read....");
    ASSERT_EQ(window->recordCountText(), "Read:200Number");
    QCoreApplication::processEvents();

    const QLabel* counterLabel = showing<QLabel>(*window, "Read:200Number");
    const QLabel* statusLabel = showing<QLabel>(*window, "Read....");
    ASSERT_NE(counterLabel, nullptr);
    ASSERT_NE(statusLabel, nullptr);
    const QFontMetrics counter(counterLabel->font());
    EXPECT_GE(counterLabel->contentsRect().width(), counter.horizontalAdvance("Read:200Number"));
    EXPECT_GE(counterLabel->width(), counterLabel->sizeHint().width());
    EXPECT_GE(counterLabel->height(), counter.height());
    const QWidget* statusBox = counterLabel->parentWidget();
    EXPECT_EQ(statusLabel->parentWidget(), statusBox);
    EXPECT_TRUE(statusBox->contentsRect().contains(counterLabel->geometry()))
        << counterLabel->geometry().x() << "+" << counterLabel->width();
    const QFontMetrics status(statusLabel->font());
    EXPECT_GE(counterLabel->x(), statusLabel->x() + status.horizontalAdvance("Read...."));
    EXPECT_TRUE(counterLabel->isVisible());
}

using StartUp = WindowTest;

TEST_F(StartUp, OpensOnTheCurrentViewShowingZero) {
    load();
    window->show();

    EXPECT_EQ(window->view(), View::Current);
    EXPECT_TRUE(window->panel(View::Current)->isVisible());
    EXPECT_FALSE(window->panel(View::History)->isVisible());
    EXPECT_FALSE(window->panel(View::Curve)->isVisible());
    for (Button button : {Button::Delete, Button::Save, Button::Print})
        EXPECT_FALSE(window->button(button)->isEnabled()) << int(button);

    // 0.00 mA AC: blank, 0, 0, 0 with the point after position 1.
    EXPECT_EQ(displayText(window->display()), "  0.00 mA AC");
    // A copy of the reading takes it with the flags the display started with.
    EXPECT_EQ(window->shownReadingText(), "0.00 mA AC");

    // No port to open: nothing was opened or written.
    EXPECT_FALSE(transport->isOpen());
    EXPECT_TRUE(transport->writes().isEmpty());
    for (std::size_t i = 0; i < std::size_t(kTrendPoints); ++i)
        EXPECT_EQ(window->trendChart().samples()[i], i < 20 ? TrendSample(0.0) : TrendSample())
            << i;
    EXPECT_EQ(window->trendChart().titleText(), "I = 0.00mA            Y:mA        X:0.5S");

    EXPECT_TRUE(window->recordStatusText().isEmpty());
    EXPECT_TRUE(window->recordCountText().isEmpty());
    EXPECT_EQ(window->linkStateText(), "No");
    EXPECT_EQ(window->lamp(), MainWindow::Lamp::Unlit);
    EXPECT_EQ(window->frameGeometry().size(), QSize(829, 636));
}

TEST_F(MainWindowLayout, AResizeIsUndoneAtOnce) {
    window->show();
    window->resize(300, 200);
    EXPECT_EQ(window->frameGeometry().size(), QSize(829, 636));
    advance(kSlot);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->frameGeometry().size(), QSize(829, 636));
}

// The link lamp blinks once a period, in turns lit and unlit: green while the meter
// answers, black while it does not.
using LinkLampBlinks = MeterTest;

TEST_F(LinkLampBlinks, TheLampBlinksInTheColoursOfTheLinkState) {
    struct Case {
        const char* linkState;
        bool answers;
        MainWindow::Lamp lit;
    };
    const Case cases[] = {{"No", false, MainWindow::Lamp::Black},
                          {"Yes", true, MainWindow::Lamp::Green}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linkState);
        onTestClock();
        meter.clearRequests();
        meter.clearReplies();
        meter.setSilent(!c.answers);
        load();
        EXPECT_EQ(window->lamp(), MainWindow::Lamp::Unlit);
        for (int blink = 0; blink < 4; ++blink) {
            const auto blinkAt = now() + kPeriod;
            while (now() < blinkAt)
                step();
            EXPECT_EQ(window->linkStateText(), c.linkState) << blink;
            EXPECT_EQ(window->lamp(), blink % 2 == 0 ? c.lit : MainWindow::Lamp::Unlit) << blink;
        }
    }
}

// Whatever the lamp showed, the blink after the link came up or went down lights it in the
// colour of the new state.
using LinkLampChanges = WindowTest;

TEST_F(LinkLampChanges, ALinkChangeMovesTheLampIntoTheNewColoursAtTheNextBlink) {
    load();
    const auto toTheNextBlink = [&] { advanceTo((now() / kPeriod + 1) * kPeriod); };
    toTheNextBlink();
    ASSERT_EQ(window->lamp(), MainWindow::Lamp::Black);

    deliver(linkAnswer(0x5A));
    ASSERT_EQ(window->linkStateText(), "Yes");
    toTheNextBlink();
    EXPECT_EQ(window->lamp(), MainWindow::Lamp::Green);

    // No port answers the link check that follows: the link goes down.
    advance(kRequestSpacing);
    ASSERT_EQ(window->linkStateText(), "No");
    toTheNextBlink();
    EXPECT_EQ(window->lamp(), MainWindow::Lamp::Black);
}

} // namespace
