/*
 * Builds the fixed-layout main window with its three views (the live reading on a segment display,
 * the trend curve and the downloaded records) and feeds them from MeterLink, RecordBook,
 * ReadingLog and, once watchEvents is called, an EventWatcher. latest_, shown_ and
 * meterReadingShown_ hold what the display shows, and limit_ drives the alarm, the curve's line,
 * both summaries and the caption. The constructor builds controls, then menus, then connections;
 * load() then opens the Current view. Context menus are built fresh on each right-click from
 * whichever visible panel holds the clicked control.
 */
#include "ui/main_window.h"

#include "dialogs/dialogs.h"
#include "io/file_save.h"
#include "log/event_watcher.h"
#include "log/reading_log.h"
#include "meter/meter_link.h"
#include "meter/reading_text.h"
#include "records/record_book.h"
#include "records/report_file.h"
#include "ui/frames.h"
#include "ui/records_panel.h"
#include "ui/report_print.h"
#include "ui/segment_display.h"
#include "ui/trend_chart.h"
#include "ui/window_layout.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>

namespace {

// The bare title; showCaption appends the log target, the limit and the event count to it.
const QString kCaption = QStringLiteral("Galvora");
const QString kCsvFilter = QStringLiteral("CSV (*.csv)");
const QString kPngFilter = QStringLiteral("PNG image (*.png)");
// The display at start and on the Current view: 0 in mA with two decimals, AC, positive.
// What the display shows at start: 0.00 mA AC.
const Reading kStartReading(0, 2, false, ReadingUnit::Milliamperes, ReadingMode::AC);

// The CJK face the window's fonts are designed in. Noto Sans Mono CJK SC stands in for
// it: its Latin letters are half-width and every Chinese character exactly two columns,
// so "mA" fits its label and the record list's columns line up.
const QString kCjkFace = QStringLiteral("宋体");
const QString kCjkSubstitute = QStringLiteral("Noto Sans Mono CJK SC");

// Sets the control's geometry from the placeOf table and hands back the same pointer, so creating
// and placing a control fit in one expression.
template <typename Control> Control* placed(Control* control, Place place) {
    control->setGeometry(placeOf(place));
    return control;
}

// Where a new file is offered: the user's documents folder, or the home folder on a system
// that has none.
QString suggestedPath(const QString& stem, const QString& suffix) {
    // Falls back to the home folder when no documents location is reported or it is not a
    // directory; the file name is stamped with the current time.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(timestampedFileName(stem, QDateTime::currentDateTime(), suffix));
}

// True for the panel itself or any widget inside it, so a click on an inner control counts as a
// click on the panel.
bool within(const QWidget* control, const QWidget* panel) {
    return control == panel || panel->isAncestorOf(control);
}

} // namespace

// The order matters: the font substitution comes first so fonts made in kCjkFace resolve;
// buildMenus needs the buttons and panels that buildControls makes; and buildControls calls
// hidePanels while copyReadingAction_ does not yet exist.
MainWindow::MainWindow(MeterLink& link, RecordBook& records, ReadingLog& log, QWidget* parent)
    : QWidget(parent), link_(link), records_(records), log_(log),
      dialogs_(std::make_unique<PlatformDialogs>()) {
    QFont::insertSubstitution(kCjkFace, kCjkSubstitute);
    buildControls();
    buildMenus();
    connectSources();
    // The frame may not be known yet here; resizeEvent, moveEvent and showEvent repeat this.
    holdWindowSize();
}

MainWindow::~MainWindow() = default;

void MainWindow::setDialogs(std::unique_ptr<Dialogs> dialogs) { dialogs_ = std::move(dialogs); }

