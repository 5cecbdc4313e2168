/*
 * Converts designed twip lengths and 32-bit colour values into Qt pixels and colours, and defines
 * the custom-painted widgets that use them. Frame, PictureBox and Shape draw themselves in
 * paintEvent from the palette and colourFromValue; Shape reuses PictureBox's stored fill value and
 * changes only the shape it paints. RichTextBox keeps the raw text it is given, shows a copy with
 * CR LF turned into line breaks, and re-applies its fixed line height whenever that copy replaces
 * the document.
 */
#include "ui/controls.h"

#include <QPainter>
#include <QPalette>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>

// Rounds to the nearest pixel, so 2415 twips gives 161 and 7 twips gives 0.
int twipsToPixels(int twips) { return qRound(double(twips) / kTwipsPerPixel); }

void placeTwips(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                        twipsToPixels(height));
}

QColor colourFromValue(quint32 value, const QPalette& palette) {
    // The top bit marks a system colour whose low byte picks a palette role, so 0x8000000F gives
    // Button; any index not listed falls back to Window.
    if (value & 0x80000000u) {
        switch (value & 0xFFu) {
        case 15: // button face
            return palette.color(QPalette::Button);
        case 6: // window frame
        case 7: // menu text
            return palette.color(QPalette::WindowText);
        case 5: // window background
            return palette.color(QPalette::Base);
        case 8: // window text
            return palette.color(QPalette::Text);
        default:
            return palette.color(QPalette::Window);
        }
    }
    // Otherwise the value reads as 0x00BBGGRR, so 0x0000FF00 gives red 0, green 255, blue 0, and
    // the high byte is ignored.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

Frame::Frame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

void Frame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& p = palette();
    painter.fillRect(rect(), colourFromValue(kButtonFace, p));

    const QFontMetrics metrics(font());
    // With a caption, the border starts half a text height down so that its top line runs through
    // the caption's middle.
    const int top = title().isEmpty() ? 0 : metrics.height() / 2;
    // Pulling the right and bottom in by 2 keeps the light copy, drawn one pixel lower right,
    // inside the widget, which gives the etched look.
    const QRect border = rect().adjusted(0, top, -2, -2);
    painter.setPen(p.color(QPalette::Mid));
    painter.drawRect(border);
    painter.setPen(p.color(QPalette::Light));
    painter.drawRect(border.translated(1, 1));

    if (!title().isEmpty()) {
        const QRect caption(6, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
        // Filling the caption box blanks the border line behind the title.
        painter.fillRect(caption, colourFromValue(kButtonFace, p));
        painter.setPen(
            p.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(caption, Qt::AlignCenter, title());
    }
}

PictureBox::PictureBox(QWidget* parent, quint32 fillColor)
    : QWidget(parent), fillColor_(fillColor) {
    // paintEvent covers the whole rectangle, so Qt need not erase first; Shape gets this too
    // through the inherited constructor.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::setFillColor(quint32 value) {
    // An unchanged value schedules no repaint.
    if (fillColor_ == value)
        return;
    fillColor_ = value;
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), colourFromValue(fillColor_, palette()));
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Because the background is not erased, the corners outside the ellipse are painted in the
    // window colour first.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(colourFromValue(fillColor(), palette()));
    // The one-pixel inset keeps the one-pixel pen inside the rectangle.
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

RichTextBox::RichTextBox(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    // Pushes the member's default value into the Base role, so the box starts with that
    // background.
    setFillColor(fillColor_);
}

void RichTextBox::setText(const QString& text) {
    text_ = text;
    QString shown = text;
    // For example, "a\r\nb\r\n" stays in text_ as given but is shown as "a\nb", which is two
    // lines.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // A trailing line end closes the last line; it opens no empty one on screen.
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    setPlainText(shown);
    // setPlainText replaces the document's blocks, so the fixed height is set again on the new
    // ones.
    applyLineHeight();
}

void RichTextBox::setFillColor(quint32 value) {
    fillColor_ = value;
    QPalette p = palette();
    p.setColor(QPalette::Base, colourFromValue(value, p));
    setPalette(p);
}

void RichTextBox::setLineHeight(int pixels) {
    lineHeight_ = pixels;
    applyLineHeight();
}

void RichTextBox::applyLineHeight() {
    if (lineHeight_ <= 0)
        return;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(lineHeight_, QTextBlockFormat::FixedHeight);
    // Merging over the whole selection gives every block a FixedHeight line while keeping its
    // other block settings.
    cursor.mergeBlockFormat(format);
}
