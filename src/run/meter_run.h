#pragma once

#include "cli/options.h"
#include "io/result.h"

#include <memory>
#include <optional>

class Messages;
class MeterSession;
class RunController;
class StopSignals;
struct Publishing;

// A run of the meter as both programs make it, with or without a window: the session (link,
// records, log, events), the run around it that does what the command line asks, the stop
// signals, and the publisher when the command line asks for one.
class MeterRun {
public:
    // Makes the session for this command line; fails with the reason when the simulated meter
    // cannot be started.
    static Result<std::unique_ptr<MeterRun>> create(const CommandLine& line);
    ~MeterRun();

    MeterSession& session() { return *session_; }

    // Puts the run around the session, telling the user through `messages` (a window's,
    // which is made on the session, or standard error): it watches the events, ends on SIGINT,
    // SIGTERM and SIGHUP, and publishes with these settings, if any.
    RunController& control(Messages& messages, const std::optional<Publishing>& publishing);

    // Scans the ports and starts the run and the link. False when the run cannot start (the
    // user has been told why).
    bool start();
    // Runs the event loop until the run ends, or until the window closes, and then ends the
    // run the one way both programs end it: an event under way and the log are closed, and
    // the broker is told that the meter goes offline, within a bound. Returns the exit code.
    ExitCode exec();

private:
    explicit MeterRun(const CommandLine& line);

    const CommandLine line_;
    std::unique_ptr<MeterSession> session_;
    std::unique_ptr<RunController> run_;
    std::unique_ptr<StopSignals> stopSignals_;
};