void MainWindow::buildControls() {
    setWindowTitle(kCaption);
    QIcon icon;
    icon.addFile(QStringLiteral(":/galvora/galvora.png"));
    icon.addFile(QStringLiteral(":/galvora/galvora64.png"));
    setWindowIcon(icon);
    // Everything on the window is filled with the button colour.
    QPalette p = palette();
    // The window role takes the button colour, so every child that fills with the window colour
    // matches the buttons.
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    setPalette(p);

    buttonBox_ = placed(new Frame(QStringLiteral("Option"), this), Place::ButtonBox);
    currentButton_ =
        placed(new QPushButton(QStringLiteral("Current"), buttonBox_), Place::CurrentButton);
    curveButton_ = placed(new QPushButton(QStringLiteral("Curve"), buttonBox_), Place::CurveButton);
    historyButton_ =
        placed(new QPushButton(QStringLiteral("History"), buttonBox_), Place::HistoryButton);
    deleteButton_ =
        placed(new QPushButton(QStringLiteral("Delete"), buttonBox_), Place::DeleteButton);
    saveButton_ = placed(new QPushButton(QStringLiteral("Save"), buttonBox_), Place::SaveButton);
    printButton_ = placed(new QPushButton(QStringLiteral("Print"), buttonBox_), Place::PrintButton);
    // Delete, Save and Print stay off until a download reaches its end (showDownloadedRecords).
    setRecordButtonsEnabled(false);

    statusBox_ = placed(new Frame(QStringLiteral("Information"), this), Place::StatusBox);
    placed(new QLabel(QStringLiteral("Connect:"), statusBox_), Place::ConnectLabel);
    linkStateLabel_ = placed(new QLabel(QStringLiteral("No"), statusBox_), Place::LinkStateLabel);
    linkLamp_ = placed(new LinkLamp(statusBox_), Place::LinkLamp);
    recordStatusLabel_ = placed(new QLabel(statusBox_), Place::RecordStatusLabel);
    recordCountLabel_ = placed(new QLabel(statusBox_), Place::RecordCountLabel);
    QFont statusFont(kCjkFace);
    statusFont.setPointSizeF(9);
    recordStatusLabel_->setFont(statusFont);
    recordCountLabel_->setFont(statusFont);

    contentArea_ = placed(new Frame(QString(), this), Place::ContentArea);
    currentPanel_ = placed(new Frame(QStringLiteral("Current"), contentArea_), Place::CurrentPanel);
    display_ = new SegmentDisplay(currentPanel_);
    // The display fills the Current panel from its top-left corner at the panel's full size.
    display_->setGeometry(QRect(QPoint(0, 0), placeOf(Place::CurrentPanel).size()));
    historyPanel_ = placed(new RecordsPanel(contentArea_), Place::HistoryPanel);
    trendChart_ = placed(new TrendChart(contentArea_), Place::TrendChart);
    // No view is shown until load() opens the Current one.
    hidePanels();

    connect(currentButton_, &QPushButton::clicked, this, &MainWindow::showCurrent);
    connect(curveButton_, &QPushButton::clicked, this, &MainWindow::showCurve);
    connect(historyButton_, &QPushButton::clicked, this, &MainWindow::showHistory);
    connect(deleteButton_, &QPushButton::clicked, this, &MainWindow::deleteRecords);
    connect(saveButton_, &QPushButton::clicked, this, &MainWindow::saveRecords);
    connect(printButton_, &QPushButton::clicked, this, &MainWindow::printRecords);
    // Next and Back go straight to the record book, whose pageChanged comes back to the panel
    // through the connection made in connectSources.
    connect(historyPanel_, &RecordsPanel::nextClicked, &records_, &RecordBook::showNextPage);
    connect(historyPanel_, &RecordsPanel::backClicked, &records_, &RecordBook::showPreviousPage);
}

void MainWindow::connectSources() {
    connect(&link_, &MeterLink::readingReceived, this, &MainWindow::showReading);
    connect(&link_, &MeterLink::linkChanged, this, &MainWindow::showLinkState);
    connect(&link_, &MeterLink::periodElapsed, this, &MainWindow::blinkLamp);
    connect(&link_, &MeterLink::recordReceived, this, &MainWindow::showRecordProgress);
    connect(&records_, &RecordBook::pageChanged, historyPanel_, &RecordsPanel::setPageText);
    connect(&records_, &RecordBook::downloadFinished, this, &MainWindow::showDownloadedRecords);
    // A log that has just opened gets a fresh summary carrying the current limit, so its counts
    // begin with the log; the caption is refreshed on open and on close.
    connect(&log_, &ReadingLog::openChanged, this, [this](bool open) {
        if (open)
            logSummary_ = RunSummary(limit_);
        showCaption();
    });
    // The message waits for the event loop: a failure found while the link works must not
    // hold the link's wake open while the user reads it.
    connect(
        &log_, &ReadingLog::failed, this,
        [this](const QString& message) {
            dialogs_->showError(this, QStringLiteral("Logging"), message);
        },
        Qt::QueuedConnection);
}

