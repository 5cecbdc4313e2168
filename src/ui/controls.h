#pragma once

#include <QColor>
#include <QGroupBox>
#include <QTextEdit>
#include <QWidget>

class QPalette;

// Lengths on the window are designed in twips; at 15 twips per logical pixel they map to
// Qt's device-independent pixels, which Qt scales for high-DPI screens.
inline constexpr int kTwipsPerPixel = 15;
int twipsToPixels(int twips);
void placeTwips(QWidget* widget, int left, int top, int width, int height);

// Colour values are 32-bit: 0x00BBGGRR for a plain colour, or 0x80000000 plus an index
// for a system colour. System colours paint as the matching palette colour.
inline constexpr quint32 kButtonFace = 0x8000000F;
inline constexpr quint32 kWindowFrame = 0x80000006;
inline constexpr quint32 kMenuText = 0x80000007;
QColor colourFromValue(quint32 value, const QPalette& palette);

// A frame: an etched border with its caption at the top left, filled with the button-face
// colour, so that an unlit segment or point inside it cannot be told from the fill.
class Frame : public QGroupBox {
    Q_OBJECT

public:
    explicit Frame(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A borderless box filled with one colour: the segments, points and minus bar of the
// display, and the empty picture box. It keeps the colour value it was given.
class PictureBox : public QWidget {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr, quint32 fillColor = kButtonFace);

    quint32 fillColor() const { return fillColor_; }
    void setFillColor(quint32 value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 fillColor_;
};

// The link lamp: a round shape whose fill colour is switched.
class Shape : public PictureBox {
    Q_OBJECT

public:
    using PictureBox::PictureBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A read-only plain-text holder. It keeps its text exactly as given, CR LF line ends
// included, and shows one line per CR LF. A fixed line height, when set, lets a known
// number of lines fit the box.
class RichTextBox : public QTextEdit {
    Q_OBJECT

public:
    explicit RichTextBox(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    void setFillColor(quint32 value);
    quint32 fillColor() const { return fillColor_; }

    // Line height in pixels, or 0 for the font's own.
    void setLineHeight(int pixels);
    int lineHeight() const { return lineHeight_; }

private:
    void applyLineHeight();

    QString text_;
    quint32 fillColor_ = 0x80000005; // window background
    int lineHeight_ = 0;
};
