// galvora-headless: a run without a window, on QCoreApplication. It links no widget or GUI
// library at all, so that a logger on a small machine maps only what polling a serial port
// needs. `galvora --headless ...` hands over to it; it may also be run on its own.

#include "app/command_line_start.h"
#include "app/inspection_run.h"
#include "app/messages.h"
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
    const CommandLine line = parseCommandLine(argumentsOf(argc, argv), Program::Headless);
    if (const std::optional<int> code = answerWithoutRunning(line))
        return *code;
    // The register's own commands need neither a meter nor a display.
    if (line.registerRequest) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Galvora"));
        return runRegisterCommand(*line.registerRequest,
                                  InspectionRegister::locationOf(line.registerPath));
    }
    const PublishingStart publishing = loadPublishing(line);
    if (publishing.exitCode)
        return *publishing.exitCode;
    // A plan that cannot be used is a usage error, told before any meter is looked for.
    InspectionRun inspection;
    if (line.inspect) {
        if (const QString error = inspection.loadPlan(*line.inspect); !error.isEmpty()) {
            std::fprintf(stderr, "galvora: %s\n", qPrintable(error));
            return kExitUsage;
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
        if (const QString error = inspectionRegister->check(); !error.isEmpty()) {
            std::fprintf(stderr, "galvora: %s\n", qPrintable(error));
            return kExitFailure;
        }
    }

    QString error;
    const std::unique_ptr<MeterSession> session = MeterSession::create(line, &error);
    if (!session) {
        std::fprintf(stderr, "galvora: cannot start the simulated meter: %s\n", qPrintable(error));
        return kExitFailure;
    }
    MeterLink& link = session->link();
    ConsoleMessages messages;
    RunController run(link, session->records(), session->log(), messages, line);
    run.watchEvents(session->events(), session->eventsFile());
    QObject::connect(&run, &RunController::downloadWanted, &link, &MeterLink::downloadRecords);
    QObject::connect(&run, &RunController::finished, &app, &QCoreApplication::exit);
    // SIGINT, SIGTERM and SIGHUP end the run: the log is closed and synced.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &run, &RunController::stopBySignal);

    if (publishing.settings)
        run.setPublisher(&session->startPublishing(*publishing.settings));
    if (line.inspect) {
        run.setRecordsTaker([&](const RecordBook& records) {
            return inspection.saveInspection(*line.inspect, records, *inspectionRegister);
        });
    }
    link.scanPorts();
    if (!run.start())
        return kExitFailure;
    link.start();
    return app.exec();
}
