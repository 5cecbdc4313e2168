#include "run/run_controller.h"

#include "cli/console_text.h"
#include "io/file_save.h"
#include "io/stop_signals.h"
#include "log/event_watcher.h"
#include "log/events_file.h"
#include "log/reading_log.h"
#include "meter/meter_link.h"
#include "meter/port_access.h"
#include "parts/optional_parts.h"
#include "records/record_book.h"
#include "records/report_file.h"
#include "run/messages.h"

#include <QDateTime>
#include <QDir>

namespace {

bool isCsvPath(const QString& path) {
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

} // namespace

RunController::RunController(MeterLink& link, RecordBook& records, ReadingLog& log,
                             Messages& messages, CommandLine commandLine, QObject* parent)
    : QObject(parent), link_(link), records_(records), log_(log), messages_(messages),
      line_(std::move(commandLine)), summary_(line_.limit) {
    connect(&link_, &MeterLink::portRefused, this, &RunController::tellPortRefused);
    if (line_.headless) {
        connect(&link_, &MeterLink::readingReceived, this,
                [this](const Reading& reading) { summary_.addReading(reading); });
    }
    connect(&link_, &MeterLink::linkChanged, this, &RunController::onLinkChanged);
    // Files are written and messages shown once the link's wake that found the end has
    // finished.
    connect(&records_, &RecordBook::downloadFinished, this, &RunController::onRecordsDownloaded,
            Qt::QueuedConnection);
    connect(&link_, &MeterLink::recordDownloadStopped, this, &RunController::onDownloadStopped,
            Qt::QueuedConnection);

    connect(&noMeterTimer_, &LongTimer::timeout, this, [this] {
        fail(QStringLiteral("No meter answered within %1 s.").arg(line_.timeout->count()),
             ExitCode::NoMeter);
    });
    connect(&durationTimer_, &LongTimer::timeout, this, [this] { finish(ExitCode::Done); });
}

void RunController::watchEvents(EventWatcher& events, EventsFile& file) {
    events_ = &events;
    eventsFile_ = &file;
    if (line_.headless) {
        connect(events_, &EventWatcher::eventEnded, this,
                [this](const LeakageEvent& event) { summary_.addEvent(event); });
    }
}

bool RunController::start() {
    warnAboutNamedPorts();
    if (!openEventsFile())
        return false;
    if (!line_.logPath.isEmpty()) {
        if (const Result<> opened = log_.open(line_.logPath); !opened.ok()) {
            messages_.error(QStringLiteral("Logging"), opened.error());
            if (line_.headless)
                return false;
        }
        // With a window the window tells of a log that fails; without one the run ends.
        if (line_.headless) {
            connect(
                &log_, &ReadingLog::failed, this,
                [this](const QString& message) {
                    messages_.error(QStringLiteral("Logging"), message);
                    finish(ExitCode::Failure);
                },
                Qt::QueuedConnection);
        }
        // The run ends once the reading that completes the samples has reached everything
        // that takes readings (the summary among them), after the wake that brought it.
        if (line_.samples) {
            connect(&log_, &ReadingLog::readingLogged, this, [this](qint64 count) {
                if (count == *line_.samples)
                    QMetaObject::invokeMethod(
                        this, [this] { finish(ExitCode::Done); }, Qt::QueuedConnection);
            });
        }
    }
    if (line_.timeout)
        noMeterTimer_.start(*line_.timeout);
    if (line_.duration)
        durationTimer_.start(*line_.duration);
    return true;
}

// The events file opens before the log, so that no event can end before it is there. Returns
// false when a run without a window cannot do its work.
bool RunController::openEventsFile() {
    if (line_.eventsPath.isEmpty() || !eventsFile_)
        return true;
    if (const Result<> opened = eventsFile_->open(line_.eventsPath); !opened.ok()) {
        messages_.error(QStringLiteral("Events"), opened.error());
        return !line_.headless;
    }
    // Told once the tick that found the failure has finished, or at the end, whichever comes
    // first.
    connect(eventsFile_, &EventsFile::failed, this, [this](const QString& message) {
        eventsFailure_ = message;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (tellEventsFailure() && line_.headless)
                    finish(ExitCode::Failure);
            },
            Qt::QueuedConnection);
    });
    return true;
}

// Gives the message of an events file that failed, once; false when none failed.
bool RunController::tellEventsFailure() {
    if (eventsFailure_.isEmpty())
        return false;
    messages_.error(QStringLiteral("Events"), eventsFailure_);
    eventsFailure_.clear();
    return true;
}

void RunController::setPublisher(ReadingPublisher* publisher) {
    publisher_ = publisher;
    // Once per change, on standard error always and in the window as a notice.
    connect(publisher_, &ReadingPublisher::notice, this, [this](const QString& message) {
        messages_.notice(QStringLiteral("Publishing"), message);
    });
}

void RunController::stop() { finish(ExitCode::Done); }

void RunController::stopBySignal(int signal) {
    if (finished_)
        return;
    if (line_.headless && recordsWanted() && !downloadSettled_) {
        fail(QStringLiteral("The download was stopped by %1; %2.")
                 .arg(signalName(signal), nothingDoneText()),
             ExitCode::Failure);
        return;
    }
    finish(ExitCode::Done);
}

