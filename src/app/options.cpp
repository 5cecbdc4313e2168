/*
 * Turns the program's arguments into a CommandLine record and gives the help text. Arguments are
 * read left to right. The first unusable one sets error and stops the scan, and whatever was
 * gathered before it is returned, so help or version flags seen earlier stay set.
 */
#include "app/options.h"

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine result;
    const QString portOption = QStringLiteral("--port");
    const QString portPrefix = QStringLiteral("--port=");
    // Help and version do not end the scan, so "-h --bogus" still comes back with an error.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            result.showHelp = true;
        } else if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            result.showVersion = true;
        } else if (argument == QLatin1String("--demo")) {
            result.demo = true;
        } else if (argument == portOption || argument.startsWith(portPrefix)) {
            QString device;
            if (argument == portOption) {
                if (i + 1 >= arguments.size()) {
                    result.error = QStringLiteral("--port needs a device");
                    return result;
                }
                device = arguments.at(++i);
            } else {
                device = argument.mid(portPrefix.size());
            }
            // An empty device, as in "--port=", is refused rather than taken as a port.
            if (device.isEmpty()) {
                result.error = QStringLiteral("--port needs a device");
                return result;
            }
            // Checked before appending, so ten ports are accepted and the eleventh is the error;
            // the same device may be named twice.
            if (result.ports.size() == kMaxNamedPorts) {
                result.error =
                    QStringLiteral("--port can be given at most %1 times").arg(kMaxNamedPorts);
                return result;
            }
            result.ports.append(device);
        } else {
            result.error = QStringLiteral("unknown option: %1").arg(argument);
            return result;
        }
    }
    // With --demo the simulated meter takes port 1, so only nine named ports fit; ten with --demo
    // is refused here, after the scan.
    if (result.demo && result.ports.size() == kMaxNamedPorts) {
        result.error = QStringLiteral("--demo takes port 1, so --port can be given at most %1 "
                                      "times with it")
                           .arg(kMaxNamedPorts - 1);
    }
    return result;
}

QString usageText() {
    return QStringLiteral(
        "Usage: galvora [options]\n"
        "\n"
        "Desktop companion of the leakage-current clamp meter: finds the meter on a serial\n"
        "port, shows its live reading, plots the latest readings and downloads, lists, saves\n"
        "and prints its stored records.\n"
        "\n"
        "Without options the meter is searched for on the system's serial ports: COM1 to\n"
        "COM10 on Windows; elsewhere the ports behind USB or Bluetooth adapters, in name order.\n"
        "\n"
        "Options:\n"
        "  --port DEVICE  Use DEVICE as the next port number, replacing the system's list\n"
        "                 (up to ten times; the first is port 1). Reaches any device,\n"
        "                 on-board ports and pseudo-terminals included.\n"
        "  --demo         Start the built-in simulated meter and put it first in the port\n"
        "                 list, to try the program without a meter.\n"
        "  -v, --version  Print the version and exit.\n"
        "  -h, --help     Print this help and exit.\n");
}
