#include "ui/form1.h"

#include "app/timing.h"
#include "chart/chart_control.h"
#include "link/comm_control.h"
#include "records/report_dialogs.h"
#include "ui/controls.h"

#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

namespace {

// The CJK face the window's fonts are designed in. Noto Sans Mono CJK SC stands in for
// it: its Latin letters are half-width and every Chinese character exactly two columns,
// so "mA" fits its label and the record list's columns line up.
const QString kCjkFace = QStringLiteral("宋体");
const QString kCjkSubstitute = QStringLiteral("Noto Sans Mono CJK SC");

QFont cjkFont(double pointSize, bool bold = false) {
    QFont font(kCjkFace);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QGroupBox* frame(QWidget* parent, const QString& caption, int left, int top, int width,
                 int height) {
    auto* box = new Frame(caption, parent);
    placeTwips(box, left, top, width, height);
    return box;
}

QPushButton* button(QWidget* parent, const QString& caption, int left, int top, int width,
                    int height) {
    auto* b = new QPushButton(caption, parent);
    placeTwips(b, left, top, width, height);
    return b;
}

QLabel* label(QWidget* parent, const QString& caption, int left, int top, int width,
              int height) {
    auto* l = new QLabel(caption, parent);
    placeTwips(l, left, top, width, height);
    return l;
}

QLineEdit* textBox(QWidget* parent, const QString& text, int left, int top, int width,
                   int height) {
    auto* t = new QLineEdit(text, parent);
    placeTwips(t, left, top, width, height);
    return t;
}

} // namespace

Form1::Form1(PortMap* ports, QWidget* parent)
    : QWidget(parent), ports_(ports), dialogs_(std::make_unique<PlatformDialogs>()) {
    QFont::insertSubstitution(kCjkFace, kCjkSubstitute);
    CommonDialog1 = dialogs_.get();
    BuildControls();
    BuildDisplayPanel();

    MSComm1 = new CommControl(ports_, this);
    connect(MSComm1, &CommControl::onComm, this, &Form1::MSComm1_OnComm);
    // Bytes of a frame cut short by a close can never be completed.
    connect(MSComm1, &CommControl::portClosed, this, [this] { frameReceiver.dropPendingBytes(); });

    MainTimer1 = new QTimer(this);
    MainTimer1->setTimerType(Qt::PreciseTimer);
    MainTimer1->setInterval(kTickMs);
    connect(MainTimer1, &QTimer::timeout, this, &Form1::MainTimer1_Timer);
}

Form1::~Form1() = default;

void Form1::setDialogs(std::unique_ptr<ReportDialogs> dialogs) {
    dialogs_ = std::move(dialogs);
    CommonDialog1 = dialogs_.get();
}

void Form1::BuildControls() {
    // The caption carries a trailing line end, which a title bar would show as an artefact.
    setWindowTitle(QStringLiteral("Galvora"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/galvora/galvora.png"));
    icon.addFile(QStringLiteral(":/galvora/galvora64.png"));
    setWindowIcon(icon);
    // Everything on the window is filled with the button-face colour.
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    setPalette(p);
    resize(twipsToPixels(12345), twipsToPixels(10380));

    Frame1 = frame(this, QStringLiteral("Option"), 120, 120, 2415, 7455);
    Command1 = button(Frame1, QStringLiteral("Current"), 120, 360, 2055, 855);
    Command2 = button(Frame1, QStringLiteral("Curve"), 120, 1440, 2055, 855);
    Command3 = button(Frame1, QStringLiteral("History"), 120, 2520, 2055, 855);
    Command4 = button(Frame1, QStringLiteral("Delete"), 120, 3600, 2055, 975);
    Command5 = button(Frame1, QStringLiteral("Save"), 120, 4800, 2055, 975);
    Command6 = button(Frame1, QStringLiteral("Print"), 120, 6000, 2055, 975);
    Command7 = button(Frame1, QStringLiteral("关于我们"), 120, 6120, 2055, 735);
    Command7->setEnabled(false);
    Command7->lower();
    for (QPushButton* b : {Command4, Command5, Command6})
        b->setEnabled(false);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);
    setTabOrder(Command3, Command4);
    setTabOrder(Command4, Command5);
    setTabOrder(Command5, Command6);

    Frame3 = frame(this, QStringLiteral("Information"), 120, 7680, 2415, 1935);
    Label2 = label(Frame3, QStringLiteral("Connect:"), 240, 240, 855, 255);
    Label3 = label(Frame3, QStringLiteral("No"), 1200, 240, 615, 255);
    Shape1 = new Shape(Frame3);
    placeTwips(Shape1, 1900, 220, 255, 255);
    Label6 = label(Frame3, QStringLiteral("Status"), 240, 600, 1935, 255);
    Label7 = label(Frame3, QStringLiteral("Label7"), 1440, 600, 855, 255);
    Label7->raise();
    Label1 = label(Frame3, QStringLiteral("i"), 120, 1440, 2175, 375);

    Frame2 = frame(this, QString(), 2640, 120, 9615, 10095);

    Frame5 = frame(Frame2, QStringLiteral("Current"), 240, 1320, 6375, 6855);
    Frame5->hide();
    Label4 = label(Frame5, QStringLiteral("00"), 7680, 360, 735, 615);
    Label4->setFont(cjkFont(36, true));
    Label4->hide();
    Label5 = label(Frame5, QStringLiteral("DH"), 6360, 480, 615, 495);
    Label5->setFont(cjkFont(26.25, true));
    Label5->hide();

    Frame6 = frame(Frame2, QStringLiteral("History"), 1680, 9360, 735, 375);
    Frame6->hide();
    RichTextBox1 = new RichTextBox(Frame6);
    placeTwips(RichTextBox1, 240, 240, 9015, 7215);
    RichTextBox1->setFont(cjkFont(15.75));
    // A full page (a header and 17 rows) fits the box without scrolling.
    RichTextBox1->setLineHeight(25);
    Command10 = button(Frame6, QStringLiteral("Next"), 5160, 7680, 1215, 495);
    // The caption ends in a line end, which a button would show as an empty second line.
    Command11 = button(Frame6, QStringLiteral("Back"), 2040, 7680, 1215, 495);

    MSChart1 = new ChartControl(Frame2);
    MSChart1->setGeometryTwips(2280, 9120, 615, 855);
    MSChart1->setVisible(false);

    Frame4 = frame(Frame2, QStringLiteral("Read"), 600, 9360, 495, 375);
    Frame4->hide();
    Text1 = textBox(Frame4, QStringLiteral("Text1"), 60, 120, 375, 255);
    Command8 = button(Frame4, QStringLiteral("确认"), 60, 120, 375, 255);
    Command9 = button(Frame4, QStringLiteral("Command9"), 60, 120, 375, 255);

    // An empty picture box and a text box with no role; they are never shown.
    Picture1 = new PictureBox(Frame2);
    placeTwips(Picture1, 1800, 7080, 1695, 1695);
    Picture1->hide();
    Text2 = textBox(Frame2, QStringLiteral("Text2"), 6720, 7920, 2415, 735);
    QPalette textPalette = Text2->palette();
    textPalette.setColor(QPalette::Base, colourFromValue(kButtonFace, textPalette));
    Text2->setPalette(textPalette);
    Text2->hide();

    RichTextBox2 = new RichTextBox(this);
    placeTwips(RichTextBox2, 1680, 9840, 375, 375);
    RichTextBox2->setFont(cjkFont(9));
    RichTextBox2->setText(QStringLiteral("RichTextBox2"));
    RichTextBox2->hide();

    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
    connect(Command10, &QPushButton::clicked, this, &Form1::Command10_Click);
    connect(Command11, &QPushButton::clicked, this, &Form1::Command11_Click);
}

void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        ShowCentred();
}

void Form1::ShowCentred() {
    HoldWindowSize();
    if (const QScreen* screen = this->screen()) {
        QRect frameRect = frameGeometry();
        frameRect.moveCenter(screen->availableGeometry().center());
        move(frameRect.topLeft());
    }
}
