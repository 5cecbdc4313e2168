/*
 * A window for one reading log. A LogPlot fills the middle, a status line and a readout sit below
 * it, and two docks on the right hold a text readout of the A–B span and the list of leakage
 * events. openLog loads the file through a LogSource and gives the plot that source's columns.
 * When the log is followed, openLog also connects the source's rowsAppended to the plot, the event
 * list and the span readout, so that each of them refreshes as rows come in. The plot's own
 * signals keep the status line, the readout and the span dock current. Saving the span as an image
 * or as CSV hands plotLog or writeLogCut the log's path and the span's times.
 */
#include "viewer/log_viewer_window.h"

#include "dialogs/dialogs.h"
#include "io/file_save.h"
#include "viewer/log_cut.h"
#include "viewer/log_plot.h"
#include "viewer/log_source.h"
#include "viewer/plot_command.h"
#include "viewer/plot_image.h"
#include "viewer/plot_text.h"
#include "viewer/span_readout.h"

#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The first filter is offered as the default, so PNG is proposed unless the user picks another.
const QStringList kImageFilters = {
    QStringLiteral("PNG image (*.png)"),
    QStringLiteral("PDF document (*.pdf)"),
    QStringLiteral("SVG image (*.svg)"),
};

const QStringList kCsvFilters = {QStringLiteral("CSV file (*.csv)")};

// An instant as --from and --to take it, to the millisecond.
QString timeOptionText(qint64 ms) {
    // Written in UTC with milliseconds, so the text names the instant exactly and ends in "Z": ms
    // 0 gives "1970-01-01T00:00:00.000Z".
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs);
}

// Asks for a file to save, offering one beside the log named after it with the ending given.
QString chooseBesideLog(Dialogs& dialogs, QWidget* parent, const QString& logPath,
                        const QString& ending, const QStringList& filters) {
    // completeBaseName drops only the last suffix. For "run.2.log" and the ending "-span.csv", the
    // file offered is "run.2-span.csv" in the log's folder.
    const QFileInfo log(logPath);
    return chooseFileToSave(dialogs, parent, log.dir().filePath(log.completeBaseName() + ending),
                            filters, filters.constFirst());
}

// The kind of image a file's name asks for; when it names none, the user is told so.
std::optional<ImageFormat> imageFormatOrSay(Dialogs& dialogs, QWidget* parent, const QString& title,
                                            const QString& path) {
    // The format is read from the file's name alone; the filter the user picked in the dialog is
    // not consulted.
    const std::optional<ImageFormat> format = imageFormatFor(path);
    if (!format)
        dialogs.showError(parent, title,
                          QStringLiteral("%1 cannot be written: name a file ending in .png, "
                                         ".pdf or .svg.")
                              .arg(QDir::toNativeSeparators(path)));
    return format;
}

LogViewerWindow* showViewer(const QString& path, bool follow, Dialogs& dialogs, QWidget* parent) {
    auto* window = new LogViewerWindow(dialogs, parent);
    // The window deletes itself when closed, so the pointer returned is good only until the user
    // closes it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // openLog has already shown the reason to the user, so a failure only needs the window deleted
    // here.
    if (!window->openLog(path, follow)) {
        delete window;
        return nullptr;
    }
    window->show();
    return window;
}

} // namespace

