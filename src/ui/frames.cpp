/*
 * Paints the window's frames, the link lamp and the record page box from palette roles and fixed
 * RGB values. Frame and PageBox take their fill from the palette's Button role, and LinkLamp
 * repaints only when setLight changes its state. PageBox stores the text it is given unchanged,
 * shows a copy with CR LF turned into line breaks, and re-applies its fixed line height each time
 * that copy replaces the document.
 */
#include "ui/frames.h"

#include <QPainter>
#include <QPalette>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>

Frame::Frame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

void Frame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& p = palette();
    painter.fillRect(rect(), p.color(QPalette::Button));

    const QFontMetrics metrics(font());
    const int top = title().isEmpty() ? 0 : metrics.height() / 2;
    // The two-pixel inset on the right and bottom leaves room for the light copy drawn one pixel
    // down and to the right.
    const QRect border = rect().adjusted(0, top, -2, -2);
    painter.setPen(p.color(QPalette::Mid));
    painter.drawRect(border);
    painter.setPen(p.color(QPalette::Light));
    painter.drawRect(border.translated(1, 1));

    if (!title().isEmpty()) {
        const QRect caption(6, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
        painter.fillRect(caption, p.color(QPalette::Button));
        // A disabled frame draws its caption in the Disabled colour group.
        painter.setPen(
            p.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(caption, Qt::AlignCenter, title());
    }
}

// The lamp paints every pixel of its rectangle, so Qt is told to skip erasing it.
LinkLamp::LinkLamp(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void LinkLamp::setLight(Light light) {
    // Setting the same light again triggers no repaint.
    if (light_ == light)
        return;
    light_ = light;
    update();
}

void LinkLamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Because the background is not erased, the corners outside the circle are filled with the
    // window colour first.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    switch (light_) {
    case Light::Unlit:
        // Unlit uses the same Button role that the frames fill with.
        painter.setBrush(palette().color(QPalette::Button));
        break;
    case Light::Green:
        painter.setBrush(QColor(0x00, 0xFF, 0x00));
        break;
    case Light::Black:
        painter.setBrush(QColor(0x00, 0x00, 0x00));
        break;
    }
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

PageBox::PageBox(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    // The list is filled with the button colour, as the rest of the window.
    QPalette p = palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    setPalette(p);
}

void PageBox::setText(const QString& text) {
    text_ = text;
    QString shown = text;
    // For example, "x\r\ny\r\n" is stored as given but shown as "x\ny".
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // A trailing line end closes the last line; it opens no empty one on screen.
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    setPlainText(shown);
    // The new blocks from setPlainText need the fixed height set again.
    applyLineHeight();
}

void PageBox::setLineHeight(int pixels) {
    lineHeight_ = pixels;
    applyLineHeight();
}

void PageBox::applyLineHeight() {
    if (lineHeight_ <= 0)
        return;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(lineHeight_, QTextBlockFormat::FixedHeight);
    // Every block of the document gets a FixedHeight line of lineHeight_ pixels.
    cursor.mergeBlockFormat(format);
}
