#pragma once

#include "app/meter_state.h"
#include "app/tick_schedule.h"
#include "link/frame_receiver.h"
#include "records/record_text.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class ChartControl;
class CommControl;
class PictureBox;
class PortMap;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class ReadingLog;
class ReportDialogs;
class RichTextBox;
class Shape;

// The main window. It owns the state record and every control by its designer name; its
// handlers and procedures are defined in the folder of their subsystem:
//   src/app       MainTimer1_Timer, TickWork, BlinkLinkLamp, HoldWindowSize, the tick driver
//   src/link      MSComm1_OnComm, ScanPorts, ProbeNextPort, SendLinkCheck,
//                 SendReadingRequest, SendRecordRequest
//   src/protocol  ServiceProtocol
//   src/display   BuildDisplayPanel, ShowDigit, ShowReading
//   src/chart     Command2_Click, AddTrendSample
//   src/records   Command3_Click, Command4_Click, Command5_Click, Command6_Click,
//                 Command10_Click, Command11_Click, ListRecordPage, BuildRecordReport,
//                 ServiceRecordReply
//   src/ui        the controls and their layout, HidePanels, Command1_Click, Form_Load
//
// The window is constructed, Form_Load runs before it is first shown, and then the timer
// is started; tests leave the timer off and call MainTimer1_Timer() one tick at a time.
//
// MainTimer1 is a single-shot timer armed for the next tick that has work (see
// tick_schedule.h); the ticks before it are only counted when it fires. start() begins
// the ticks: its first timeout is tick 1.
class Form1 : public QWidget {
    Q_OBJECT

public:
    // The window talks to the ports that `ports` maps; the map must outlive the window.
    explicit Form1(PortMap* ports, QWidget* parent = nullptr);
    ~Form1() override;

    // The file dialog, printer dialog and message boxes go through this seam; tests
    // replace it so that no test ever waits on a modal dialog.
    void setDialogs(std::unique_ptr<ReportDialogs> dialogs);

    MeterState state;

    // Left column: view and record buttons.
    QGroupBox* Frame1 = nullptr;
    QPushButton* Command1 = nullptr; // Current
    QPushButton* Command2 = nullptr; // Curve
    QPushButton* Command3 = nullptr; // History
    QPushButton* Command4 = nullptr; // Delete
    QPushButton* Command5 = nullptr; // Save
    QPushButton* Command6 = nullptr; // Print
    QPushButton* Command7 = nullptr; // never operable; lies beneath Command6

    // Status box.
    QGroupBox* Frame3 = nullptr;
    QLabel* Label2 = nullptr; // "Connect:"
    QLabel* Label3 = nullptr; // link state, "No" or "Yes"
    Shape* Shape1 = nullptr;  // link lamp
    QLabel* Label6 = nullptr; // record-stream status
    QLabel* Label7 = nullptr; // record count
    QLabel* Label1 = nullptr; // emptied at load; below the shortened frame

    // Content area and its panels.
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame5 = nullptr; // Current panel: the seven-segment display
    QGroupBox* Frame6 = nullptr; // History panel
    RichTextBox* RichTextBox1 = nullptr;
    QPushButton* Command10 = nullptr; // Next
    QPushButton* Command11 = nullptr; // Back
    ChartControl* MSChart1 = nullptr;
    QGroupBox* Frame4 = nullptr; // never shown
    QLineEdit* Text1 = nullptr;
    QPushButton* Command8 = nullptr;
    QPushButton* Command9 = nullptr;
    PictureBox* Picture1 = nullptr; // never shown, holds nothing
    QLineEdit* Text2 = nullptr;     // never shown

    // The display inside Frame5: seven segment arrays indexed by digit position 0..3.
    std::array<PictureBox*, 4> lcd_a{}, lcd_b{}, lcd_c{}, lcd_d{}, lcd_e{}, lcd_f{}, lcd_g{};
    std::array<PictureBox*, 3> Picture2{}; // decimal point after digit position k
    PictureBox* Picture3 = nullptr;        // minus bar
    std::array<PictureBox*, 1> Picture8{}; // beneath point 2; shows nothing
    QLabel* Label8 = nullptr;              // AC/DC mark
    QLabel* UnitDisplay = nullptr;         // "A" or "mA"
    QLabel* Label4 = nullptr;              // never shown
    QLabel* Label5 = nullptr;              // never shown

    // Holds the report; never visible.
    RichTextBox* RichTextBox2 = nullptr;

    CommControl* MSComm1 = nullptr;
    ReportDialogs* CommonDialog1 = nullptr;
    QTimer* MainTimer1 = nullptr;

    // Received frames, oldest first, until the protocol service takes them.
    FrameReceiver frameReceiver;

    // The reading log: every live reading and change of the link while it is open.
    ReadingLog* readingLog = nullptr;

    // Start-up.
    void Form_Load();