LogViewerWindow::LogViewerWindow(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs) {
    // A window of its own even when the main window owns it.
    setWindowFlag(Qt::Window);
    resize(1000, 560);
    // The plot is made before the actions, because several of them connect straight to its slots.
    plot_ = new LogPlot(this);
    setCentralWidget(plot_);
    statusLine_ = new QLabel(this);
    statusLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long line is cut at the window's edge rather than widening the window.
    statusLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    readout_ = new QLabel(this);
    statusBar()->addWidget(statusLine_, 1);
    statusBar()->addPermanentWidget(readout_);

    QAction* save = new QAction(QStringLiteral("&Save image…"), this);
    save->setShortcut(QKeySequence::Save);
    connect(save, &QAction::triggered, this, &LogViewerWindow::saveImage);
    QAction* copy = new QAction(QStringLiteral("&Copy image"), this);
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, &LogViewerWindow::copyImage);
    QAction* close = new QAction(QStringLiteral("C&lose"), this);
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    QAction* everything = new QAction(QStringLiteral("Show &everything"), this);
    everything->setShortcut(Qt::Key_Home);
    connect(everything, &QAction::triggered, plot_, &LogPlot::showEverything);

    saveSpanImage_ = new QAction(QStringLiteral("Save image of s&pan…"), this);
    connect(saveSpanImage_, &QAction::triggered, this, &LogViewerWindow::saveSpanImage);
    exportSpan_ = new QAction(QStringLiteral("&Export span as CSV…"), this);
    connect(exportSpan_, &QAction::triggered, this, &LogViewerWindow::exportSpan);
    zoomToSpan_ = new QAction(QStringLiteral("&Zoom to span"), this);
    // While there is no span, refreshSpan disables this action, and with it the Z shortcut. Escape
    // works the same way while no cursor is placed.
    zoomToSpan_->setShortcut(Qt::Key_Z);
    connect(zoomToSpan_, &QAction::triggered, plot_, &LogPlot::zoomToSpan);
    clearCursors_ = new QAction(QStringLiteral("&Clear cursors"), this);
    clearCursors_->setShortcut(Qt::Key_Escape);
    connect(clearCursors_, &QAction::triggered, plot_, &LogPlot::clearCursors);

    QAction* previousEvent = new QAction(QStringLiteral("&Previous event"), this);
    previousEvent->setShortcut(Qt::Key_P);
    // Both actions share stepToEvent; the lambda supplies the direction, -1 to step back and 1 to
    // step forward.
    connect(previousEvent, &QAction::triggered, this, [this] { stepToEvent(-1); });
    QAction* nextEvent = new QAction(QStringLiteral("&Next event"), this);
    nextEvent->setShortcut(Qt::Key_N);
    connect(nextEvent, &QAction::triggered, this, [this] { stepToEvent(1); });

    QMenu* logMenu = menuBar()->addMenu(QStringLiteral("&Log"));
    logMenu->addActions({save, saveSpanImage_, copy});
    logMenu->addSeparator();
    logMenu->addAction(exportSpan_);
    logMenu->addSeparator();
    logMenu->addAction(close);
    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu->addActions({everything, zoomToSpan_, clearCursors_});
    viewMenu->addSeparator();
    viewMenu->addActions({previousEvent, nextEvent});
    plot_->setContextMenuPolicy(Qt::ActionsContextMenu);
    plot_->addActions({save, copy, everything, zoomToSpan_, exportSpan_});

    // The readout of the span, text to select and copy.
    spanReadout_ = new QPlainTextEdit(this);
    spanReadout_->setObjectName(QStringLiteral("spanReadout"));
    spanReadout_->setReadOnly(true);
    spanReadout_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The filter lets eventFilter see the readout's ShortcutOverride events before the window's
    // shortcuts take them.
    spanReadout_->installEventFilter(this);
    // The tab stop is as wide as the longest label plus two spaces, so the values after a tab line
    // up in one column.
    spanReadout_->setTabStopDistance(
        spanReadout_->fontMetrics().horizontalAdvance(QStringLiteral("Gaps (link down)  ")));
    auto* spanDock = new QDockWidget(QStringLiteral("Span"), this);
    spanDock->setObjectName(QStringLiteral("span"));
    // Movable only, so the dock cannot be closed or floated.
    spanDock->setFeatures(QDockWidget::DockWidgetMovable);
    spanDock->setWidget(spanReadout_);
    addDockWidget(Qt::RightDockWidgetArea, spanDock);

    events_ = new QTreeWidget(this);
    events_->setHeaderLabels({QStringLiteral("Start"), QStringLiteral("Duration"),
                              QStringLiteral("Peak"), QStringLiteral("Ended by")});
    events_->setRootIsDecorated(false);
    events_->setUniformRowHeights(true);
    events_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(events_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { zoomToEvent(events_->indexOfTopLevelItem(item)); });
    // Previous and Next under the list; their keys work wherever the window has the focus.
    auto* steps = new QHBoxLayout;
    for (QAction* step : {previousEvent, nextEvent}) {
        auto* button = new QToolButton(this);
        button->setObjectName(step == previousEvent ? QStringLiteral("previousEvent")
                                                    : QStringLiteral("nextEvent"));
        button->setDefaultAction(step);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        steps->addWidget(button);
    }
    auto* eventsPanel = new QWidget(this);
    auto* eventsLayout = new QVBoxLayout(eventsPanel);
    eventsLayout->setContentsMargins(QMargins());
    eventsLayout->addWidget(events_);
    eventsLayout->addLayout(steps);
    eventsDock_ = new QDockWidget(QStringLiteral("Events"), this);
    eventsDock_->setObjectName(QStringLiteral("events"));
    eventsDock_->setFeatures(QDockWidget::DockWidgetMovable);
    eventsDock_->setWidget(eventsPanel);
    addDockWidget(Qt::RightDockWidgetArea, eventsDock_);

    connect(plot_, &LogPlot::viewChanged, this, &LogViewerWindow::refreshStatusLine);
    connect(plot_, &LogPlot::readoutChanged, readout_, &QLabel::setText);
    connect(plot_, &LogPlot::cursorsChanged, this, &LogViewerWindow::refreshSpan);
    // With no log and no cursors yet, this disables the span actions and leaves the readout empty.
    refreshSpan();
    plot_->setFocus();
}

