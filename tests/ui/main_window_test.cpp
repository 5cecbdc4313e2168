#include "chart/chart_control.h"
#include "chart/trend.h"
#include "records/record_text.h"
#include "ui/controls.h"

#include "common/printers.h"
#include "common/window_fixture.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

QRect twipsRect(int left, int top, int width, int height) {
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

using Form1Layout = WindowTest;

TEST_F(Form1Layout, ControlsCarryTheirDesignedValuesBeforeLoading) {
    EXPECT_EQ(form->windowTitle(), "Galvora");
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_EQ(form->Label3->text(), "No");
    EXPECT_EQ(form->Frame3->geometry(), twipsRect(120, 7680, 2415, 1935));
    EXPECT_EQ(form->Frame1->geometry(), twipsRect(120, 120, 2415, 7455));
    EXPECT_EQ(form->Command5->geometry(), twipsRect(120, 4800, 2055, 975));
    EXPECT_EQ(form->Label7->geometry(), twipsRect(1080, 600, 1290, 255));
    EXPECT_EQ(form->Frame2->geometry(), twipsRect(2640, 120, 9615, 10095));
    EXPECT_EQ(form->Command11->text(), "Back");
    EXPECT_EQ(form->RichTextBox2->text(), "RichTextBox2");
    const QList<QWidget*> hiddenAtStart = {form->Frame5, form->Frame6,   form->MSChart1,
                                           form->Frame4, form->Picture1, form->Text2,
                                           form->Label4, form->Label5,   form->RichTextBox2};
    for (QWidget* hidden : hiddenAtStart)
        EXPECT_TRUE(hidden->isHidden()) << hidden->metaObject()->className();
    EXPECT_FALSE(form->Frame1->isHidden());
    EXPECT_FALSE(form->Command7->isEnabled());
    // The controls with no role are there, as designed.
    EXPECT_EQ(form->Text1->text(), "Text1");
    EXPECT_EQ(form->Command8->text(), "确认");
    EXPECT_EQ(form->Text2->text(), "Text2");
}

TEST_F(Form1Layout, TheSixButtonsComeFirstInTheTabOrder) {
    QWidget* widget = form->Command1;
    for (QPushButton* next :
         {form->Command2, form->Command3, form->Command4, form->Command5, form->Command6}) {
        widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus)
            widget = widget->nextInFocusChain();
        EXPECT_EQ(widget, next);
    }
}

TEST_F(Form1Layout, CjkFacesUseTheMonospacedNotoFace) {
    for (QWidget* widget :
         {static_cast<QWidget*>(form->RichTextBox1), static_cast<QWidget*>(form->UnitDisplay),
          static_cast<QWidget*>(form->Label8)})
        EXPECT_EQ(QFontInfo(widget->font()).family(), "Noto Sans Mono CJK SC");
}

