#pragma once

#include "app/long_timer.h"
#include "app/options.h"
#include "records/record_text.h"

#include <QObject>
#include <QSet>

class Form1;

// What a run does around the window's own work, as the command line asks: logging
// readings, downloading the stored records to a file, telling the user about ports they
// may not open, and, without a window, ending the run when its work is done. It only
// listens to the window's signals and calls its procedures; it never reaches into its
// controls.
class RunController : public QObject {
    Q_OBJECT

public:
    RunController(Form1& window, CommandLine commandLine, QObject* parent = nullptr);

    // Starts what the command line asks for. False when a run without a window cannot do
    // its work (the log cannot be opened); the message has been given and the run should
    // end with kExitFailure.
    bool start();

    // A stop signal (SIGINT, SIGTERM, SIGHUP) arrived: the run ends. A logging run has no
    // end of its own, so it ends as done; a run without a window whose download had not
    // finished ends as cut short, with nothing written.
    void stopBySignal(int signal);

Q_SIGNALS:
    // The run is over and the program ends with this code (kExitDone and the others).
    void finished(int exitCode);

private:
    void warnAboutNamedPorts();
    void tellPortRefused(const QString& device);
    void onLinkChanged(bool up);
    void onRecordsDownloaded(const StoredRecords& records);
    void onDownloadStopped(int recordsRead);
    void fail(const QString& message, int exitCode);
    void finish(int exitCode);

    Form1& window_;
    const CommandLine line_;
    // The download that the command line asks for: it is asked for once the meter answers,
    // and only its outcome goes to the file; later downloads by hand are the user's own.
    bool downloadRequested_ = false;
    bool downloadSettled_ = false;
    bool finished_ = false;
    QSet<QString> refusedDevices_;
    LongTimer noMeterTimer_;
    LongTimer durationTimer_;
};