void MainWindow::load() {
    // Setting up the curve once prepares the chart before it is first seen; the window
    // opens on the Current view showing 0.00 mA AC.
    trendChart_->resetNewest();
    trendChart_->showSetUpTitle();
    latest_ = kStartReading;
    hidePanels();
    currentPanel_->show();
    copyReadingAction_->setEnabled(true);
    // The start reading is a placeholder, not a meter reading, so liveReading gives nothing until
    // showReading runs.
    shown_ = latest_;
    meterReadingShown_ = false;
    display_->setReading(shown_);
}

// --- The views -------------------------------------------------------------------------

void MainWindow::hidePanels() {
    // buildControls calls this before buildMenus creates copyReadingAction_, hence the null check
    // on that action below.
    currentPanel_->hide();
    historyPanel_->hide();
    trendChart_->hide();
    // Leaving any view clears the curve flag, so showCurve knows to restart the chart.
    curveShowing_ = false;
    // Copy takes the reading only where it is shown; elsewhere the key copies whatever the
    // focused control has selected.
    if (copyReadingAction_)
        copyReadingAction_->setEnabled(false);
}

void MainWindow::setRecordButtonsEnabled(bool enabled) {
    for (QPushButton* button : {deleteButton_, saveButton_, printButton_})
        button->setEnabled(enabled);
}

void MainWindow::showCurrent() {
    hidePanels();
    setRecordButtonsEnabled(false);
    // Both the Current and the Curve view call holdPolling; History asks for a download instead.
    link_.holdPolling();
    currentPanel_->show();
    copyReadingAction_->setEnabled(true);
    // The display shows 0 in the unit and mode of the latest reading until the next one
    // comes.
    shown_ = latest_.withDigits(0);
    // What is shown is the zero placeholder, so liveReading reports nothing until a real reading
    // replaces it.
    meterReadingShown_ = false;
    display_->setReading(shown_);
}

void MainWindow::showCurve() {
    // The record buttons go off here and in showCurrent; showHistory leaves them alone, and a
    // finished download turns them on again.
    setRecordButtonsEnabled(false);
    hidePanels();
    link_.holdPolling();
    // hidePanels has just cleared curveShowing_, so the chart's newest point is reset every time
    // this view is chosen, and showReading adds readings to the chart from then on.
    if (!curveShowing_) {
        curveShowing_ = true;
        trendChart_->resetNewest();
    }
    trendChart_->show();
    trendChart_->showSetUpTitle();
}

void MainWindow::showHistory() {
    hidePanels();
    historyPanel_->show();
    // Progress arrives through recordReceived (showRecordProgress) and the end through the record
    // book's downloadFinished.
    link_.downloadRecords();
}

// Tested in this order; with no panel visible, as before load(), the answer is Current.
MainWindow::View MainWindow::view() const {
    if (!historyPanel_->isHidden())
        return View::History;
    if (!trendChart_->isHidden())
        return View::Curve;
    return View::Current;
}

// --- What the link and the records tell -----------------------------------------------

void MainWindow::showReading(const Reading& reading) {
    // latest_ keeps the unit and mode for the zero that showCurrent shows; shown_ is what copy and
    // liveReading use.
    latest_ = reading;
    shown_ = reading;
    meterReadingShown_ = true;
    display_->setReading(reading);
    // The alarm is judged again for each reading against the current limit.
    showAlarm();
    if (curveShowing_)
        trendChart_->addReading(reading);
    // The window's summary counts every reading; the log's summary counts only while a log is
    // open.
    windowSummary_.addReading(reading);
    if (log_.isOpen())
        logSummary_.addReading(reading);
}

void MainWindow::showAlarm() {
    // With no limit the alarm is off; with one it is on only for a Fail verdict.
    display_->setAlarm(limit_ && readingVerdict(shown_, *limit_) == Verdict::Fail);
}

void MainWindow::showLinkState(bool up) {
    // linkUp_ is read later by blinkLamp and liveReading.
    linkUp_ = up;
    linkStateLabel_->setText(up ? QStringLiteral("Yes") : QStringLiteral("No"));
}

