#include "app/run_controller.h"

#include "app/stop_signals.h"
#include "io/file_save.h"
#include "link/port_access.h"
#include "log/csv.h"
#include "log/reading_log.h"
#include "records/report_dialogs.h"
#include "records/report_file.h"
#include "ui/form1.h"

#include <QDir>

#include <cstdio>

namespace {

bool isCsvPath(const QString& path) {
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

} // namespace

RunController::RunController(Form1& window, CommandLine commandLine, QObject* parent)
    : QObject(parent), window_(window), line_(std::move(commandLine)) {
    if (line_.headless)
        window_.setDialogs(std::make_unique<ConsoleDialogs>());
    connect(&window_, &Form1::portRefused, this, &RunController::tellPortRefused);
    connect(&window_, &Form1::linkChanged, this, &RunController::onLinkChanged);
    // Files are written and messages shown once the tick that found the end has finished.
    connect(&window_, &Form1::recordsDownloaded, this, &RunController::onRecordsDownloaded,
            Qt::QueuedConnection);
    connect(&window_, &Form1::recordDownloadStopped, this, &RunController::onDownloadStopped,
            Qt::QueuedConnection);

    connect(&noMeterTimer_, &LongTimer::timeout, this, [this] {
        fail(QStringLiteral("No meter answered within %1 s.").arg(line_.timeout->count()),
             kExitNoMeter);
    });
    connect(&durationTimer_, &LongTimer::timeout, this, [this] { finish(kExitDone); });
}

bool RunController::start() {
    warnAboutNamedPorts();
    if (!line_.logPath.isEmpty()) {
        if (!window_.StartLogging(line_.logPath) && line_.headless)
            return false;
        // The window has given the message by then: it waits for the event loop too.
        if (line_.headless) {
            connect(
                window_.readingLog, &ReadingLog::failed, this, [this] { finish(kExitFailure); },
                Qt::QueuedConnection);
        }
        if (line_.samples) {
            connect(window_.readingLog, &ReadingLog::readingLogged, this, [this](qint64 count) {
                if (count >= *line_.samples)
                    finish(kExitDone);
            });
        }
    }
    if (line_.timeout)
        noMeterTimer_.start(*line_.timeout);
    if (line_.duration)
        durationTimer_.start(*line_.duration);
    return true;
}

void RunController::stopBySignal(int signal) {
    if (finished_)
        return;
    if (line_.headless && !line_.downloadPath.isEmpty() && !downloadSettled_) {
        fail(QStringLiteral("The download was stopped by %1; nothing was written to %2.")
                 .arg(signalName(signal), QDir::toNativeSeparators(line_.downloadPath)),
             kExitFailure);
        return;
    }
    finish(kExitDone);
}

// Named ports that cannot work as they are get one warning at start; they are probed all
// the same, since an adapter may appear there later.
void RunController::warnAboutNamedPorts() {
    for (const QString& device : line_.ports) {
        const DeviceCheck check = checkDevice(device);
        if (check.problem == DeviceProblem::NoPermission)
            tellPortRefused(device);
        else if (check.problem != DeviceProblem::None)
            std::fprintf(stderr, "galvora: warning: %s\n",
                         qPrintable(deviceProblemText(device, check)));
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
    std::fprintf(stderr, "galvora: %s\n", qPrintable(text));
    if (!line_.headless)
        window_.CommonDialog1->showNotice(&window_, QStringLiteral("Serial port"), text);
}

void RunController::onLinkChanged(bool up) {
    if (!up)
        return;
    noMeterTimer_.stop();
    if (!line_.downloadPath.isEmpty() && !downloadRequested_) {
        downloadRequested_ = true;
        // Asked for once the tick that brought the link up has finished.
        QMetaObject::invokeMethod(&window_, &Form1::Command3_Click, Qt::QueuedConnection);
    }
}

void RunController::onRecordsDownloaded(const StoredRecords& records) {
    if (!downloadRequested_ || downloadSettled_ || finished_)
        return;
    downloadSettled_ = true;
    const QString& path = line_.downloadPath;
    const FileSaveResult result = isCsvPath(path)
                                      ? saveFileAtomically(path, recordsCsv(records.slots()))
                                      : saveReport(path, reportText(records.slots()));
    if (!result.ok) {
        fail(QStringLiteral("The records could not be saved to %1: %2")
                 .arg(QDir::toNativeSeparators(path), result.error),
             kExitFailure);
        return;
    }
    std::fprintf(stderr, "galvora: %d records saved to %s\n", recordCount(records.slots()),
                 qPrintable(QDir::toNativeSeparators(path)));
    if (line_.headless)
        finish(kExitDone);
}

void RunController::onDownloadStopped(int recordsRead) {
    if (!downloadRequested_ || downloadSettled_ || finished_)
        return;
    downloadSettled_ = true;
    fail(QStringLiteral("The meter stopped sending its records after %1, before their end; "
                        "nothing was written to %2.")
             .arg(recordsRead)
             .arg(QDir::toNativeSeparators(line_.downloadPath)),
         kExitFailure);
}

// Reports a failure: without a window it ends the run with the code; with one the user is
// told and the window goes on.
void RunController::fail(const QString& message, int exitCode) {
    window_.CommonDialog1->showError(&window_, QStringLiteral("Galvora"), message);
    if (line_.headless)
        finish(exitCode);
}

// The exit code is decided once the log has closed: a stop row or a sync that fails at the
// very end is a failure of the run like any other.
void RunController::finish(int exitCode) {
    if (finished_)
        return;
    finished_ = true;
    noMeterTimer_.stop();
    durationTimer_.stop();
    if (!window_.StopLogging() && exitCode == kExitDone)
        exitCode = kExitFailure;
    Q_EMIT finished(exitCode);
}
