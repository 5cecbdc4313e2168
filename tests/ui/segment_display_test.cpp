#include "display/segment_display.h"
#include "ui/controls.h"

#include "common/printers.h"
#include "common/window_fixture.h"

#include <QGroupBox>
#include <QLabel>

namespace {

class Display : public WindowTest {
protected:
    // The segments lit at a position, as pattern bits.
    quint8 litSegments(int p) const {
        const auto i = std::size_t(p);
        const std::pair<PictureBox*, quint8> segments[] = {
            {form->lcd_a[i], kSegmentA}, {form->lcd_b[i], kSegmentB}, {form->lcd_c[i], kSegmentC},
            {form->lcd_d[i], kSegmentD}, {form->lcd_e[i], kSegmentE}, {form->lcd_f[i], kSegmentF},
            {form->lcd_g[i], kSegmentG}};
        quint8 lit = 0;
        for (const auto& [box, bit] : segments) {
            EXPECT_TRUE(box->fillColor() == kWindowFrame || box->fillColor() == kButtonFace);
            if (box->fillColor() == kWindowFrame)
                lit |= bit;
        }
        return lit;
    }
};

TEST_F(Display, ShowDigitRepaintsOnePositionOnly) {
    for (int p = 0; p < 4; ++p)
        form->ShowDigit(qint16(p), 8);
    form->ShowDigit(1, 1);
    EXPECT_EQ(litSegments(1), kSegmentB | kSegmentC);
    EXPECT_EQ(litSegments(0), *segmentPattern(8));
    EXPECT_EQ(litSegments(2), *segmentPattern(8));

    form->ShowDigit(2, kSymbolL);
    EXPECT_EQ(litSegments(2), kSegmentD | kSegmentE | kSegmentF);
    form->ShowDigit(3, kSymbolMinus);
    EXPECT_EQ(litSegments(3), kSegmentG);
    form->ShowDigit(0, kSymbolBlank);
    EXPECT_EQ(litSegments(0), 0);
}

TEST_F(Display, ShowDigitIgnoresSymbolsAndPositionsOutOfRange) {
    form->ShowDigit(0, 8);
    for (int symbol : {13, -1, 1000})
        form->ShowDigit(0, symbol);
    EXPECT_EQ(litSegments(0), *segmentPattern(8));
    form->ShowDigit(4, 1);
    form->ShowDigit(-1, 1);
    EXPECT_EQ(litSegments(0), *segmentPattern(8));
}

TEST_F(Display, ShowReadingDrawsDigitsPointAndMarks) {
    form->state.readingFlags = 0x62; // mA, two decimals, DC
    form->ShowReading(1234);
    EXPECT_EQ(litSegments(0), *segmentPattern(1));
    EXPECT_EQ(litSegments(3), *segmentPattern(4));
    EXPECT_EQ(form->Picture2[1]->fillColor(), kWindowFrame);
    EXPECT_EQ(form->Label8->text(), "DC");

    // A reading with one decimal moves the point: only one is ever lit.
    form->state.readingFlags = 0x19; // A, one decimal, negative
    form->ShowReading(5);
    EXPECT_EQ(form->Picture2[1]->fillColor(), kButtonFace);
    EXPECT_EQ(form->Picture2[2]->fillColor(), kWindowFrame);
    EXPECT_EQ(litSegments(2), *segmentPattern(0));
    EXPECT_EQ(litSegments(1), 0);
    EXPECT_FALSE(form->Picture3->isHidden());
    EXPECT_EQ(form->UnitDisplay->text(), "A");

    // Above the overload value the digits stay and every point goes out.
    form->state.readingFlags = 0x48;
    form->ShowReading(65535);
    EXPECT_EQ(litSegments(2), *segmentPattern(0));
    EXPECT_EQ(litSegments(3), *segmentPattern(5));
    for (PictureBox* point : form->Picture2)
        EXPECT_EQ(point->fillColor(), kButtonFace);
    EXPECT_EQ(form->UnitDisplay->text(), "A");
    EXPECT_EQ(form->Label8->text(), "DC");
}

TEST_F(Display, PanelGeometry) {
    auto rect = [](int l, int t, int w, int h) {
        return QRect(twipsToPixels(l), twipsToPixels(t), twipsToPixels(w), twipsToPixels(h));
    };
    EXPECT_EQ(form->lcd_f[0]->geometry(), rect(480, 1680, 255, 1335));
    EXPECT_EQ(form->lcd_c[3]->geometry(), rect(6240 + 960, 3000, 255, 1335));
    EXPECT_EQ(form->lcd_a[1]->geometry(), rect(2400, 1680, 1215, 255));
    EXPECT_EQ(form->lcd_d[2]->geometry(), rect(4320 + 240, 4080, 735, 255));
    EXPECT_EQ(form->Picture2[2]->geometry(), rect(5760, 4080, 255, 255));
    EXPECT_EQ(form->Picture3->geometry(), rect(120, 2880, 615, 255));
    EXPECT_EQ(form->UnitDisplay->geometry(), rect(7920, 3840, 855, 735));
    EXPECT_EQ(form->Picture3->fillColor(), kMenuText);

    // Stacking: vertical bars over horizontal ones, the minus bar over position 0, and
    // Picture8 beneath the point after position 2.
    const QObjectList& children = form->Frame5->children();
    auto order = [&](QWidget* w) { return children.indexOf(w); };
    EXPECT_GT(order(form->lcd_f[2]), order(form->lcd_a[2]));
    EXPECT_GT(order(form->lcd_b[0]), order(form->lcd_g[3]));
    EXPECT_GT(order(form->Picture3), order(form->lcd_g[0]));
    EXPECT_LT(order(form->Picture8[0]), order(form->Picture2[2]));
}

} // namespace