    // Tick loop.
    void MainTimer1_Timer();
    void TickWork();
    void BlinkLinkLamp();
    void HoldWindowSize();

    // The tick driver. runDueTick() is MainTimer1's handler: it counts the ticks that had
    // no work and runs the one that has, at most one per call. scheduleNextTick() re-arms
    // the timer after something outside a tick made work (a reply frame arrived); it does
    // nothing while the ticks are not running. startTicks() starts them with this moment
    // as tick 0. The clock is the monotonic clock in nanoseconds; tests set their own
    // before starting.
    void runDueTick();
    void scheduleNextTick();
    void startTicks();
    void setTickClock(std::function<qint64()> nowNs);
    qint64 lastTick() const { return lastTick_; }
    qint64 nextTickDueNs() const { return timeline_.dueNs(nextWorkTick_); }

    // Device link.
    void MSComm1_OnComm();
    // The receiving half of MSComm1_OnComm: takes bytes as the port handed them over.
    void takeReceivedBytes(const QByteArray& bytes);
    void ScanPorts();
    void ProbeNextPort();
    void SendLinkCheck();
    void SendReadingRequest();
    void SendRecordRequest();

    // Protocol service.
    void ServiceProtocol();
    // Takes the oldest received reply into rxFrame and acts on it; returns what it was.
    ReplyKind ActOnOldestReply();

    // Reading display.
    void ShowDigit(qint16 position, int symbol);
    void ShowReading(double value);

    // Views and trend curve.
    void HidePanels();
    void Command1_Click();
    void Command2_Click();
    void AddTrendSample(double value);

    // Stored records.
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Command10_Click();
    void Command11_Click();
    void ListRecordPage(qint16 first);
    void BuildRecordReport();
    void ServiceRecordReply();

    // Reading log. Starting and stopping tell the user through the dialogs when the file
    // cannot be logged to or did not close cleanly, and return false then; the caption
    // names the file while the log runs.
    bool StartLogging(const QString& path);
    bool StopLogging();
    void ShowLoggingCaption();

    // Context menus and shortcuts (src/ui/context_menus.cpp). The reading display, the
    // curve and the record list each offer what can be done with them by right-click.
    // contextMenu() builds the menu a right-click on `control` opens: the caller owns it,
    // and it is null where the control lies in no panel with a menu or its panel is hidden.
    std::unique_ptr<QMenu> contextMenu(QWidget* control);
    // The reading as the display shows it and the log writes it: "-12.34 mA DC".
    QString shownReadingText() const;
    void copyReading();
    // Asks for a file and starts logging to it, or stops the log that runs.
    void toggleLogging();
    void saveChartImage();
    void copyChartImage();
    void exportRecordsCsv();
    void copyRecordPage();

Q_SIGNALS:
    // What happened, for observers such as the reading log and a run without a window.
    // A live reading was shown: its raw value and flags byte.
    void readingShown(int value, int flags);
    // The meter answered and the link came up, or the link was declared down.
    void linkChanged(bool up);
    // The meter sent the end of its stored records; these are the records downloaded.
    void recordsDownloaded(const StoredRecords& records);
    // The stored records stopped coming before their end: the hold on polling lapsed.
    void recordDownloadStopped(int recordsRead);
    // A port exists but this user may not open it.
    void portRefused(const QString& device);

private:
    void BuildControls();
    void BuildDisplayPanel();
    void SetUpPort(int port);
    bool ReopenPort();
    void SendRequest(const QByteArray& frame);
    void TakeLinkDown();
    void ShowCentred();
    // Asks for a file to save in, through the dialogs: the name it is written under, or an
    // empty text when the user cancelled or would not replace the existing file.
    QString chooseFileToSave(const QString& suggested, const QStringList& filters,
                             const QString& selectedFilter);
    void buildContextMenus();
    void showContextMenu(QWidget* control, const QPoint& globalPos);

    void armTimerFor(qint64 tick);
    void countTicksUpTo(qint64 tick);

    PortMap* ports_;
    std::unique_ptr<ReportDialogs> dialogs_;
    QString lastSaveFileName_;
    // The records of the last download that reached its end, which Save and Export write
    // while a newer download is still under way.
    StoredRecords downloadedRecords_;
    // The raw value and flags the display shows last, which Copy reading copies.
    int shownValue_ = 0;
    int shownFlags_ = 0;
    // Window-wide shortcuts, also shown in the menus that hold them.
    QAction* copyReadingAction_ = nullptr;
    QAction* loggingAction_ = nullptr;

    std::function<qint64()> tickClock_;
    TickTimeline timeline_;
    bool ticksStarted_ = false;
    bool inTick_ = false;
    qint64 lastTick_ = 0;     // the latest tick run or counted
    qint64 nextWorkTick_ = 0; // the tick MainTimer1 is armed for

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
