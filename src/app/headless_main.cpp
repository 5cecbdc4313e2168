// galvora-headless: a run without a window, on QCoreApplication. It links no widget or GUI
// library at all, so that a logger on a small machine maps only what polling a serial port
// needs. `galvora --headless ...` hands over to it; it may also be run on its own.

#include "app/command_line_start.h"
#include "app/inspection_run.h"
#include "app/messages.h"
#include "app/meter_run.h"
#include "app/meter_session.h"
#include "app/register_command.h"
#include "app/run_controller.h"
#include "io/stop_signals.h"
#include "meter/meter_link.h"
#include "register/inspection_register.h"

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
    // The register's own commands need neither a meter nor a display.
    if (line.registerRequest)
        return int(runRegisterCommand(argc, argv, line));
    const Result<std::optional<BrokerSettings>> publishing = loadPublishing(line);
    if (!publishing.ok())
        return int(usageError(publishing.error()));
    // A plan that cannot be used is a usage error, told before any meter is looked for.
    InspectionRun inspection;
    if (line.inspect) {
        if (const Result<> loaded = inspection.loadPlan(*line.inspect); !loaded.ok()) {
            std::fprintf(stderr, "galvora: %s\n", qPrintable(loaded.error()));
            return int(ExitCode::Usage);
        }
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Galvora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GALVORA_VERSION));

    // A register that cannot take the inspection is told before the download, not after.
    std::unique_ptr<InspectionRegister> inspectionRegister;
    if (line.inspect) {
        inspectionRegister =
            std::make_unique<InspectionRegister>(InspectionRegister::locationOf(line.registerPath));
        if (const Result<> checked = inspectionRegister->check(); !checked.ok()) {
            std::fprintf(stderr, "galvora: %s\n", qPrintable(checked.error()));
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
    RunController& run = meterRun.control(messages, *publishing);
    QObject::connect(&run, &RunController::downloadWanted, &meterRun.session().link(),
                     &MeterLink::downloadRecords);
    if (line.inspect) {
        run.setRecordsTaker([&](const RecordBook& records) {
            return inspection.saveInspection(*line.inspect, records, *inspectionRegister);
        });
    }
    if (!meterRun.start())
        return int(ExitCode::Failure);
    return int(meterRun.exec());
}
