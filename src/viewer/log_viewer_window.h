#pragma once

#include <QMainWindow>
#include <QString>

class LogPlot;
class LogSource;
class QAction;
class QLabel;
class QTreeWidget;
class Dialogs;

// A window that shows one reading log: the plot, the readout of the reading under the
// cursor, a status line that sums up the range in view, and beside the plot the list of the
// log's leakage events (for a log written with a limit). A log being written can be
// followed: appended rows are taken in as they come. "Save image…" writes the view as
// PNG, PDF or SVG through the careful writer; "Copy image" puts it on the clipboard.
// File names and messages go through the dialogs it is given, which must outlive it.
class LogViewerWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit LogViewerWindow(Dialogs& dialogs, QWidget* parent = nullptr);
    ~LogViewerWindow() override;

    // Reads the log at path and shows it; with `follow`, rows appended later are taken in
    // too. On failure the dialogs tell the user why, and false is returned.
    bool openLog(const QString& path, bool follow);

    LogPlot* plot() const { return plot_; }
    LogSource* source() const { return source_; }
    QString statusLineText() const;
    QString readoutText() const;
    // The events listed, one line each ("start · duration · peak · how it ended"), an event
    // still under way last; none for a log without the limit columns.
    QStringList eventLines() const;

public Q_SLOTS:
    void saveImage();
    void copyImage();
    // Shows the event of that line with a margin of its own length on either side.
    void zoomToEvent(int line);

private:
    void refreshStatusLine();
    void refreshEvents();
    void refreshTitle();
    void followingFailed(const QString& message);

    Dialogs& dialogs_;
    LogSource* source_ = nullptr;
    LogPlot* plot_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QLabel* readout_ = nullptr;
    QTreeWidget* events_ = nullptr;
    bool followFailed_ = false;
};

// Opens a viewer window on the log at path (for --view and "Open log…"), a window of its own
// that goes when the user closes it, or with its parent. Returns nullptr when the log
// cannot be read; the dialogs have then said why.
LogViewerWindow* openLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent = nullptr);

// The same for the log being written, followed as rows are added ("View this log").
LogViewerWindow* followLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent = nullptr);