void MainWindow::blinkLamp() {
    // Link down: black and unlit in turn; link up: green and unlit.
    const LinkLamp::Light lit = linkUp_ ? LinkLamp::Light::Green : LinkLamp::Light::Black;
    // Each period flips the lamp between lit and unlit: with the link up it goes Unlit, Green,
    // Unlit. If it was Black when the link came up, Black differs from Green, so the next period
    // turns it Green.
    linkLamp_->setLight(linkLamp_->light() == lit ? LinkLamp::Light::Unlit : lit);
}

void MainWindow::showRecordProgress(const StoredRecord&, int recordsRead) {
    recordStatusLabel_->setText(QStringLiteral("Read...."));
    // For example, 12 records read shows "Read:12Number".
    recordCountLabel_->setText(QStringLiteral("Read:%1Number").arg(recordsRead));
}

void MainWindow::showDownloadedRecords() {
    recordStatusLabel_->clear();
    recordCountLabel_->clear();
    setRecordButtonsEnabled(true);
    // The buttons are turned on first, then any records the book dropped are reported.
    if (records_.droppedCount() > 0)
        dialogs_->showNotice(this, QStringLiteral("History"),
                             droppedRecordsText(records_.droppedCount()));
}

// --- The records put out ---------------------------------------------------------------

void MainWindow::deleteRecords() { records_.deleteRecords(); }

// The Text filter is the one offered by default.
void MainWindow::saveRecords() {
    const QStringList filters = {QStringLiteral("All Files (*.*)"), QStringLiteral("Text (*.txt)"),
                                 kCsvFilter};
    // The name chosen at the previous Save is offered again; cancelling writes nothing.
    const QString path =
        chooseFileToSave(*dialogs_, this, lastSaveFileName_, filters, filters.at(1));
    if (path.isEmpty())
        return;
    lastSaveFileName_ = path;

    // A name ending in .csv gets the records as CSV, any other the text report; both hold
    // the records of the last download that reached its end.
    const bool csv = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    const Result<> result =
        csv ? writeWholeFile(path, records_.recordsCsv()) : saveReport(path, records_.reportText());
    if (!result.ok()) {
        dialogs_->showError(this, QStringLiteral("Save"),
                            QStringLiteral("The %1 could not be saved to %2.\n\n%3")
                                .arg(csv ? QStringLiteral("records") : QStringLiteral("report"),
                                     QDir::toNativeSeparators(path), result.error()));
    }
}

void MainWindow::printRecords() {
    // If the printer cannot be prepared, the print dialog is skipped and the error shown.
    QPrinter printer(QPrinter::HighResolution);
    Result<> result = prepareReportPrinter(printer);
    if (result.ok()) {
        // Cancelling the print dialog prints nothing.
        if (!dialogs_->setUpPrinter(this, printer))
            return;
        result = printReport(printer, records_.reportText());
    }
    if (!result.ok()) {
        dialogs_->showError(
            this, QStringLiteral("Print"),
            QStringLiteral("The report could not be printed.\n\n%1").arg(result.error()));
    }
}

// Always writes CSV, whatever name is chosen; the offered name is time-stamped in the documents
// folder.
void MainWindow::exportRecordsCsv() {
    const QString path = chooseFileToSave(
        *dialogs_, this, suggestedPath(QStringLiteral("galvora-records"), QStringLiteral("csv")),
        {kCsvFilter}, kCsvFilter);
    if (path.isEmpty())
        return;
    const Result<> result = writeWholeFile(path, records_.recordsCsv());
    if (!result.ok()) {
        dialogs_->showError(this, QStringLiteral("Export CSV"),
                            QStringLiteral("The records could not be saved to %1.\n\n%2")
                                .arg(QDir::toNativeSeparators(path), result.error()));
    }
}

void MainWindow::copyRecordPage() {
    // Line ends as the system's clipboard expects them: Qt turns "\n" into the platform's.
    QString page = historyPanel_->pageText();
    // The page box keeps CR LF line ends; each becomes a single "\n" here.
    page.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QGuiApplication::clipboard()->setText(page);
}

// --- The reading log -------------------------------------------------------------------

