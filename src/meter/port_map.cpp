#include "meter/port_map.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

PortMap::PortMap(QStringList namedDevices, bool includeSystem)
    : named_(std::move(namedDevices)), includeSystem_(includeSystem),
      devices_(named_.mid(0, kPortCount)) {}

QString PortMap::device(int port) const {
    if (port < 1 || port > devices_.size())
        return {};
    return devices_.at(port - 1);
}

void PortMap::refresh() {
    QStringList devices = named_;
    if (includeSystem_ && devices.size() < kPortCount) {
#ifdef Q_OS_WIN
        for (int n = 1; n <= kPortCount; ++n)
            devices.append(QStringLiteral("COM%1").arg(n));
#else
        devices.append(adapterPortPaths(systemPorts()));
#endif
    }
    devices_ = devices.mid(0, kPortCount);
}

namespace {

// Name order with runs of digits compared as numbers: ttyUSB2 before ttyUSB10.
bool nameLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            const qulonglong numberA = a.mid(i, endA - i).toULongLong();
            const qulonglong numberB = b.mid(j, endB - j).toULongLong();
            if (numberA != numberB)
                return numberA < numberB;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

} // namespace

QList<SystemPort> systemPorts() {
    QList<SystemPort> ports;
#ifdef Q_OS_LINUX
    // The kernel's own list of terminals, read directly: the ports are listed at every
    // rescan, inside a wake of the link, and asking udev about every terminal takes tens of
    // milliseconds. A terminal with a device behind it is a real port; one behind a USB
    // device has a vendor. Bluetooth ports have no device of their own.
    const QDir terminals(QStringLiteral("/sys/class/tty"));
    const QStringList names =
        terminals.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QFileInfo device(terminals.filePath(name) + QStringLiteral("/device"));
        const bool rfcomm = name.startsWith(QLatin1String("rfcomm"));
        if (!device.exists() && !rfcomm)
            continue;
        const bool usb = device.canonicalFilePath().contains(QLatin1String("/usb"));
        ports.append({name, QStringLiteral("/dev/") + name, usb});
    }
#else
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append({info.portName(), info.systemLocation(), info.hasVendorIdentifier()});
#endif
    return ports;
}

bool isAdapterPort(const SystemPort& port) {
    if (port.hasVendorId)
        return true;
    static const QStringList adapterPrefixes = {
        QStringLiteral("ttyUSB"), QStringLiteral("ttyACM"), QStringLiteral("rfcomm"),
        QStringLiteral("cu.usbserial"), QStringLiteral("tty.usbserial")};
    return std::any_of(adapterPrefixes.begin(), adapterPrefixes.end(),
                       [&](const QString& prefix) { return port.name.startsWith(prefix); });
}

QStringList adapterPortPaths(QList<SystemPort> ports) {
    ports.removeIf([](const SystemPort& port) { return !isAdapterPort(port); });
    std::sort(ports.begin(), ports.end(),
              [](const SystemPort& a, const SystemPort& b) { return nameLess(a.name, b.name); });
    QStringList paths;
    for (const SystemPort& port : ports)
        paths.append(port.path);
    return paths;
}
