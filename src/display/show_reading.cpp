/*
 * Drives the display that BuildDisplayPanel builds: the seven-segment digits, the minus bar, the
 * AC/DC mark, the decimal points and the unit label. ShowReading asks readingLayout what to show,
 * then has ShowDigit light each position by recolouring that position's segment boxes between the
 * unlit face colour and the lit frame colour.
 */
#include "display/segment_display.h"
#include "ui/controls.h"
#include "ui/form1.h"

#include <QLabel>

namespace {

constexpr quint32 kUnlit = kButtonFace;
constexpr quint32 kLit = kWindowFrame;

} // namespace

void Form1::ShowDigit(qint16 position, int symbol) {
    const std::optional<quint8> pattern = segmentPattern(symbol);
    // An unknown symbol, or a position outside 0 to kDigitPositions - 1, changes nothing, so the
    // digit keeps what it showed before.
    if (!pattern || position < 0 || position >= kDigitPositions)
        return;
    const auto p = std::size_t(position);
    const std::pair<PictureBox*, quint8> segments[] = {
        {lcd_g[p], kSegmentG}, {lcd_f[p], kSegmentF}, {lcd_b[p], kSegmentB}, {lcd_c[p], kSegmentC},
        {lcd_d[p], kSegmentD}, {lcd_a[p], kSegmentA}, {lcd_e[p], kSegmentE},
    };
    for (const auto& [box, bit] : segments)
        box->setFillColor((*pattern & bit) ? kLit : kUnlit);
}

void Form1::ShowReading(double value) {
    const ReadingLayout layout = readingLayout(value, state.readingFlags);
    shownValue_ = int(value);
    shownFlags_ = state.readingFlags;
    if (!layout.unit.isEmpty())
        UnitDisplay->setText(layout.unit);
    Picture3->setVisible(layout.minus);
    Label8->setText(layout.dc ? QStringLiteral("DC") : QStringLiteral("AC"));
    // Every point is cleared before at most one is lit again, so the point of an earlier reading
    // never stays on.
    for (PictureBox* point : Picture2)
        point->setFillColor(kUnlit);
    // A position with no symbol is skipped and keeps its earlier segments.
    for (int position = 0; position < kDigitPositions; ++position) {
        if (const auto symbol = layout.symbols[std::size_t(position)])
            ShowDigit(qint16(position), *symbol);
    }
    if (layout.litPoint)
        Picture2[std::size_t(*layout.litPoint)]->setFillColor(kLit);
}