LogViewerWindow::~LogViewerWindow() = default;

bool LogViewerWindow::openLog(const QString& path, bool follow) {
    // The new source is loaded before the old one is let go, so a failed open leaves the window
    // showing what it showed before.
    auto* source = new LogSource(path, this);
    if (!source->load()) {
        dialogs_.showError(this, QStringLiteral("Open log"), source->error());
        delete source;
        return false;
    }
    // Deleting the old source also breaks its connections, so its rows and failures no longer
    // reach this window.
    delete source_;
    source_ = source;
    // Reset so that the title of the new log does not say it is no longer followed.
    followFailed_ = false;
    plot_->setLog(&source_->columns());
    refreshEvents();
    if (follow) {
        // Slots run in the order they were connected. The plot therefore takes the new rows first,
        // before refreshEvents and refreshSpan read its time zone and summaries.
        connect(source_, &LogSource::rowsAppended, plot_, &LogPlot::logGrew);
        connect(source_, &LogSource::rowsAppended, this, &LogViewerWindow::refreshEvents);
        connect(source_, &LogSource::rowsAppended, this, &LogViewerWindow::refreshSpan);
        connect(source_, &LogSource::failed, this, &LogViewerWindow::followingFailed);
        source_->follow();
    }
    // Set after follow(), so that isFollowing() already reports the timer as running.
    refreshTitle();
    refreshStatusLine();
    refreshSpan();
    return true;
}

QString LogViewerWindow::statusLineText() const { return statusLine_->text(); }

QString LogViewerWindow::readoutText() const { return readout_->text(); }

void LogViewerWindow::saveImage() {
    if (!source_)
        return;
    const QString path =
        chooseBesideLog(dialogs_, this, source_->path(), QStringLiteral(".png"), kImageFilters);
    if (path.isEmpty())
        return;
    const std::optional<ImageFormat> format =
        imageFormatOrSay(dialogs_, this, QStringLiteral("Save image"), path);
    if (!format)
        return;
    // The image is drawn at the plot's size on screen, titled with the log's file name; empty
    // bytes mean the drawing failed.
    const QByteArray bytes =
        plotImage(*plot_, *format, plot_->size(), QFileInfo(source_->path()).fileName());
    const Result<> saved = bytes.isEmpty()
                               ? Result<>(Failure{QStringLiteral("the image could not be drawn")})
                               : writeWholeFile(path, bytes);
    if (!saved.ok())
        dialogs_.showError(this, QStringLiteral("Save image"),
                           QStringLiteral("%1 was not saved: %2")
                               .arg(QDir::toNativeSeparators(path), saved.error()));
}

// With no log it returns nothing and says nothing. Otherwise the user is told to place A and B
// whenever the cursors give no span.
std::optional<std::pair<qint64, qint64>> LogViewerWindow::spanToSave(const QString& title) {
    if (!source_)
        return std::nullopt;
    const std::optional<std::pair<qint64, qint64>> span =
        plot_->cursors().spanMs(source_->columns());
    if (!span)
        dialogs_.showError(this, title,
                           QStringLiteral("Place the cursors A and B first: Ctrl+click places A, "
                                          "Ctrl+right-click B."));
    return span;
}

// The span as --plot LOG --from A --to B draws it, by the same code.
void LogViewerWindow::saveSpanImage() {
    const QString title = QStringLiteral("Save image of span");
    const std::optional<std::pair<qint64, qint64>> span = spanToSave(title);
    if (!span)
        return;
    // Refused only for the image, where a span of zero time cannot be drawn; the CSV export takes
    // it.
    if (span->first == span->second) {
        dialogs_.showError(this, title,
                           QStringLiteral("A and B lie at the same time: there is no span to "
                                          "draw."));
        return;
    }
    const QString path = chooseBesideLog(dialogs_, this, source_->path(),
                                         QStringLiteral("-span.png"), kImageFilters);
    // The name is checked here so that the user hears about a wrong ending before any drawing is
    // done.
    if (path.isEmpty() || !imageFormatOrSay(dialogs_, this, title, path))
        return;
    // plotLog is given the log's path, the image's path and the span as UTC instants; any exit
    // code other than kPlotWritten comes with a message to show.
    const PlotOutcome outcome = plotLog(
        {source_->path(), path, timeOptionText(span->first), timeOptionText(span->second), {}});
    if (outcome.exitCode != kPlotWritten)
        dialogs_.showError(this, title, outcome.message);
}

