#include "ui/segment_display.h"
#include "ui/segment_layout.h"

#include "common/display_text.h"
#include "common/printers.h"
#include "common/window_fixture.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>

#include <array>
#include <functional>
#include <set>
#include <utility>

namespace {

// The pixels that differ between two pictures of the same size.
class Pixels {
public:
    Pixels(const QImage& before, const QImage& after) {
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (before.pixel(x, y) != after.pixel(x, y)) {
                    points_.insert({x, y});
                    box_ |= QRect(x, y, 1, 1);
                }
            }
        }
    }

    bool empty() const { return points_.empty(); }
    QRect box() const { return box_; }
    // The box around those of the pixels that lie in the area.
    QRect boxWithin(const QRect& area) const {
        QRect box;
        for (const auto& [x, y] : points_) {
            if (area.contains(x, y))
                box |= QRect(x, y, 1, 1);
        }
        return box;
    }
    // Whether every one of the pixels has this colour in the picture.
    bool allOf(const QImage& image, QRgb colour) const {
        for (const auto& [x, y] : points_) {
            if (image.pixel(x, y) != colour)
                return false;
        }
        return true;
    }

private:
    std::set<std::pair<int, int>> points_;
    QRect box_;
};

// The meter's display as the window holds it.
class Display : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        load();
        window->show();
        display = window->panel(MainWindow::View::Current)->findChild<SegmentDisplay*>();
        ASSERT_NE(display, nullptr);
    }

    QImage picture() {
        QCoreApplication::processEvents();
        return display->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // What lights when `light` is done after `before`: the picture is taken after each.
    Pixels change(const std::function<void()>& before, const std::function<void()>& light) {
        before();
        const QImage unlit = picture();
        light();
        lastPicture = picture();
        return Pixels(unlit, lastPicture);
    }

    // Shows one symbol at every position, and no point or minus bar.
    void showEverywhere(int symbol) {
        display->setReading(Reading::fromMeter(0, 0x20));
        for (int p = 0; p < kDigitPositions; ++p)
            display->showSymbol(p, symbol);
    }

    QRgb lit() const { return display->palette().color(QPalette::WindowText).rgb(); }
    QRgb unlit() const { return display->palette().color(QPalette::Button).rgb(); }

    SegmentDisplay* display = nullptr;
    QImage lastPicture;
};

TEST_F(Display, ShowSymbolRepaintsOnePositionOnly) {
    for (int p = 0; p < 4; ++p)
        display->showSymbol(p, 8);
    display->showSymbol(1, 1);
    EXPECT_EQ(display->litSegments(1), kSegmentB | kSegmentC);
    EXPECT_EQ(display->litSegments(0), *segmentPattern(8));
    EXPECT_EQ(display->litSegments(2), *segmentPattern(8));

    display->showSymbol(2, kSymbolL);
    EXPECT_EQ(display->litSegments(2), kSegmentD | kSegmentE | kSegmentF);
    display->showSymbol(3, kSymbolMinus);
    EXPECT_EQ(display->litSegments(3), kSegmentG);
    display->showSymbol(0, kSymbolBlank);
    EXPECT_EQ(display->litSegments(0), 0);
    // The point and the marks of the start state stay.
    EXPECT_EQ(displayText(*display), "  1.L- mA AC");
}

TEST_F(Display, ShowSymbolIgnoresSymbolsAndPositionsOutOfRange) {
    display->showSymbol(0, 8);
    for (int symbol : {13, -1, 1000})
        display->showSymbol(0, symbol);
    EXPECT_EQ(display->litSegments(0), *segmentPattern(8));
    const QString shown = displayText(*display);
    display->showSymbol(4, 1);
    display->showSymbol(-1, 1);
    EXPECT_EQ(displayText(*display), shown);
}

TEST_F(Display, SetReadingDrawsDigitsPointAndMarks) {
    display->setReading(Reading::fromMeter(1234, 0x62)); // mA, two decimals, DC
    EXPECT_EQ(displayText(*display), " 12.34 mA DC");

    // A reading with one decimal moves the point: only one is ever lit.
    display->setReading(Reading::fromMeter(5, 0x19)); // A, one decimal, negative
    EXPECT_EQ(displayText(*display), "-  0.5 A AC");

    // Above the overload value the digits stay and every point goes out; flags that name
    // no unit leave the unit.
    display->setReading(Reading::fromMeter(65535, 0x48));
    EXPECT_EQ(displayText(*display), "-  05 A DC");
}