// Named ports that cannot work as they are get one warning at start; they are probed all
// the same, since an adapter may appear there later.
void RunController::warnAboutNamedPorts() {
    for (const QString& device : line_.ports) {
        const DeviceCheck check = checkDevice(device);
        if (check.problem == DeviceProblem::NoPermission)
            tellPortRefused(device);
        else if (check.problem != DeviceProblem::None)
            messages_.line(QStringLiteral("warning: ") + deviceProblemText(device, check));
    }
}

// Once per device and run: on standard error always, and in the window as a message that
// does not hold the program up.
void RunController::tellPortRefused(const QString& device) {
    if (device.isEmpty() || refusedDevices_.contains(device))
        return;
    refusedDevices_.insert(device);
    const QString text =
        deviceProblemText(device, {DeviceProblem::NoPermission, owningGroup(device)});
    messages_.notice(QStringLiteral("Serial port"), text);
}

void RunController::onLinkChanged(bool up) {
    if (!up)
        return;
    noMeterTimer_.stop();
    if (recordsWanted() && !downloadRequested_) {
        downloadRequested_ = true;
        // Asked for once the wake that brought the link up has finished.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT downloadWanted(); }, Qt::QueuedConnection);
    }
}

void RunController::onRecordsDownloaded() {
    if (!downloadRequested_ || downloadSettled_ || finished_)
        return;
    downloadSettled_ = true;
    if (records_.droppedCount() > 0)
        messages_.line(droppedRecordsText(records_.droppedCount()));
    if (recordsTaker_) {
        const Result<ExitCode> taken = recordsTaker_(records_);
        if (!taken.ok())
            fail(taken.error(), ExitCode::Failure);
        else if (line_.headless)
            finish(*taken);
        return;
    }
    const QString& path = line_.downloadPath;
    const Result<> result = isCsvPath(path) ? writeWholeFile(path, records_.recordsCsv())
                                            : saveReport(path, records_.reportText());
    if (!result.ok()) {
        fail(QStringLiteral("The records could not be saved to %1: %2")
                 .arg(QDir::toNativeSeparators(path), result.error()),
             ExitCode::Failure);
        return;
    }
    messages_.line(QStringLiteral("%1 records saved to %2")
                       .arg(records_.downloadedCount())
                       .arg(QDir::toNativeSeparators(path)));
    if (line_.headless)
        finish(ExitCode::Done);
}

void RunController::onDownloadStopped(int recordsRead) {
    if (!downloadRequested_ || downloadSettled_ || finished_)
        return;
    downloadSettled_ = true;
    fail(QStringLiteral("The meter stopped sending its records after %1, before their end; "
                        "%2.")
             .arg(recordsRead)
             .arg(nothingDoneText()),
         ExitCode::Failure);
}

QString RunController::nothingDoneText() const {
    if (recordsTaker_)
        return QStringLiteral("nothing was saved");
    return QStringLiteral("nothing was written to %1")
        .arg(QDir::toNativeSeparators(line_.downloadPath));
}

// Reports a failure: without a window it ends the run with the code; with one the user is
// told and the window goes on.
void RunController::fail(const QString& message, ExitCode exitCode) {
    messages_.error(QStringLiteral("Galvora"), message);
    if (line_.headless)
        finish(exitCode);
}

// The exit code is decided once the files have closed: a stop row, the row of an event ended
// by the stop or a sync that fails at the very end is a failure of the run like any other.
void RunController::finish(ExitCode exitCode) {
    if (finished_)
        return;
    finished_ = true;
    noMeterTimer_.stop();
    durationTimer_.stop();
    if (!closeFiles() && exitCode == ExitCode::Done)
        exitCode = ExitCode::Failure;
    // The run waits for what the broker can still be sent, within a bound.
    if (publisher_) {
        connect(publisher_, &ReadingPublisher::finished, this, [this, exitCode] { end(exitCode); });
        publisher_->finish();
        return;
    }
    end(exitCode);
}

bool RunController::closeFiles() {
    const ReadingTime end = ReadingTime::now();
    bool clean = true;
    if (events_)
        events_->stop(end);
    if (eventsFile_) {
        if (const Result<> closed = eventsFile_->close(); !closed.ok())
            eventsFailure_ = closed.error();
        if (tellEventsFailure())
            clean = false;
    }
    if (const Result<> closed = log_.close(end); !closed.ok()) {
        messages_.error(QStringLiteral("Logging"), closed.error());
        clean = false;
    }
    return clean;
}

void RunController::end(ExitCode exitCode) {
    if (line_.headless && (!line_.logPath.isEmpty() || !line_.eventsPath.isEmpty() || publisher_)) {
        QString summary = summary_.text();
        if (publisher_) {
            summary += QStringLiteral("; %1 published, %2 still queued")
                           .arg(publisher_->readingsPublished())
                           .arg(publisher_->readingsQueued());
        }
        messages_.line(QStringLiteral("summary: ") + summary);
    }
    if (exitCode == ExitCode::Done && line_.headless && summary_.failed() > 0)
        exitCode = ExitCode::LimitExceeded;
    Q_EMIT finished(exitCode);
}
