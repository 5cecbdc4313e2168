#pragma once

#include <QMainWindow>
#include <QString>

#include <optional>
#include <utility>

class LogPlot;
class LogSource;
class QAction;
class QDockWidget;
class QLabel;
class QPlainTextEdit;
class QTreeWidget;
class Dialogs;
struct LeakageEvent;

// A window that shows one reading log: the plot, the readout of the reading under the
// cursor, a status line that sums up the range in view, and beside the plot the readout of
// the span between the cursors A and B, and the list of the log's leakage events (for a log
// written with a limit), with Previous and Next to step through them. A log being written can
// be followed: appended rows are taken in as they come. "Save image…" writes the view as
// PNG, PDF or SVG through the careful writer; "Copy image" puts it on the clipboard; "Save
// image of span…" writes the span as --plot draws it, and "Export span as CSV…" the log's
// rows of the span as --cut cuts them. File names and messages go through the dialogs it is
// given, which must outlive it.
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
    void saveSpanImage();
    void exportSpan();
    // Steps to the event before (a negative direction) or after the one chosen in the list,
    // the first or the last when none is: sets A at its start and B at its end, and centres
    // it, or shows it with a margin of a tenth of its length when it is wider than the view.
    void stepToEvent(int direction);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshStatusLine();
    void refreshEvents();
    void refreshSpan();
    const LeakageEvent* eventOfLine(int line) const;
    // The span between the cursors, or why there is none to save.
    std::optional<std::pair<qint64, qint64>> spanToSave(const QString& title);
    void refreshTitle();
    void followingFailed(const QString& message);

    Dialogs& dialogs_;
    LogSource* source_ = nullptr;
    LogPlot* plot_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QLabel* readout_ = nullptr;
    QTreeWidget* events_ = nullptr;
    QDockWidget* eventsDock_ = nullptr;
    QPlainTextEdit* spanReadout_ = nullptr;
    QAction* saveSpanImage_ = nullptr;
    QAction* exportSpan_ = nullptr;
    QAction* zoomToSpan_ = nullptr;
    QAction* clearCursors_ = nullptr;
    bool followFailed_ = false;
};

// Opens a viewer window on the log at path (for --view and "Open log…"), a window of its own
// that goes when the user closes it, or with its parent. Returns nullptr when the log
// cannot be read; the dialogs have then said why.
LogViewerWindow* openLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent = nullptr);

// The same for the log being written, followed as rows are added ("View this log").
LogViewerWindow* followLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent = nullptr);