bool MainWindow::startLogging(const QString& path) {
    // The caption is not refreshed here; the log's openChanged signal does that.
    const Result<> opened = log_.open(path);
    if (!opened.ok())
        dialogs_->showError(this, QStringLiteral("Logging"), opened.error());
    return opened.ok();
}

bool MainWindow::stopLogging() {
    const Result<> closed = log_.close();
    if (!closed.ok())
        dialogs_->showError(this, QStringLiteral("Logging"), closed.error());
    return closed.ok();
}

// Acts as a toggle: an open log is closed, otherwise a file is asked for and opened.
void MainWindow::toggleLogging() {
    if (log_.isOpen()) {
        stopLogging();
        return;
    }
    // An existing log is continued, not replaced, so nothing is asked about it.
    const FileChoice choice =
        dialogs_->logFileName(this, suggestedPath(QStringLiteral("galvora"), QStringLiteral("csv")),
                              {kCsvFilter}, kCsvFilter);
    // An empty path, as after a cancelled dialog, starts nothing.
    const QString path = fileNameForFilter(choice.path, choice.filter);
    if (!path.isEmpty())
        startLogging(path);
}

// For example, a log to run.csv with a limit and two events started gives "Galvora — logging to
// run.csv — limit " followed by the limit's text and ", 2 events".
void MainWindow::showCaption() {
    QString caption = kCaption;
    if (log_.isOpen()) {
        caption += QStringLiteral(" — logging to ") + (log_.toStandardOutput()
                                                           ? QStringLiteral("standard output")
                                                           : QFileInfo(log_.path()).fileName());
    }
    if (limit_)
        caption += QStringLiteral(" — limit ") + limitText(*limit_);
    if (limit_ && events_) {
        const qint64 count = events_->eventsStarted();
        // One event is written without the s; zero or more than one take it.
        caption += QStringLiteral(", %1 event%2").arg(count).arg(count == 1 ? "" : "s");
    }
    setWindowTitle(caption);
}

// --- The limit and the summary ----------------------------------------------------------

void MainWindow::setLimit(std::optional<ReadingLimit> limit) {
    limit_ = limit;
    windowSummary_.setLimit(limit);
    logSummary_.setLimit(limit);
    // The chart takes the limit divided by 1e9: 9 000 000 nanoamperes becomes 0.009.
    trendChart_->setLimit(limit ? std::optional<double>(double(limit->nanoamperes) / 1e9)
                                : std::nullopt);
    // A new or cleared limit judges the shown reading again and rewrites the caption.
    showAlarm();
    showCaption();
}

void MainWindow::askForLimit() {
    const std::optional<QString> answer = dialogs_->askText(
        this, QStringLiteral("Set limit"),
        QStringLiteral("Limit: a current with its unit (9mA, 3.5mA, 1.2A), or rcdN for 30 % "
                       "of an RCD rated N mA (rcd30 is 9 mA)"),
        limit_ ? limitText(*limit_).remove(u' ') : QStringLiteral("rcd30"));
    if (!answer)
        return;
    // An answer that does not parse leaves the limit as it was and shows an error quoting the
    // trimmed answer.
    const std::optional<ReadingLimit> limit = parseReadingLimit(*answer);
    if (!limit) {
        dialogs_->showError(this, QStringLiteral("Set limit"),
                            QStringLiteral("%1 is no limit: give a current above zero with its "
                                           "unit, such as 9mA, 3.5mA or 1.2A, or rcdN.")
                                .arg(answer->trimmed()));
        return;
    }
    setLimit(limit);
    // limitChosen is emitted only after the window has applied the limit.
    Q_EMIT limitChosen(limit);
}

void MainWindow::clearLimit() {
    setLimit(std::nullopt);
    Q_EMIT limitChosen(std::nullopt);
}

void MainWindow::openLog() {
    const QString path = dialogs_->openFileName(this, QStringLiteral("Open log"),
                                                {kCsvFilter, QStringLiteral("All Files (*)")});
    if (!path.isEmpty())
        Q_EMIT logViewWanted(path, false);
}

void MainWindow::viewThisLog() {
    // Only a log written to a file can be viewed; the flag differs from the one openLog sends.
    if (log_.isOpen() && !log_.toStandardOutput())
        Q_EMIT logViewWanted(log_.path(), true);
}