TEST_F(Form1Layout, AFullPageFitsTheRecordListWithoutScrolling) {
    MeterState full;
    for (int n = 0; n <= 200; ++n) {
        full.recValue[n] = qint16(32767 - n);
        full.recFlags[n] = qint16(0x79); // DC, negative, A, one decimal: the widest entry
    }
    form->Form_Load();
    form->show();
    form->Command3_Click();
    // A page of 17 rows, and the first page, which also holds record 0 on a line of its own.
    const struct {
        int first;
        int lines;
    } pages[] = {{100, 18}, {1, 19}};
    for (const auto& [first, lines] : pages) {
        SCOPED_TRACE(first);
        const QString page = pageText(recordSlots(full), first);
        ASSERT_EQ(page.count(QStringLiteral("\r\n")), lines);
        form->RichTextBox1->setText(page);
        QCoreApplication::processEvents();
        EXPECT_EQ(form->RichTextBox1->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(form->RichTextBox1->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(form->RichTextBox1->text(), page);
    }
}

// The record counter shows whole with a three-digit count, inside the status frame and
// clear of the status text beside it.
TEST_F(Form1Layout, RecordCounterShowsAThreeDigitCountWhole) {
    form->Form_Load();
    form->show();
    form->Label6->setText("Read....");
    form->Label7->setText("Read:200Number");
    QCoreApplication::processEvents();

    const QFontMetrics counter(form->Label7->font());
    EXPECT_GE(form->Label7->contentsRect().width(), counter.horizontalAdvance("Read:200Number"));
    EXPECT_GE(form->Label7->width(), form->Label7->sizeHint().width());
    EXPECT_GE(form->Label7->height(), counter.height());
    EXPECT_TRUE(form->Frame3->contentsRect().contains(form->Label7->geometry()))
        << form->Label7->geometry().x() << "+" << form->Label7->width();
    const QFontMetrics status(form->Label6->font());
    EXPECT_GE(form->Label7->x(), form->Label6->x() + status.horizontalAdvance("Read...."));
    EXPECT_TRUE(form->Label7->isVisible());
}

TEST_F(Form1Layout, TheTickHoldsTheWindowAtItsDesignedSize) {
    form->show();
    form->resize(300, 200);
    ticks(1);
    const QSize outer = form->frameGeometry().size();
    EXPECT_EQ(outer, QSize(twipsToPixels(12435), twipsToPixels(9540)));
}

using StartUp = WindowTest;

TEST_F(StartUp, OpensOnTheCurrentViewShowingZero) {
    form->Form_Load();
    form->show();

    EXPECT_TRUE(form->Frame5->isVisible());
    EXPECT_FALSE(form->Frame6->isVisible());
    EXPECT_FALSE(form->MSChart1->isVisible());
    EXPECT_FALSE(form->Command4->isEnabled());
    EXPECT_FALSE(form->Command5->isEnabled());
    EXPECT_FALSE(form->Command6->isEnabled());

    // 0.00 mA AC: blank, 0, 0, 0 with the point after position 1.
    EXPECT_EQ(form->lcd_g[0]->fillColor(), kButtonFace);
    EXPECT_EQ(form->lcd_a[0]->fillColor(), kButtonFace);
    EXPECT_EQ(form->lcd_a[1]->fillColor(), kWindowFrame);
    EXPECT_EQ(form->lcd_g[1]->fillColor(), kButtonFace);
    EXPECT_EQ(form->Picture2[1]->fillColor(), kWindowFrame);
    EXPECT_EQ(form->Picture2[0]->fillColor(), kButtonFace);
    EXPECT_EQ(form->Picture2[2]->fillColor(), kButtonFace);
    EXPECT_EQ(form->UnitDisplay->text(), "mA");
    EXPECT_EQ(form->Label8->text(), "AC");
    EXPECT_FALSE(form->Picture3->isVisible());

    const MeterState& state = form->state;
    EXPECT_FALSE(state.pollHold);
    EXPECT_FALSE(state.linkUp);
    EXPECT_FALSE(state.chartReady);
    EXPECT_EQ(state.portCursor, 1);
    EXPECT_EQ(state.readingFlags, 0x22);
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(state.chartPoints[i], i < 20 ? ChartSample(0.0) : ChartSample()) << i;
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(state.portList[i], 0) << i;
    EXPECT_EQ(form->MSChart1->titleText(), "I = 0.00mA            Y:mA        X:0.5S");

    EXPECT_EQ(form->Frame2->geometry(), twipsRect(2640, 120, 9615, 8775));
    EXPECT_EQ(form->Frame3->geometry(), twipsRect(120, 7680, 2415, 1215));
    EXPECT_EQ(form->Frame5->geometry(), twipsRect(360, 1080, 8895, 6495));
    EXPECT_TRUE(form->Label1->text().isEmpty());
    EXPECT_TRUE(form->Label6->text().isEmpty());
    EXPECT_TRUE(form->Label7->text().isEmpty());
    EXPECT_EQ(form->Label3->text(), "No");
    // The status box is shortened so that Label1 lies below its edge.
    EXPECT_GE(form->Label1->geometry().top(), form->Frame3->height());
}

} // namespace
