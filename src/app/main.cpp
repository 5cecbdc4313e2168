#include "app/options.h"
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
    // The options are read before the application starts, so that --help and --version
    // work without a display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine commandLine = parseCommandLine(arguments);
    if (!commandLine.error.isEmpty()) {
        print(stderr, QStringLiteral("galvora: %1\n\n%2").arg(commandLine.error, usageText()));
        return 2;
    }
    if (commandLine.showHelp) {
        print(stdout, usageText());
        return 0;
    }
    if (commandLine.showVersion) {
        print(stdout, QStringLiteral("galvora %1\n").arg(QStringLiteral(GALVORA_VERSION)));
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Galvora"));
    QApplication::setApplicationVersion(QStringLiteral(GALVORA_VERSION));

    QStringList namedPorts = commandLine.ports;
    std::unique_ptr<MeterSim> demoMeter;
    if (commandLine.demo) {
        demoMeter = std::make_unique<MeterSim>();
        configureDemoMeter(*demoMeter);
        QString error;
        if (!demoMeter->start(&error)) {
            print(stderr,
                  QStringLiteral("galvora: cannot start the simulated meter: %1\n").arg(error));
            return 1;
        }
        namedPorts.prepend(demoMeter->devicePath());
    }
    // Ports named on the command line replace the system's list; the simulated meter
    // alone goes in front of it.
    PortMap ports(namedPorts, commandLine.ports.isEmpty());

    Form1 window(&ports);
    window.Form_Load();
    window.show();
    window.MainTimer1->start();
    return app.exec();
}