// Uses the log's summary while a log is open, otherwise the one kept since the window started; any
// event still under way is passed to it.
QString MainWindow::summaryText() const {
    const std::optional<LeakageEvent> underWay = events_ ? events_->openEvent() : std::nullopt;
    QString text = log_.isOpen()
                       ? QStringLiteral("Since the log started: ") + logSummary_.text(underWay)
                       : QStringLiteral("Since Galvora started: ") + windowSummary_.text(underWay);
    if (lastEvents_.empty() && !underWay)
        return text;
    text += QStringLiteral("\n\nThe last leakage events, the latest last:");
    // The event under way is one of the kEventsListed.
    const std::size_t shown =
        std::min(lastEvents_.size(), std::size_t(kEventsListed - (underWay ? 1 : 0)));
    // Walks the newest ended events, oldest first, so the latest comes last.
    for (auto event = lastEvents_.end() - qsizetype(shown); event != lastEvents_.end(); ++event)
        text += u'\n' + eventLine(*event);
    if (underWay)
        text += u'\n' + eventLine(*underWay, true);
    return text;
}

// Ended events go into both summaries as they apply and into lastEvents_, capped at kEventsListed
// by dropping the oldest; each start rewrites the caption's count.
void MainWindow::watchEvents(EventWatcher& events) {
    events_ = &events;
    connect(events_, &EventWatcher::eventStarted, this, &MainWindow::showCaption);
    connect(events_, &EventWatcher::eventEnded, this, [this](const LeakageEvent& event) {
        windowSummary_.addEvent(event);
        if (log_.isOpen())
            logSummary_.addEvent(event);
        lastEvents_.push_back(event);
        if (lastEvents_.size() > std::size_t(kEventsListed))
            lastEvents_.pop_front();
    });
    showCaption();
}

void MainWindow::showSummary() {
    dialogs_->showNotice(this, QStringLiteral("Summary"), summaryText());
}

// --- The reading and the curve put out ------------------------------------------------

QString MainWindow::shownReadingText() const { return readingLine(shown_.texts()); }

std::optional<Reading> MainWindow::liveReading() const {
    // A reading counts as live only on the Current view, only when it came from the meter, and
    // only while the link is up.
    if (view() != View::Current || !meterReadingShown_ || !linkUp_)
        return std::nullopt;
    return shown_;
}

void MainWindow::copyReading() { QGuiApplication::clipboard()->setText(shownReadingText()); }

// The curve is encoded to PNG in memory first, so a failed encoding reports an error and writes
// nothing, and the file is written in one go.
void MainWindow::saveCurveImage() {
    const QString path = chooseFileToSave(
        *dialogs_, this, suggestedPath(QStringLiteral("galvora-curve"), QStringLiteral("png")),
        {kPngFilter}, kPngFilter);
    if (path.isEmpty())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const Result<> result =
        trendChart_->grab().toImage().save(&buffer, "PNG")
            ? writeWholeFile(path, png)
            : Failure{QStringLiteral("The curve could not be drawn as a PNG image.")};
    if (!result.ok()) {
        dialogs_->showError(this, QStringLiteral("Save image"),
                            QStringLiteral("The image could not be saved to %1.\n\n%2")
                                .arg(QDir::toNativeSeparators(path), result.error()));
    }
}

void MainWindow::copyCurveImage() {
    // Copies the chart as it is currently drawn.
    QGuiApplication::clipboard()->setImage(trendChart_->grab().toImage());
}

// --- Context menus and shortcuts -------------------------------------------------------

