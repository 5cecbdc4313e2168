#pragma once

#include "log/run_summary.h"
#include "meter/device_frame.h"
#include "meter/reading_limit.h"

#include <QWidget>

#include <deque>
#include <memory>

class Dialogs;
class EventWatcher;
class Frame;
class LinkLamp;
class MeterLink;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class ReadingLog;
class RecordBook;
class RecordsPanel;
class SegmentDisplay;
class TrendChart;

// The main window. It shows what the meter link, the record book and the reading log tell
// it, and turns clicks into their slots: three views (the Current reading, the Curve of the
// latest readings, the History of the stored records), the buttons that choose them and
// put the records out, and a status box with the link's state and lamp.
//
// The file dialogs, the printer dialog and the messages go through the Dialogs seam, which
// tests replace so that no test ever waits on a modal dialog.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    enum class View { Current, Curve, History };
    enum class Button { Current, Curve, History, Delete, Save, Print, Next, Back };
    enum class Lamp { Unlit, Green, Black };

    // The link, the records and the log must outlive the window.
    MainWindow(MeterLink& link, RecordBook& records, ReadingLog& log, QWidget* parent = nullptr);
    ~MainWindow() override;

    void setDialogs(std::unique_ptr<Dialogs> dialogs);
    Dialogs& dialogs() const { return *dialogs_; }

    // The start-up state: the Current view showing 0.00 mA AC, the curve set up once.
    void load();

    // What the window shows, for tests and the run.
    View view() const;
    const SegmentDisplay& display() const { return *display_; }
    const TrendChart& trendChart() const { return *trendChart_; }
    QString pageText() const;
    QString linkStateText() const;
    Lamp lamp() const;
    QString recordStatusText() const;
    QString recordCountText() const;
    QPushButton* button(Button which) const;
    // The panel of a view, where its context menu opens.
    QWidget* panel(View view) const;
    // The reading as the display shows it and the log writes it: "-12.34 mA DC".
    QString shownReadingText() const;
    // The meter's reading the Current view shows now; nothing while it shows none (another
    // view, the 0 shown until the next reading comes, or a meter that no longer answers).
    std::optional<Reading> liveReading() const;

    // The menu a right-click on `control` opens: the caller owns it. Null where the control
    // lies in no panel with a menu, or its panel is hidden.
    std::unique_ptr<QMenu> contextMenu(QWidget* control);

    std::optional<ReadingLimit> limit() const { return limit_; }
    // The summary of the readings since the log started or, without a log, since the
    // window opened, and the last kEventsListed leakage events.
    QString summaryText() const;

    // The run's leakage events, which must outlive the window: the caption counts them next
    // to the limit, and the summary tells and lists them.
    void watchEvents(EventWatcher& events);
    static constexpr int kEventsListed = 20;

public Q_SLOTS:
    void showCurrent();
    void showCurve();
    void showHistory();
    void deleteRecords();
    void saveRecords();
    void printRecords();

    // Starting and stopping the reading log tell the user through the dialogs when the
    // file cannot be logged to or did not close cleanly, and return false then.
    bool startLogging(const QString& path);
    bool stopLogging();
    // Asks for a file and starts logging to it, or stops the log that runs.
    void toggleLogging();

    // Judges the readings shown against a leakage limit, or none: the display turns red
    // while the reading shown fails, the curve draws the limit, and the caption names it.
    void setLimit(std::optional<ReadingLimit> limit);
    // Asks for a limit ("Set limit…"), or clears it ("No limit"); the choice is also told
    // through limitChosen().
    void askForLimit();
    void clearLimit();
    // Shows the summary without holding the window up.
    void showSummary();
    // Asks for a log and has it opened in the log viewer ("Open log…"), or has the log being
    // written opened there and followed ("View this log"); see logViewWanted().
    void openLog();
    void viewThisLog();

    void copyReading();
    void saveCurveImage();
    void copyCurveImage();
    void exportRecordsCsv();
    void copyRecordPage();

Q_SIGNALS:
    // The user chose a limit, or none, for everything that judges readings.
    void limitChosen(std::optional<ReadingLimit> limit);
    // The log at path is to be shown in the log viewer, and followed as it grows.
    void logViewWanted(const QString& path, bool follow);
    // The Inspection window is wanted ("Inspection…").
    void inspectionWanted();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void connectSources();
    void hidePanels();
    void setRecordButtonsEnabled(bool enabled);
    void showReading(const Reading& reading);
    void showLinkState(bool up);
    void blinkLamp();
    void showRecordProgress(const StoredRecord& record, int recordsRead);
    void showDownloadedRecords();
    void showCaption();
    void showAlarm();
    void showContextMenu(QWidget* control, const QPoint& globalPos);
    void holdWindowSize();

    MeterLink& link_;
    RecordBook& records_;
    ReadingLog& log_;
    std::unique_ptr<Dialogs> dialogs_;

    Frame* buttonBox_ = nullptr;
    QPushButton* currentButton_ = nullptr;
    QPushButton* curveButton_ = nullptr;
    QPushButton* historyButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* printButton_ = nullptr;

    Frame* statusBox_ = nullptr;
    QLabel* linkStateLabel_ = nullptr;
    LinkLamp* linkLamp_ = nullptr;
    QLabel* recordStatusLabel_ = nullptr;
    QLabel* recordCountLabel_ = nullptr;

    Frame* contentArea_ = nullptr;
    Frame* currentPanel_ = nullptr;
    SegmentDisplay* display_ = nullptr;
    TrendChart* trendChart_ = nullptr;
    RecordsPanel* historyPanel_ = nullptr;

    // Window-wide shortcuts, also shown in the menus that hold them.
    QAction* copyReadingAction_ = nullptr;
    QAction* loggingAction_ = nullptr;

    // The latest reading, in whose unit and mode the Current view redraws 0.
    Reading latest_;
    // What the display shows last, which Copy reading copies.
    Reading shown_;
    // The display shows a reading that came from the meter, not the 0 shown until one comes.
    bool meterReadingShown_ = false;
    // The Curve view is up and new readings are plotted.
    bool curveShowing_ = false;
    bool linkUp_ = false;
    QString lastSaveFileName_;
    std::optional<ReadingLimit> limit_;
    // The readings since the window opened, and since the log started.
    RunSummary windowSummary_;
    RunSummary logSummary_;
    EventWatcher* events_ = nullptr;
    std::deque<LeakageEvent> lastEvents_; // the latest last, at most kEventsListed
};
