#include "ui/form1.h"

#include "app/timing.h"
#include "chart/chart_control.h"
#include "link/comm_control.h"
#include "log/reading_log.h"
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

// Places a new control at its designed position, in twips, and returns it.
template <typename Control>
Control* placed(Control* control, int left, int top, int width, int height) {
    placeTwips(control, left, top, width, height);
    return control;
}

} // namespace

Form1::Form1(PortMap* ports, QWidget* parent)
    : QWidget(parent), ports_(ports), dialogs_(std::make_unique<PlatformDialogs>()) {
    QFont::insertSubstitution(kCjkFace, kCjkSubstitute);
    CommonDialog1 = dialogs_.get();
    BuildControls();
    BuildDisplayPanel();
    buildContextMenus();

    MSComm1 = new CommControl(ports_, this);
    connect(MSComm1, &CommControl::onComm, this, &Form1::MSComm1_OnComm);
    // Bytes of a frame cut short by a close can never be completed.
    connect(MSComm1, &CommControl::portClosed, this, [this] { frameReceiver.dropPendingBytes(); });

    readingLog = new ReadingLog(this);
    connect(this, &Form1::readingShown, readingLog, &ReadingLog::logReading);
    connect(this, &Form1::linkChanged, readingLog, &ReadingLog::logLinkChange);
    // The message waits for the event loop: a failure found inside a tick must not hold
    // that tick open while the user reads it.
    connect(
        readingLog, &ReadingLog::failed, this,
        [this](const QString& message) {
            ShowLoggingCaption();
            CommonDialog1->showError(this, QStringLiteral("Logging"), message);
        },
        Qt::QueuedConnection);

    // Armed afresh for every tick that has work; the first start() fires after one interval.
    MainTimer1 = new QTimer(this);
    MainTimer1->setTimerType(Qt::PreciseTimer);
    MainTimer1->setSingleShot(true);
    MainTimer1->setInterval(kTickMs);
    connect(MainTimer1, &QTimer::timeout, this, &Form1::runDueTick);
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

    Frame1 = placed(new Frame(QStringLiteral("Option"), this), 120, 120, 2415, 7455);
    Command1 = placed(new QPushButton(QStringLiteral("Current"), Frame1), 120, 360, 2055, 855);
    Command2 = placed(new QPushButton(QStringLiteral("Curve"), Frame1), 120, 1440, 2055, 855);
    Command3 = placed(new QPushButton(QStringLiteral("History"), Frame1), 120, 2520, 2055, 855);
    Command4 = placed(new QPushButton(QStringLiteral("Delete"), Frame1), 120, 3600, 2055, 975);
    Command5 = placed(new QPushButton(QStringLiteral("Save"), Frame1), 120, 4800, 2055, 975);
    Command6 = placed(new QPushButton(QStringLiteral("Print"), Frame1), 120, 6000, 2055, 975);
    Command7 = placed(new QPushButton(QStringLiteral("关于我们"), Frame1), 120, 6120, 2055, 735);
    Command7->setEnabled(false);
    Command7->lower();
    for (QPushButton* b : {Command4, Command5, Command6})
        b->setEnabled(false);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);
    setTabOrder(Command3, Command4);
    setTabOrder(Command4, Command5);
    setTabOrder(Command5, Command6);

    Frame3 = placed(new Frame(QStringLiteral("Information"), this), 120, 7680, 2415, 1935);
    Label2 = placed(new QLabel(QStringLiteral("Connect:"), Frame3), 240, 240, 855, 255);
    Label3 = placed(new QLabel(QStringLiteral("No"), Frame3), 1200, 240, 615, 255);
    Shape1 = placed(new Shape(Frame3), 1900, 220, 255, 255);
    Label6 = placed(new QLabel(QStringLiteral("Status"), Frame3), 240, 600, 1935, 255);
    // The counter stands on the status line right of "Read....", wide enough for a
    // three-digit count ("Read:200Number", 14 half-width characters of the narrow CJK face)
    // and ending at the frame's inner edge.
    Label7 = placed(new QLabel(QStringLiteral("Label7"), Frame3), 1080, 600, 1290, 255);
    Label7->raise();
    Label6->setFont(cjkFont(9));
    Label7->setFont(cjkFont(9));
    Label1 = placed(new QLabel(QStringLiteral("i"), Frame3), 120, 1440, 2175, 375);

    Frame2 = placed(new Frame(QString(), this), 2640, 120, 9615, 10095);

    Frame5 = placed(new Frame(QStringLiteral("Current"), Frame2), 240, 1320, 6375, 6855);
    Frame5->hide();
    Label4 = placed(new QLabel(QStringLiteral("00"), Frame5), 7680, 360, 735, 615);
    Label4->setFont(cjkFont(36, true));
    Label4->hide();
    Label5 = placed(new QLabel(QStringLiteral("DH"), Frame5), 6360, 480, 615, 495);
    Label5->setFont(cjkFont(26.25, true));
    Label5->hide();

    Frame6 = placed(new Frame(QStringLiteral("History"), Frame2), 1680, 9360, 735, 375);
    Frame6->hide();
    RichTextBox1 = placed(new RichTextBox(Frame6), 240, 240, 9015, 7215);
    RichTextBox1->setFont(cjkFont(15.75));
    // A full page (a header and 17 rows) fits the box without scrolling.
    RichTextBox1->setLineHeight(25);
    Command10 = placed(new QPushButton(QStringLiteral("Next"), Frame6), 5160, 7680, 1215, 495);
    // The caption ends in a line end, which a button would show as an empty second line.
    Command11 = placed(new QPushButton(QStringLiteral("Back"), Frame6), 2040, 7680, 1215, 495);

    MSChart1 = new ChartControl(Frame2);
    MSChart1->setGeometryTwips(2280, 9120, 615, 855);
    MSChart1->setVisible(false);

    Frame4 = placed(new Frame(QStringLiteral("Read"), Frame2), 600, 9360, 495, 375);
    Frame4->hide();
    Text1 = placed(new QLineEdit(QStringLiteral("Text1"), Frame4), 60, 120, 375, 255);
    Command8 = placed(new QPushButton(QStringLiteral("确认"), Frame4), 60, 120, 375, 255);
    Command9 = placed(new QPushButton(QStringLiteral("Command9"), Frame4), 60, 120, 375, 255);

    // An empty picture box and a text box with no role; they are never shown.
    Picture1 = placed(new PictureBox(Frame2), 1800, 7080, 1695, 1695);
    Picture1->hide();
    Text2 = placed(new QLineEdit(QStringLiteral("Text2"), Frame2), 6720, 7920, 2415, 735);
    QPalette textPalette = Text2->palette();
    textPalette.setColor(QPalette::Base, colourFromValue(kButtonFace, textPalette));
    Text2->setPalette(textPalette);
    Text2->hide();

    RichTextBox2 = placed(new RichTextBox(this), 1680, 9840, 375, 375);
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