void LogViewerWindow::exportSpan() {
    const QString title = QStringLiteral("Export span");
    const std::optional<std::pair<qint64, qint64>> span = spanToSave(title);
    if (!span)
        return;
    const QString path =
        chooseBesideLog(dialogs_, this, source_->path(), QStringLiteral("-span.csv"), kCsvFilters);
    if (path.isEmpty())
        return;
    if (const Result<> written = writeLogCut(source_->path(), span->first, span->second, path);
        !written.ok())
        dialogs_.showError(this, title, written.error());
}

// The pixmap is taken at the plot's size on screen, with or without a log shown.
void LogViewerWindow::copyImage() { QGuiApplication::clipboard()->setPixmap(plot_->toPixmap()); }

void LogViewerWindow::refreshStatusLine() {
    // Without a log the status line keeps its earlier text.
    if (!source_)
        return;
    QString text = plot_->statusText();
    // A log written without a limit has no events to list.
    if (!source_->columns().hasLimit)
        text += QStringLiteral(" · no events: the log was written without a limit");
    // Rows that could not be read are left out of the drawing, and said so.
    if (const QString skipped = source_->skippedRowsText(); !skipped.isEmpty())
        text += QStringLiteral(" · ") + skipped;
    statusLine_->setText(text);
    // The label cuts long lines at the window's edge, so the tooltip carries the whole text.
    statusLine_->setToolTip(statusLine_->text());
}

// One string per line of the list, in its order, with the cells joined by " · ".
QStringList LogViewerWindow::eventLines() const {
    QStringList lines;
    for (int i = 0; i < events_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = events_->topLevelItem(i);
        QStringList cells;
        for (int column = 0; column < events_->columnCount(); ++column)
            cells.append(item->text(column));
        lines.append(cells.join(QStringLiteral(" · ")));
    }
    return lines;
}

// The list is kept to the events of the log: ended ones are added as they end, and the
// line of an event under way follows it until it ends.
void LogViewerWindow::refreshEvents() {
    const LogColumns& columns = source_->columns();
    // A log without a limit has no events, so the dock is hidden for it.
    eventsDock_->setVisible(columns.hasLimit);
    const std::optional<LeakageEvent>& open = source_->openEvent();
    const int ended = int(columns.events.size());
    // Lines past the number of ended events are deleted. While that number stays the same, the
    // line of an event under way is removed here and added again below with its latest duration
    // and peak.
    while (events_->topLevelItemCount() > ended)
        delete events_->takeTopLevelItem(events_->topLevelItemCount() - 1);
    const QTimeZone zone = plot_->timeZone();
    const auto line = [&](const LeakageEvent& event, bool underWay) {
        const EventPeak& peak = event.peak;
        // Empty parts are left out, so that a missing unit or mode does not leave doubled spaces.
        QStringList peakParts;
        for (const QString& part : {peak.reading, peak.unit, peak.mode})
            if (!part.isEmpty())
                peakParts.append(part);
        return QStringList{timeText(event.start.msSinceEpoch, zone),
                           durationText(event.durationMs()), peakParts.join(u' '),
                           underWay ? QStringLiteral("under way") : eventEndText(event.endedBy)};
    };
    for (int i = events_->topLevelItemCount(); i < ended; ++i)
        events_->addTopLevelItem(new QTreeWidgetItem(line(columns.events[std::size_t(i)], false)));
    if (open)
        events_->addTopLevelItem(new QTreeWidgetItem(line(*open, true)));
}

// The event of a line of the list: the ended ones in their order, the one under way last.
const LeakageEvent* LogViewerWindow::eventOfLine(int line) const {
    const LogColumns& columns = source_->columns();
    const std::optional<LeakageEvent>& open = source_->openEvent();
    // A negative line, or one past every event, gives nullptr.
    if (line >= 0 && line < int(columns.events.size()))
        return &columns.events[std::size_t(line)];
    if (line == int(columns.events.size()) && open)
        return &*open;
    return nullptr;
}

