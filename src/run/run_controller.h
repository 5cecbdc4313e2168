#pragma once

#include "cli/options.h"
#include "io/long_timer.h"
#include "io/result.h"
#include "log/run_summary.h"

#include <QObject>
#include <QSet>

#include <functional>

class EventWatcher;
class EventsFile;
class Messages;
class MeterLink;
class ReadingPublisher;
class ReadingLog;
class RecordBook;

// What a run does as the command line asks, with or without a window: logging readings,
// downloading the stored records to a file, telling the user about ports they may not
// open, and, without a window, ending the run when its work is done, with a summary of its
// readings and, with a limit, exit code 4 when one failed. It only listens to
// the link, the records and the log and calls their slots; what it has to say goes to
// `messages`.
class RunController : public QObject {
    Q_OBJECT

public:
    // Takes the records of a download that reached its end: the exit code of the run, or why
    // the records could not be taken (the run then ends with ExitCode::Failure).
    using RecordsTaker = std::function<Result<ExitCode>(const RecordBook& records)>;

    RunController(MeterLink& link, RecordBook& records, ReadingLog& log, Messages& messages,
                  CommandLine commandLine, QObject* parent = nullptr);

    // Starts what the command line asks for. False when a run without a window cannot do
    // its work (the log cannot be opened); the message has been given and the run should
    // end with ExitCode::Failure.
    bool start();

    // The run's leakage events: counted in the summary of a run without a window, written to
    // the events file the command line names, and an event under way ended at a clean end.
    void watchEvents(EventWatcher& events, EventsFile& file);

    // Ends the run's files cleanly at one moment: an event under way ends as a stop (and is
    // written and published as any other), the events file closes, and the log writes its
    // stop row with the same time and closes. False when a file did not close cleanly; the
    // message has been given. Closing again does nothing.
    bool closeFiles();

    // The readings are published too: the publisher's notices go to the user, its counts
    // into the summary, and a run without a window ends once it has finished cleanly.
    void setPublisher(ReadingPublisher* publisher);

    // The records the run downloads go to `taker` (--inspect) rather than to a file; the
    // run without a window ends with the exit code it gives.
    void setRecordsTaker(RecordsTaker taker) { recordsTaker_ = std::move(taker); }

    // A stop signal (SIGINT, SIGTERM, SIGHUP) arrived: the run ends. A logging run has no
    // end of its own, so it ends as done; a run without a window whose download had not
    // finished ends as cut short, with nothing written.
    void stopBySignal(int signal);
    // The run ends as done: the window was closed.
    void stop();

Q_SIGNALS:
    // The meter answered: the records the command line asks for are to be downloaded now
    // (with a window, the History view shows them coming).
    void downloadWanted();
    // The run is over and the program ends with this code (ExitCode::Done and the others).
    void finished(ExitCode exitCode);

private:
    void warnAboutNamedPorts();
    void tellPortRefused(const QString& device);
    bool openEventsFile();
    bool tellEventsFailure();
    void onLinkChanged(bool up);
    void onRecordsDownloaded();
    void onDownloadStopped(int recordsRead);
    void fail(const QString& message, ExitCode exitCode);
    void finish(ExitCode exitCode);
    void end(ExitCode exitCode);
    bool recordsWanted() const { return !line_.downloadPath.isEmpty() || recordsTaker_; }
    QString nothingDoneText() const;

    MeterLink& link_;
    RecordBook& records_;
    ReadingLog& log_;
    EventWatcher* events_ = nullptr;
    EventsFile* eventsFile_ = nullptr;
    QString eventsFailure_; // why the events file failed, until it is told
    Messages& messages_;
    ReadingPublisher* publisher_ = nullptr;
    RecordsTaker recordsTaker_;
    const CommandLine line_;
    // The download that the command line asks for: it is asked for once the meter answers,
    // and only its outcome goes to the file; later downloads by hand are the user's own.
    bool downloadRequested_ = false;
    bool downloadSettled_ = false;
    bool finished_ = false;
    QSet<QString> refusedDevices_;
    LongTimer noMeterTimer_;
    LongTimer durationTimer_;
    // The live readings of a run without a window, for its summary and its exit code.
    RunSummary summary_;
};
