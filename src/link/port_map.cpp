/*
 * Maps port numbers 1..kPortCount to device paths. The list holds the named devices first and
 * then, when system ports are included, COM1 upward on Windows or the adapter ports found
 * elsewhere, cut to kPortCount entries. refresh() rebuilds the list, and the constructor calls it
 * once. device(n) reads entry n - 1.
 */
#include "link/port_map.h"

#include <QCollator>

#include <algorithm>

PortMap::PortMap(QStringList namedDevices, bool includeSystem)
    : named_(std::move(namedDevices)), includeSystem_(includeSystem) {
    refresh();
}

QString PortMap::device(int port) const {
    // Port 0, a negative number or one past the list gives an empty string.
    if (port < 1 || port > devices_.size())
        return {};
    return devices_.at(port - 1);
}

void PortMap::refresh() {
    QStringList devices = named_;
    if (includeSystem_) {
#ifdef Q_OS_WIN
        for (int n = 1; n <= kPortCount; ++n)
            devices.append(QStringLiteral("COM%1").arg(n));
#else
        devices.append(adapterPortPaths(QSerialPortInfo::availablePorts()));
#endif
    }
    // Named devices come first, so they push system ports past kPortCount out of the list.
    devices_ = devices.mid(0, kPortCount);
}

bool isAdapterPort(const QSerialPortInfo& info) {
    // Any port with a vendor identifier counts as an adapter, whatever its name.
    if (info.hasVendorIdentifier())
        return true;
    const QString name = info.portName();
    static const QStringList adapterPrefixes = {
        QStringLiteral("ttyUSB"), QStringLiteral("ttyACM"), QStringLiteral("rfcomm"),
        QStringLiteral("cu.usbserial"), QStringLiteral("tty.usbserial")};
    return std::any_of(adapterPrefixes.begin(), adapterPrefixes.end(),
                       [&](const QString& prefix) { return name.startsWith(prefix); });
}

QStringList adapterPortPaths(const QList<QSerialPortInfo>& ports) {
    QList<QSerialPortInfo> adapters;
    for (const QSerialPortInfo& info : ports) {
        if (isAdapterPort(info))
            adapters.append(info);
    }
    // Name order with numbers compared as numbers: ttyUSB2 before ttyUSB10.
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(adapters.begin(), adapters.end(), [&](const auto& a, const auto& b) {
        // Uses the short port name for ordering but returns systemLocation(), the full path.
        return collator.compare(a.portName(), b.portName()) < 0;
    });
    QStringList paths;
    for (const QSerialPortInfo& info : adapters)
        paths.append(info.systemLocation());
    return paths;
}