void LogViewerWindow::zoomToEvent(int line) {
    const LeakageEvent* event = eventOfLine(line);
    if (!event)
        return;
    // Start and end are put in time order, because the end may be written at an earlier time than
    // the start.
    const qint64 from = std::min(event->start.msSinceEpoch, event->end.msSinceEpoch);
    const qint64 to = std::max(event->start.msSinceEpoch, event->end.msSinceEpoch);
    // A margin of the event's own length on either side, and a few seconds at least, so
    // that a single reading is seen among its neighbours.
    constexpr qint64 kLeastMarginMs = 2'000;
    // A 500 ms event gets the least margin of 2 s on each side, while a 10 s event gets 10 s on
    // each side.
    const qint64 margin = std::max(kLeastMarginMs, std::max(to - from, event->durationMs()));
    plot_->showRange(from - margin, to + margin);
}

void LogViewerWindow::stepToEvent(int direction) {
    const int count = events_->topLevelItemCount();
    const int current = events_->indexOfTopLevelItem(events_->currentItem());
    // With no line selected, Previous starts from the last line and Next from the first. Stepping
    // past either end finds no event, so nothing happens.
    const int line = current < 0 ? (direction < 0 ? count - 1 : 0) : current + direction;
    const LeakageEvent* event = eventOfLine(line);
    if (!event)
        return;
    events_->setCurrentItem(events_->topLevelItem(line));
    const LogColumns& columns = source_->columns();
    const std::optional<qsizetype> start = rowAt(columns, event->start);
    const std::optional<qsizetype> end = rowAt(columns, event->end);
    // When either row cannot be found, the cursors stay where they were.
    if (start && end)
        plot_->setCursors(*start, *end);
    const qint64 from = std::min(event->start.msSinceEpoch, event->end.msSinceEpoch);
    const qint64 to = std::max(event->start.msSinceEpoch, event->end.msSinceEpoch);
    const qint64 view = plot_->viewToMs() - plot_->viewFromMs();
    // An event longer than the current view is shown whole, with a tenth of its length as margin
    // on each side.
    if (to - from > view) {
        const qint64 margin = (to - from) / 10;
        plot_->showRange(from - margin, to + margin);
        return;
    }
    // Otherwise the view keeps its width and is centred on the event: a 60 s view and an event
    // from 100 s to 110 s show 75 s to 135 s.
    const qint64 viewFrom = from + (to - from) / 2 - view / 2;
    plot_->showRange(viewFrom, viewFrom + view);
}

void LogViewerWindow::refreshSpan() {
    const bool hasSpan = plot_->cursors().hasSpan();
    for (QAction* action : {saveSpanImage_, exportSpan_, zoomToSpan_})
        action->setEnabled(hasSpan);
    clearCursors_->setEnabled(!plot_->cursors().isEmpty());
    // Without a log the readout is emptied.
    const QString text =
        source_ ? spanReadoutText(source_->columns(), plot_->summaries(), plot_->cursors(),
                                  source_->openEvent(), plot_->timeZone())
                : QString();
    // Unchanged text is left alone, so that a selection in it stays as rows come in.
    if (text != spanReadout_->toPlainText())
        spanReadout_->setPlainText(text);
}

// The readout takes the keys that copy and select its text before the window's own
// shortcuts do: Ctrl+C there copies the text, not the image.
bool LogViewerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == spanReadout_ && event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Accepting the override makes Qt deliver the key to the readout as a key press,
            // instead of letting it trigger the window's action for that key.
            event->accept();
            return true;
        }
    }
    // Every other key, and every event of any other object, goes on as usual.
    return QMainWindow::eventFilter(watched, event);
}

void LogViewerWindow::refreshTitle() {
    QString title = QFileInfo(source_->path()).fileName() + QStringLiteral(" — Galvora log");
    // The first branch relies on the title being refreshed once following has started.
    if (source_->isFollowing())
        title += QStringLiteral(" (following)");
    else if (followFailed_)
        title += QStringLiteral(" (no longer followed)");
    setWindowTitle(title);
}

void LogViewerWindow::followingFailed(const QString& message) {
    // When failed is emitted, the source's timer has either been stopped or never started, so
    // refreshTitle adds "no longer followed".
    followFailed_ = true;
    refreshTitle();
    dialogs_.showNotice(this, QStringLiteral("Following the log"), message);
}

LogViewerWindow* openLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent) {
    // Opens the log once, without following it; returns nullptr when it cannot be opened.
    return showViewer(path, false, dialogs, parent);
}

LogViewerWindow* followLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent) {
    // Like openLogViewer, but the window keeps reading rows as they are appended to the file.
    return showViewer(path, true, dialogs, parent);
}
