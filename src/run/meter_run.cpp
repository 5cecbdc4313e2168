/*
 * Builds and drives one meter run. create makes the session, and control wraps it in a
 * RunController with stop signals and an optional publisher. start scans the ports and starts the
 * run, then the link, and exec runs the event loop and ends the run. control must come before
 * start and exec, which use run_ unchecked.
 */
#include "run/meter_run.h"

#include "io/stop_signals.h"
#include "meter/meter_link.h"
#include "parts/optional_parts.h"
#include "run/meter_session.h"
#include "run/run_controller.h"

#include <QCoreApplication>
#include <QEventLoop>

Result<std::unique_ptr<MeterRun>> MeterRun::create(const CommandLine& line) {
    Result<std::unique_ptr<MeterSession>> session = MeterSession::create(line);
    if (!session.ok())
        return Failure{session.error()};
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<MeterRun> meterRun(new MeterRun(line));
    meterRun->session_ = std::move(session).value();
    return meterRun;
}

RunController& MeterRun::control(Messages& messages, const std::optional<Publishing>& publishing) {
    run_ = std::make_unique<RunController>(session_->link(), session_->records(), session_->log(),
                                           messages, line_);
    run_->watchEvents(session_->events(), session_->eventsFile());
    // SIGINT, SIGTERM and SIGHUP end the run: the log is closed and synced.
    stopSignals_ = std::make_unique<StopSignals>();
    QObject::connect(stopSignals_.get(), &StopSignals::stopRequested, run_.get(),
                     &RunController::stopBySignal);
    if (publishing)
        run_->setPublisher(&session_->startPublishing(publishing->part->makePublisher(
            *publishing->settings, QStringLiteral(GALVORA_VERSION))));
    return *run_;
}

MeterRun::MeterRun(const CommandLine& line) : line_(line) {}

MeterRun::~MeterRun() = default;

bool MeterRun::start() {
    MeterLink& link = session_->link();
    link.scanPorts();
    // The link starts only once the run has started, so a run that cannot start leaves the link
    // idle.
    if (!run_->start())
        return false;
    link.start();
    return true;
}

ExitCode MeterRun::exec() {
    std::optional<ExitCode> ended;
    // ended records the exit code however the run finishes, including within the nested loop
    // below.
    QObject::connect(run_.get(), &RunController::finished, run_.get(),
                     [&ended](ExitCode code) { ended = code; });
    const QMetaObject::Connection quitting =
        QObject::connect(run_.get(), &RunController::finished, QCoreApplication::instance(),
                         [](ExitCode code) { QCoreApplication::exit(int(code)); });
    QCoreApplication::exec();
    // Disconnecting here keeps a finish during the ending from calling QCoreApplication::exit
    // again after the main loop has returned.
    QObject::disconnect(quitting);
    // The window was closed: the run ends now, and waits for the broker within its bound.
    if (!ended) {
        QEventLoop ending;
        QObject::connect(run_.get(), &RunController::finished, &ending, &QEventLoop::quit);
        run_->stop();
        // stop may finish the run at once; ended is then already set, and the nested loop, which
        // would wait for a signal already sent, is skipped.
        if (!ended)
            ending.exec();
    }
    return *ended;
}
