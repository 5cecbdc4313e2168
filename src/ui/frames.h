#pragma once

#include <QColor>
#include <QGroupBox>
#include <QTextEdit>
#include <QWidget>

// The plain controls the window is built of.

// A frame: an etched border with its caption at the top left, filled with the button colour,
// the colour of the whole window.
class Frame : public QGroupBox {
    Q_OBJECT

public:
    explicit Frame(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The link lamp: a round light that is green, black or unlit (the button colour).
class LinkLamp : public QWidget {
    Q_OBJECT

public:
    enum class Light { Unlit, Green, Black };

    explicit LinkLamp(QWidget* parent = nullptr);

    Light light() const { return light_; }
    void setLight(Light light);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Light light_ = Light::Unlit;
};

// A read-only box of plain text. It keeps its text exactly as given, CR LF line ends
// included, and shows one line per CR LF; a fixed line height lets a known number of lines
// fit the box.
class PageBox : public QTextEdit {
    Q_OBJECT

public:
    explicit PageBox(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    // Line height in pixels, or 0 for the font's own.
    void setLineHeight(int pixels);
    int lineHeight() const { return lineHeight_; }

private:
    void applyLineHeight();

    QString text_;
    int lineHeight_ = 0;
};
