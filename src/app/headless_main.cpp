// galvora-headless: a run without a window, on QCoreApplication. It links no widget or GUI
// library at all, so that a logger on a small machine maps only what polling a serial port
// needs. `galvora --headless ...` hands over to it; it may also be run on its own.

#include "cli/command_line_start.h"
#include "cli/console_text.h"
#include "io/stop_signals.h"
#include "meter/meter_link.h"
#include "parts/optional_parts.h"
#include "run/messages.h"
#include "run/meter_run.h"
#include "run/meter_session.h"
#include "run/part_loader.h"
#include "run/run_controller.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    // A log on standard output whose reader goes away fails like any other log.
    ignoreBrokenPipes();
    const Result<CommandLine> parsed = parseCommandLine(argumentsOf(argc, argv), Program::Headless);
    if (const std::optional<ExitCode> code = answerWithoutRunning(parsed))
        return int(*code);
    const CommandLine& line = *parsed;
    // The register is loaded for its commands and for an inspection only.
    RegisterPart* registerPart = nullptr;
    if (line.registerRequest || line.inspect) {
        registerPart = partForCommand<RegisterPart>(Part::Register);
        if (!registerPart)
            return int(ExitCode::Failure);
    }
    // The register's own commands need neither a meter nor a display.
    if (line.registerRequest)
        return int(registerPart->runCommand(argc, argv, line));
    std::optional<Publishing> publishing;
    if (const std::optional<ExitCode> code = loadPublishing(line, publishing))
        return int(*code);
    // A plan that cannot be used is a usage error, told before any meter is looked for.
    std::unique_ptr<RunInspection> inspection;
    if (line.inspect) {
        Result<std::unique_ptr<RunInspection>> planned = registerPart->planInspection(line);
        if (!planned.ok()) {
            printMessage(planned.error());
            return int(ExitCode::Usage);
        }
        inspection = std::move(planned).value();
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Galvora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GALVORA_VERSION));

    // A register that cannot take the inspection is told before the download, not after.
    if (inspection) {
        if (const Result<> checked = inspection->checkRegister(); !checked.ok()) {
            printMessage(checked.error());
            return int(ExitCode::Failure);
        }
    }

    ConsoleMessages messages;
    const Result<std::unique_ptr<MeterRun>> made = MeterRun::create(line);
    if (!made.ok()) {
        messages.error({},
                       QStringLiteral("cannot start the simulated meter: %1").arg(made.error()));
        return int(ExitCode::Failure);
    }
    MeterRun& meterRun = **made;
    RunController& run = meterRun.control(messages, publishing);
    QObject::connect(&run, &RunController::downloadWanted, &meterRun.session().link(),
                     &MeterLink::downloadRecords);
    if (inspection) {
        run.setRecordsTaker(
            [&inspection](const RecordBook& records) { return inspection->save(records); });
    }
    if (!meterRun.start())
        return int(ExitCode::Failure);
    return int(meterRun.exec());
}
