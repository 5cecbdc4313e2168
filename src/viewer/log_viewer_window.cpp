#include "viewer/log_viewer_window.h"

#include "io/file_save.h"
#include "ui/dialogs.h"
#include "viewer/log_plot.h"
#include "viewer/log_source.h"
#include "viewer/plot_image.h"
#include "viewer/plot_text.h"

#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTreeWidget>

namespace {

const QStringList kImageFilters = {
    QStringLiteral("PNG image (*.png)"),
    QStringLiteral("PDF document (*.pdf)"),
    QStringLiteral("SVG image (*.svg)"),
};

LogViewerWindow* showViewer(const QString& path, bool follow, Dialogs& dialogs, QWidget* parent) {
    auto* window = new LogViewerWindow(dialogs, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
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

    QMenu* logMenu = menuBar()->addMenu(QStringLiteral("&Log"));
    logMenu->addActions({save, copy});
    logMenu->addSeparator();
    logMenu->addAction(close);
    menuBar()->addMenu(QStringLiteral("&View"))->addAction(everything);
    plot_->setContextMenuPolicy(Qt::ActionsContextMenu);
    plot_->addActions({save, copy, everything});

    events_ = new QTreeWidget(this);
    events_->setHeaderLabels({QStringLiteral("Start"), QStringLiteral("Duration"),
                              QStringLiteral("Peak"), QStringLiteral("Ended by")});
    events_->setRootIsDecorated(false);
    events_->setUniformRowHeights(true);
    events_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(events_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { zoomToEvent(events_->indexOfTopLevelItem(item)); });
    auto* eventsDock = new QDockWidget(QStringLiteral("Events"), this);
    eventsDock->setObjectName(QStringLiteral("events"));
    eventsDock->setFeatures(QDockWidget::DockWidgetMovable);
    eventsDock->setWidget(events_);
    addDockWidget(Qt::RightDockWidgetArea, eventsDock);

    connect(plot_, &LogPlot::viewChanged, this, &LogViewerWindow::refreshStatusLine);
    connect(plot_, &LogPlot::readoutChanged, readout_, &QLabel::setText);
    plot_->setFocus();
}

LogViewerWindow::~LogViewerWindow() = default;

bool LogViewerWindow::openLog(const QString& path, bool follow) {
    auto* source = new LogSource(path, this);
    if (!source->load()) {
        dialogs_.showError(this, QStringLiteral("Open log"), source->error());
        delete source;
        return false;
    }
    delete source_;
    source_ = source;
    followFailed_ = false;
    plot_->setLog(&source_->columns());
    refreshEvents();
    if (follow) {
        connect(source_, &LogSource::rowsAppended, plot_, &LogPlot::logGrew);
        connect(source_, &LogSource::rowsAppended, this, &LogViewerWindow::refreshEvents);
        connect(source_, &LogSource::failed, this, &LogViewerWindow::followingFailed);
        source_->follow();
    }
    refreshTitle();
    refreshStatusLine();
    return true;
}

QString LogViewerWindow::statusLineText() const { return statusLine_->text(); }

QString LogViewerWindow::readoutText() const { return readout_->text(); }

void LogViewerWindow::saveImage() {
    if (!source_)
        return;
    const QFileInfo log(source_->path());
    const QString suggested = log.dir().filePath(log.completeBaseName() + QStringLiteral(".png"));
    const QString path =
        chooseFileToSave(dialogs_, this, suggested, kImageFilters, kImageFilters.constFirst());
    if (path.isEmpty())
        return;
    const std::optional<ImageFormat> format = imageFormatFor(path);
    if (!format) {
        dialogs_.showError(this, QStringLiteral("Save image"),
                           QStringLiteral("%1 cannot be written: name a file ending in .png, "
                                          ".pdf or .svg.")
                               .arg(QDir::toNativeSeparators(path)));
        return;
    }
    const QByteArray bytes = plotImage(*plot_, *format, plot_->size(), log.fileName());
    const Result<> saved = bytes.isEmpty()
                               ? Result<>(Failure{QStringLiteral("the image could not be drawn")})
                               : writeWholeFile(path, bytes);
    if (!saved.ok())
        dialogs_.showError(this, QStringLiteral("Save image"),
                           QStringLiteral("%1 was not saved: %2")
                               .arg(QDir::toNativeSeparators(path), saved.error()));
}

void LogViewerWindow::copyImage() { QGuiApplication::clipboard()->setPixmap(plot_->toPixmap()); }

void LogViewerWindow::refreshStatusLine() {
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
    statusLine_->setToolTip(statusLine_->text());
}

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
    events_->parentWidget()->setVisible(columns.hasLimit);
    const std::optional<LeakageEvent>& open = source_->openEvent();
    const int ended = int(columns.events.size());
    while (events_->topLevelItemCount() > ended)
        delete events_->takeTopLevelItem(events_->topLevelItemCount() - 1);
    const QTimeZone zone = plot_->timeZone();
    const auto line = [&](const LeakageEvent& event, bool underWay) {
        const EventPeak& peak = event.peak;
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

void LogViewerWindow::zoomToEvent(int line) {
    const LogColumns& columns = source_->columns();
    const std::optional<LeakageEvent>& open = source_->openEvent();
    const LeakageEvent* event = nullptr;
    if (line >= 0 && line < int(columns.events.size()))
        event = &columns.events[std::size_t(line)];
    else if (line == int(columns.events.size()) && open)
        event = &*open;
    if (!event)
        return;
    const qint64 from = std::min(event->start.msSinceEpoch, event->end.msSinceEpoch);
    const qint64 to = std::max(event->start.msSinceEpoch, event->end.msSinceEpoch);
    // A margin of the event's own length on either side, and a few seconds at least, so
    // that a single reading is seen among its neighbours.
    constexpr qint64 kLeastMarginMs = 2'000;
    const qint64 margin = std::max(kLeastMarginMs, std::max(to - from, event->durationMs()));
    plot_->showRange(from - margin, to + margin);
}

void LogViewerWindow::refreshTitle() {
    QString title = QFileInfo(source_->path()).fileName() + QStringLiteral(" — Galvora log");
    if (source_->isFollowing())
        title += QStringLiteral(" (following)");
    else if (followFailed_)
        title += QStringLiteral(" (no longer followed)");
    setWindowTitle(title);
}

void LogViewerWindow::followingFailed(const QString& message) {
    followFailed_ = true;
    refreshTitle();
    dialogs_.showNotice(this, QStringLiteral("Following the log"), message);
}

LogViewerWindow* openLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent) {
    return showViewer(path, false, dialogs, parent);
}

LogViewerWindow* followLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent) {
    return showViewer(path, true, dialogs, parent);
}
