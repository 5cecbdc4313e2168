#include "app/options.h"
#include "app/run_controller.h"
#include "app/stop_signals.h"
#include "demo_meter.h"
#include "link/port_map.h"
#include "meter_sim.h"
#include "ui/form1.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

int main(int argc, char** argv) {
    // A log on standard output whose reader goes away fails like any other log.
    ignoreBrokenPipes();
    // The options are read before the application starts, so that --help and --version
    // work without a display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine commandLine = parseCommandLine(arguments);
    if (!commandLine.error.isEmpty()) {
        print(stderr, QStringLiteral("galvora: %1 (see galvora --help)\n").arg(commandLine.error));
        return kExitUsage;
    }
    if (commandLine.showHelp) {
        print(stdout, usageText());
        return kExitDone;
    }
    if (commandLine.showVersion) {
        print(stdout, QStringLiteral("galvora %1\n").arg(QStringLiteral(GALVORA_VERSION)));
        return kExitDone;
    }

    // Without a window the very same procedures run on Qt's offscreen platform, which
    // needs no display; it is chosen before the application object exists.
    if (commandLine.headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Galvora"));
    QApplication::setApplicationVersion(QStringLiteral(GALVORA_VERSION));
    // Lets a desktop match the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("galvora"));

    QStringList namedPorts = commandLine.ports;
    std::unique_ptr<MeterSim> demoMeter;
    if (commandLine.demo) {
        demoMeter = std::make_unique<MeterSim>();
        // The demonstration runs for as long as the user likes: it keeps no history.
        demoMeter->setKeepHistory(false);
        configureDemoMeter(*demoMeter);
        QString error;
        if (!demoMeter->start(&error)) {
            print(stderr,
                  QStringLiteral("galvora: cannot start the simulated meter: %1\n").arg(error));
            return kExitFailure;
        }
        namedPorts.prepend(demoMeter->devicePath());
    }
    // Ports named on the command line replace the system's list; the simulated meter
    // alone goes in front of it.
    PortMap ports(namedPorts, commandLine.ports.isEmpty());

    Form1 window(&ports);
    RunController run(window, commandLine);
    QObject::connect(&run, &RunController::finished, &app, &QCoreApplication::exit);
    // SIGINT, SIGTERM and SIGHUP end the run: the log is closed and synced.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &run, &RunController::stopBySignal);

    window.Form_Load();
    if (!commandLine.headless)
        window.show();
    if (!run.start())
        return kExitFailure;
    window.MainTimer1->start();
    return app.exec();
}
