/*
 * Draws the meter's display by hand. setReading turns a reading into a ReadingLayout and copies
 * its symbols, point, minus bar and mode into the widget's state, and paintEvent fills every bar
 * and point rectangle from that state, lit or unlit. Places are twips rectangles converted to
 * pixels when painted; the mode and unit are child labels placed once in the constructor. A
 * position that gets no symbol keeps the segments it had.
 */
#include "ui/segment_display.h"

#include "ui/window_layout.h"

#include <QFont>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int kSegmentThickness = 255;
constexpr int kBarLength = 1335;
constexpr int kUpperTop = 1680;
constexpr int kLowerTop = 3000;
constexpr int kMiddleTop = 2880;
constexpr int kBottomTop = 4080;

// Left edge of digit position p.
constexpr int digitOrigin(int position) { return 480 + 1920 * position; }

// The bars of a digit position. Those of positions 0 and 1 run the full digit width under
// the vertical bars; those of positions 2 and 3 sit between them.
struct SegmentPlace {
    quint8 segment;
    TwipsRect place;
};

// Example: position 2 has x0 = 480 + 3840 = 4320, so its horizontal bars start at 4560 and are 735
// wide, ending at 5295, just past the right bars' left edge at 5280; position 0's bars run from
// 480 to 1695, flush with the outer edge of its right bars.
constexpr std::array<SegmentPlace, 7> segmentPlaces(int position) {
    const int x0 = digitOrigin(position);
    const bool wide = position < 2;
    const int left = wide ? x0 : x0 + 240;
    const int width = wide ? 1215 : 735;
    // Horizontal bars first, so that every vertical bar lies on top of them.
    return {{
        {kSegmentA, {left, kUpperTop, width, kSegmentThickness}},
        {kSegmentG, {left, kMiddleTop, width, kSegmentThickness}},
        {kSegmentD, {left, kBottomTop, width, kSegmentThickness}},
        {kSegmentF, {x0, kUpperTop, kSegmentThickness, kBarLength}},
        {kSegmentB, {x0 + 960, kUpperTop, kSegmentThickness, kBarLength}},
        {kSegmentE, {x0, kLowerTop, kSegmentThickness, kBarLength}},
        {kSegmentC, {x0 + 960, kLowerTop, kSegmentThickness, kBarLength}},
    }};
}

// The decimal point after digit position k.
constexpr TwipsRect pointPlace(int k) {
    // Point k sits at x = 1920 * (k + 1): for k = 0 that is 1920, after position 0's right bars
    // (1440..1695) and before position 1 starts at 2400.
    return {1920 + 1920 * k, kBottomTop, kSegmentThickness, kSegmentThickness};
}

// The minus bar lies over the segments of position 0.
constexpr TwipsRect kMinusPlace{120, 2880, 615, 255};
constexpr TwipsRect kModePlace{120, 1920, 375, 375};
constexpr TwipsRect kUnitPlace{7920, 3840, 855, 735};

QFont displayFont(double pointSize, bool bold) {
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace

SegmentDisplay::SegmentDisplay(QWidget* parent)
    : QWidget(parent), modeLabel_(new QLabel(QStringLiteral("AC"), this)),
      unitLabel_(new QLabel(QStringLiteral("mA"), this)) {
    modeLabel_->setFont(displayFont(14.25, true));
    modeLabel_->setGeometry(kModePlace.pixels());
    unitLabel_->setFont(displayFont(42, false));
    unitLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    unitLabel_->setGeometry(kUnitPlace.pixels());
}

// The point and minus bar are always replaced, but the digits only where the layout holds a
// symbol, so an above-range reading clears the point while the old digits stay.
void SegmentDisplay::setReading(const Reading& reading) {
    const ReadingLayout layout = readingLayout(reading);
    if (!layout.unit.isEmpty())
        unitLabel_->setText(layout.unit);
    minus_ = layout.minus;
    modeLabel_->setText(layout.dc ? QStringLiteral("DC") : QStringLiteral("AC"));
    for (int position = 0; position < kDigitPositions; ++position) {
        if (const auto symbol = layout.symbols[std::size_t(position)])
            showSymbol(position, *symbol);
    }
    litPoint_ = layout.litPoint;
    update();
}

void SegmentDisplay::showSymbol(int position, int symbol) {
    const std::optional<quint8> pattern = segmentPattern(symbol);
    // A symbol outside the table or a position outside 0..3 is ignored rather than indexing past
    // the array.
    if (!pattern || position < 0 || position >= kDigitPositions)
        return;
    segments_[std::size_t(position)] = *pattern;
    update();
}

void SegmentDisplay::setAlarm(bool on) {
    // Repaints only when the alarm state actually changes.
    if (alarm_ == on)
        return;
    alarm_ = on;
    update();
}

quint8 SegmentDisplay::litSegments(int position) const {
    // Positions outside 0..3 report no lit segments instead of reading past the array.
    return position >= 0 && position < kDigitPositions ? segments_[std::size_t(position)] : 0;
}

QString SegmentDisplay::modeText() const { return modeLabel_->text(); }

QString SegmentDisplay::unitText() const { return unitLabel_->text(); }

void SegmentDisplay::paintEvent(QPaintEvent*) {
    // Unlit segments and points are painted in the button colour, which the panel beneath
    // them has too.
    QPainter painter(this);
    const QColor lit = alarm_ ? QColor(Qt::red) : palette().color(QPalette::WindowText);
    const QColor unlit = palette().color(QPalette::Button);
    for (int position = 0; position < kDigitPositions; ++position) {
        for (const SegmentPlace& bar : segmentPlaces(position)) {
            // For the symbol 1 (0x0C) only the kSegmentC and kSegmentB bits are set, so only the
            // two right bars take the lit colour.
            const bool on = (segments_[std::size_t(position)] & bar.segment) != 0;
            painter.fillRect(bar.place.pixels(), on ? lit : unlit);
        }
    }
    // There are only kDigitPositions - 1 points, one after each of positions 0..2; while litPoint_
    // is empty no point matches and all are painted unlit.
    for (int k = 0; k < kDigitPositions - 1; ++k)
        painter.fillRect(pointPlace(k).pixels(), litPoint_ == k ? lit : unlit);
    // The minus bar is painted last, over position 0's segments, and only when shown; when it is
    // off nothing is painted there, so those segments show through.
    if (minus_)
        painter.fillRect(kMinusPlace.pixels(), lit);
}