void MainWindow::buildMenus() {
    // The menus are found from the view buttons.
    currentButton_->setToolTip(QStringLiteral("Shows the live reading. Right-click the display "
                                              "to copy the reading or to start or stop "
                                              "logging."));
    curveButton_->setToolTip(QStringLiteral("Shows the trend curve. Right-click the curve to "
                                            "save it as a PNG image or to copy it."));
    historyButton_->setToolTip(QStringLiteral("Downloads the stored records. Right-click the "
                                              "list to export the records as CSV or to copy "
                                              "the page."));

    // Copy and logging are window-wide shortcuts as well as menu entries, so the menus show
    // their keys. Copy is enabled only while the reading is on view (see hidePanels()).
    copyReadingAction_ = new QAction(QStringLiteral("Copy reading"), this);
    // QKeySequence::Copy gives whatever copy keys the platform uses.
    copyReadingAction_->setShortcuts(QKeySequence::Copy);
    connect(copyReadingAction_, &QAction::triggered, this, &MainWindow::copyReading);
    loggingAction_ = new QAction(QStringLiteral("Start logging…"), this);
    loggingAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(loggingAction_, &QAction::triggered, this, &MainWindow::toggleLogging);

    // Save and Print by key do what the buttons do, and only while the buttons may be used.
    auto* saveAction = new QAction(QStringLiteral("Save"), this);
    saveAction->setShortcuts(QKeySequence::Save);
    // The actions themselves stay enabled, so the shortcut checks the button before acting.
    connect(saveAction, &QAction::triggered, this, [this] {
        if (saveButton_->isEnabled())
            saveRecords();
    });
    auto* printAction = new QAction(QStringLiteral("Print"), this);
    printAction->setShortcuts(QKeySequence::Print);
    connect(printAction, &QAction::triggered, this, [this] {
        if (printButton_->isEnabled())
            printRecords();
    });
    for (QAction* action : {copyReadingAction_, loggingAction_, saveAction, printAction}) {
        // Window scope lets the keys work from any control on the window.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }

    // A right-click anywhere on a panel, or the menu key where the panel has the focus,
    // asks the panel itself: a click on a control inside it that has no menu of its own
    // reaches the panel.
    PageBox* pageBox = historyPanel_->pageBox();
    for (QWidget* control : {static_cast<QWidget*>(currentPanel_),
                             static_cast<QWidget*>(trendChart_), static_cast<QWidget*>(pageBox)}) {
        // A custom policy makes the widget emit customContextMenuRequested with the point in its
        // own coordinates.
        control->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(control, &QWidget::customContextMenuRequested, this,
                [this, control, pageBox](const QPoint& pos) {
                    // A scroll area gives the point in its viewport's coordinates.
                    const QWidget* origin = control == pageBox ? pageBox->viewport() : control;
                    showContextMenu(control, origin->mapToGlobal(pos));
                });
    }
}

// Picks the menu by the visible panel that contains the control, tested as Current, Curve,
// History; any other control, or none, gets no menu. The caller owns the menu.
std::unique_ptr<QMenu> MainWindow::contextMenu(QWidget* control) {
    if (control == nullptr)
        return nullptr;
    if (within(control, currentPanel_) && currentPanel_->isVisibleTo(this)) {
        auto menu = std::make_unique<QMenu>(this);
        menu->addAction(copyReadingAction_);
        menu->addSeparator();
        // The entry's text is set each time the menu opens, so it matches the log's state.
        loggingAction_->setText(log_.isOpen() ? QStringLiteral("Stop logging")
                                              : QStringLiteral("Start logging…"));
        menu->addAction(loggingAction_);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Set limit…"), this, &MainWindow::askForLimit);
        QAction* noLimit =
            menu->addAction(QStringLiteral("No limit"), this, &MainWindow::clearLimit);
        // No limit can be chosen only while a limit is set.
        noLimit->setEnabled(limit_.has_value());
        menu->addAction(QStringLiteral("Summary…"), this, &MainWindow::showSummary);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Open log…"), this, &MainWindow::openLog);
        QAction* viewLog =
            menu->addAction(QStringLiteral("View this log"), this, &MainWindow::viewThisLog);
        // Matches the test in viewThisLog: only a log written to a file can be viewed.
        viewLog->setEnabled(log_.isOpen() && !log_.toStandardOutput());
        menu->addSeparator();
        menu->addAction(QStringLiteral("Inspection…"), this, &MainWindow::inspectionWanted);
        return menu;
    }
    if (within(control, trendChart_) && trendChart_->isVisibleTo(this)) {
        auto menu = std::make_unique<QMenu>(this);
        menu->addAction(QStringLiteral("Save image…"), this, &MainWindow::saveCurveImage);
        menu->addAction(QStringLiteral("Copy image"), this, &MainWindow::copyCurveImage);
        return menu;
    }
    PageBox* pageBox = historyPanel_->pageBox();
    if (within(control, pageBox) && historyPanel_->isVisibleTo(this)) {
        // The list's own entries (copy the selected text, select all) stay below ours.
        std::unique_ptr<QMenu> menu(pageBox->createStandardContextMenu());
        QAction* first = menu->actions().value(0);
        auto* exportCsv = new QAction(QStringLiteral("Export CSV…"), menu.get());
        // Export writes what Save writes, the records of the last download that reached its
        // end, and may be used whenever Save may.
        exportCsv->setEnabled(saveButton_->isEnabled());
        connect(exportCsv, &QAction::triggered, this, &MainWindow::exportRecordsCsv);
        auto* copyPage = new QAction(QStringLiteral("Copy page"), menu.get());
        copyPage->setEnabled(!pageBox->text().isEmpty());
        connect(copyPage, &QAction::triggered, this, &MainWindow::copyRecordPage);
        auto* inspection = new QAction(QStringLiteral("Inspection…"), menu.get());
        connect(inspection, &QAction::triggered, this, &MainWindow::inspectionWanted);
        // Inserting before the first standard entry gives Export CSV, Copy page, a separator,
        // Inspection, a separator, then the standard entries; if the standard menu is empty, first
        // is null and the entries are appended without separators.
        menu->insertActions(first, {exportCsv, copyPage});
        if (first != nullptr)
            menu->insertSeparator(first);
        menu->insertAction(first, inspection);
        if (first != nullptr)
            menu->insertSeparator(first);
        return menu;
    }
    return nullptr;
}

void MainWindow::showContextMenu(QWidget* control, const QPoint& globalPos) {
    // The menu is destroyed when exec returns.
    if (const std::unique_ptr<QMenu> menu = contextMenu(control))
        menu->exec(globalPos);
}

// --- What tests read -------------------------------------------------------------------

QString MainWindow::pageText() const { return historyPanel_->pageText(); }

QString MainWindow::linkStateText() const { return linkStateLabel_->text(); }

// Maps the lamp's light to the window's own Lamp values.
MainWindow::Lamp MainWindow::lamp() const {
    switch (linkLamp_->light()) {
    case LinkLamp::Light::Green:
        return Lamp::Green;
    case LinkLamp::Light::Black:
        return Lamp::Black;
    case LinkLamp::Light::Unlit:
        break;
    }
    return Lamp::Unlit;
}

QString MainWindow::recordStatusText() const { return recordStatusLabel_->text(); }

QString MainWindow::recordCountText() const { return recordCountLabel_->text(); }

// Next and Back belong to the records panel and are fetched from it.
QPushButton* MainWindow::button(Button which) const {
    switch (which) {
    case Button::Current:
        return currentButton_;
    case Button::Curve:
        return curveButton_;
    case Button::History:
        return historyButton_;
    case Button::Delete:
        return deleteButton_;
    case Button::Save:
        return saveButton_;
    case Button::Print:
        return printButton_;
    case Button::Next:
        return historyPanel_->nextButton();
    case Button::Back:
        return historyPanel_->backButton();
    }
    return nullptr;
}

QWidget* MainWindow::panel(View which) const {
    switch (which) {
    case View::Current:
        return currentPanel_;
    case View::Curve:
        return trendChart_;
    case View::History:
        // The History view is represented by its page box, the control that carries the context
        // menu.
        return historyPanel_->pageBox();
    }
    return nullptr;
}

// --- The window's size and place -------------------------------------------------------

void MainWindow::holdWindowSize() {
    // The frame's extent is known only once the window manager has decorated the window.
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    const QSize client = placeOf(Place::Window).size() - frameExtra;
    // Resizing only when the size differs stops the resizeEvent call from repeating forever.
    if (size() != client)
        resize(client);
}

// The window is held at its size whenever it is resized, and when it moves, which is when
// a window manager that has just decorated it tells the frame's extent.
void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    holdWindowSize();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    holdWindowSize();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events sent by the window system, such as on restoring the window, neither resize nor
    // recentre it.
    if (event->spontaneous())
        return;
    holdWindowSize();
    if (const QScreen* screen = this->screen()) {
        QRect frameRect = frameGeometry();
        // Centres the whole frame, decoration included, in the screen's available area.
        frameRect.moveCenter(screen->availableGeometry().center());
        move(frameRect.topLeft());
    }
}
