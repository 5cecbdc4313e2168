// galvora-bare-poll: the yardstick of the headless memory measurement. A QCoreApplication
// that asks the simulated meter for a reading every 0.51 s over QSerialPort and reads the
// replies, nothing else: no log, no records, no protocol beyond the request. Without an
// argument the meter runs inside the program on a pseudo-terminal, as with galvora --demo;
// with one, it polls that device.
//
// usage: galvora-bare-poll [DEVICE] [--replies N]   (ends after N replies; default 20)

#include "meter/device_frame.h"
#include "meter_sim.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr int kPollMs = 510;
constexpr int kReplySize = 10;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    int wanted = 20;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--replies")); at >= 0) {
        wanted = arguments.value(at + 1).toInt();
        arguments.remove(at, 2);
    }
    if (wanted < 1 || arguments.size() > 1) {
        std::fputs("usage: galvora-bare-poll [DEVICE] [--replies N]\n", stderr);
        return 2;
    }

    std::unique_ptr<MeterSim> meter;
    QString device = arguments.value(0);
    if (device.isEmpty()) {
        meter = std::make_unique<MeterSim>();
        meter->setKeepHistory(false);
        meter->setReading(1234, 0x22);
        if (const Result<> started = meter->start(); !started.ok()) {
            std::fprintf(stderr, "galvora-bare-poll: %s\n", qPrintable(started.error()));
            return 3;
        }
        device = meter->devicePath();
    }

    QSerialPort port(device);
    port.setBaudRate(QSerialPort::Baud19200);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "galvora-bare-poll: cannot open %s: %s\n", qPrintable(device),
                     qPrintable(port.errorString()));
        return 3;
    }
    const QByteArray request = toBytes(readingRequest(0));
    qint64 received = 0;
    QObject::connect(&port, &QSerialPort::readyRead, &app, [&] {
        received += port.readAll().size();
        if (received / kReplySize >= wanted)
            QCoreApplication::quit();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] { port.write(request); });
    poll.start(kPollMs);
    port.write(request);
    const int code = app.exec();
    std::printf("replies %lld\n", static_cast<long long>(received / kReplySize));
    return code;
}