// The digits stand side by side inside the display, left to right, each painted in its own
// place: lit segments in the text colour on the button colour of the panel.
TEST_F(Display, EachPositionPaintsInItsOwnPlace) {
    const QRect inside = display->rect();
    std::array<QRect, kDigitPositions> digits;
    for (int p = 0; p < kDigitPositions; ++p) {
        SCOPED_TRACE(p);
        const Pixels eight =
            change([&] { showEverywhere(kSymbolBlank); }, [&] { display->showSymbol(p, 8); });
        ASSERT_FALSE(eight.empty());
        EXPECT_TRUE(eight.allOf(lastPicture, lit()));
        digits[std::size_t(p)] = eight.box();
        EXPECT_TRUE(inside.contains(eight.box()));
        if (p > 0) {
            EXPECT_LT(digits[std::size_t(p - 1)].right(), eight.box().left());
            EXPECT_EQ(digits[std::size_t(p - 1)].top(), eight.box().top());
            EXPECT_EQ(digits[std::size_t(p - 1)].bottom(), eight.box().bottom());
        }
        // Unlit, a segment is painted in the button colour.
        const Pixels blank = change([&] { display->showSymbol(p, 8); },
                                    [&] { display->showSymbol(p, kSymbolBlank); });
        EXPECT_TRUE(blank.allOf(lastPicture, unlit()));
        EXPECT_EQ(blank.box(), eight.box());
    }

    // A vertical bar lies over the end of a horizontal bar it meets: with the top bar lit
    // and the upper left one unlit (a 7), the corner they share is unlit.
    const Pixels upperLeft = change([&] { showEverywhere(3); }, [&] { showEverywhere(9); });
    showEverywhere(7);
    const QImage seven = picture();
    for (int p = 0; p < kDigitPositions; ++p) {
        SCOPED_TRACE(p);
        const QRect bar = upperLeft.boxWithin(digits[std::size_t(p)]);
        ASSERT_FALSE(bar.isEmpty());
        EXPECT_EQ(bar.top(), digits[std::size_t(p)].top());
        EXPECT_EQ(seven.pixel(bar.right(), bar.top()), unlit());
        EXPECT_EQ(seven.pixel(bar.right() + 1, bar.top()), lit());
    }

    // The decimal point after position k sits on the digits' baseline, between position k
    // and the next.
    for (int k = 0; k < kDigitPositions - 1; ++k) {
        SCOPED_TRACE(k);
        const int decimals = 3 - k;
        const Pixels point =
            change([&] { display->setReading(Reading::fromMeter(8888, 0x20)); },
                   [&] { display->setReading(Reading::fromMeter(8888, 0x20 | decimals)); });
        ASSERT_FALSE(point.empty());
        EXPECT_TRUE(point.allOf(lastPicture, lit()));
        EXPECT_EQ(display->litPoint(), k);
        EXPECT_LT(digits[std::size_t(k)].right(), point.box().left());
        EXPECT_LT(point.box().right(), digits[std::size_t(k + 1)].left());
        EXPECT_EQ(point.box().bottom(), digits[std::size_t(k)].bottom());
    }

    // The minus bar lies left of the first digit at the height of its middle bar and over
    // the segments it meets, in the colour of the lit segments.
    const Pixels middle = change([&] { showEverywhere(0); }, [&] { showEverywhere(8); });
    const Pixels minus = change([&] { display->setReading(Reading::fromMeter(0, 0x20)); },
                                [&] { display->setReading(Reading::fromMeter(0, 0x28)); });
    ASSERT_FALSE(minus.empty());
    EXPECT_TRUE(minus.allOf(lastPicture, lit()));
    EXPECT_TRUE(inside.contains(minus.box()));
    EXPECT_LT(minus.box().left(), digits[0].left());
    EXPECT_TRUE(minus.box().intersects(digits[0]));
    EXPECT_EQ(minus.box().top(), middle.box().top());
    EXPECT_EQ(minus.box().bottom(), middle.box().bottom());

    // The mode mark stands left of the digits and the unit right of them, inside the display.
    const QList<QLabel*> labels = display->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    for (const QLabel* label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_TRUE(inside.contains(label->geometry()));
        if (label->text() == display->unitText())
            EXPECT_GT(label->x(), digits[kDigitPositions - 1].right());
        else
            EXPECT_LE(label->geometry().right(), digits[0].left());
    }
}

} // namespace
