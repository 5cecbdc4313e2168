#include "display/segment_display.h"
#include "ui/controls.h"
#include "ui/form1.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>

namespace {

constexpr int kSegmentThickness = 255;
constexpr int kBarLength = 1335;
constexpr int kUpperTop = 1680;
constexpr int kLowerTop = 3000;
constexpr int kMiddleTop = 2880;
constexpr int kBottomTop = 4080;

// Left edge of digit position p.
constexpr int digitOrigin(int position) { return 480 + 1920 * position; }

PictureBox* segment(QWidget* parent, int left, int top, int width, int height) {
    auto* box = new PictureBox(parent, kButtonFace);
    placeTwips(box, left, top, width, height);
    return box;
}

} // namespace

void Form1::BuildDisplayPanel() {
    // Horizontal bars first, so that every vertical bar lies on top of them. The bars of
    // positions 0 and 1 run the full digit width under the vertical bars; those of
    // positions 2 and 3 sit between them.
    for (int p = 0; p < kDigitPositions; ++p) {
        const int x0 = digitOrigin(p);
        const bool wide = p < 2;
        const int left = wide ? x0 : x0 + 240;
        const int width = wide ? 1215 : 735;
        const auto i = std::size_t(p);
        lcd_a[i] = segment(Frame5, left, kUpperTop, width, kSegmentThickness);
        lcd_g[i] = segment(Frame5, left, kMiddleTop, width, kSegmentThickness);
        lcd_d[i] = segment(Frame5, left, kBottomTop, width, kSegmentThickness);
    }
    for (int p = 0; p < kDigitPositions; ++p) {
        const int x0 = digitOrigin(p);
        const auto i = std::size_t(p);
        lcd_f[i] = segment(Frame5, x0, kUpperTop, kSegmentThickness, kBarLength);
        lcd_b[i] = segment(Frame5, x0 + 960, kUpperTop, kSegmentThickness, kBarLength);
        lcd_e[i] = segment(Frame5, x0, kLowerTop, kSegmentThickness, kBarLength);
        lcd_c[i] = segment(Frame5, x0 + 960, kLowerTop, kSegmentThickness, kBarLength);
    }

    // Picture8 lies beneath the point after position 2 and shows nothing.
    Picture8[0] = segment(Frame5, 5760, 4200, kSegmentThickness, kSegmentThickness);
    for (int k = 0; k < 3; ++k)
        Picture2[std::size_t(k)] =
            segment(Frame5, 1920 + 1920 * k, kBottomTop, kSegmentThickness, kSegmentThickness);

    // The minus bar lies over the segments of position 0.
    Picture3 = new PictureBox(Frame5, kMenuText);
    placeTwips(Picture3, 120, 2880, 615, 255);

    QFont markFont(QStringLiteral("宋体"));
    markFont.setPointSizeF(14.25);
    markFont.setBold(true);
    Label8 = new QLabel(QStringLiteral("AC"), Frame5);
    Label8->setFont(markFont);
    placeTwips(Label8, 120, 1920, 375, 375);

    QFont unitFont(QStringLiteral("宋体"));
    unitFont.setPointSizeF(42);
    UnitDisplay = new QLabel(QStringLiteral("mA"), Frame5);
    UnitDisplay->setFont(unitFont);
    UnitDisplay->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    placeTwips(UnitDisplay, 7920, 3840, 855, 735);
}
