#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Maps the port numbers 1..10 to serial devices of this machine.
//
// On Windows, number n is COMn. Elsewhere the numbers go to the devices the system lists
// that sit behind a USB or Bluetooth adapter, in name order; on-board ttyS ports are left
// out, since one of them is often the system console. Devices named explicitly (with
// --port, or the built-in simulated meter) come first and, when given with --port,
// replace the system's list.
class PortMap {
public:
    static constexpr int kPortCount = 10;

    // Named devices first; the system's ports after them, from the first refresh() on,
    // only when includeSystem is set.
    explicit PortMap(QStringList namedDevices = {}, bool includeSystem = true);

    // The device behind port number n, or an empty string when there is none.
    QString device(int port) const;
    // The devices of ports 1..10 in order, as currently mapped.
    QStringList devices() const { return devices_; }

    // Takes the system's list afresh: an adapter plugged back often returns under another
    // name.
    void refresh();

private:
    QStringList named_;
    bool includeSystem_ = true;
    QStringList devices_;
};

// A serial port as the system lists it.
struct SystemPort {
    QString name;     // e.g. ttyUSB0
    QString path;     // e.g. /dev/ttyUSB0
    bool hasVendorId; // a USB device reports its vendor
};
QList<SystemPort> systemPorts();

// Whether a listed port sits behind a USB or Bluetooth adapter.
bool isAdapterPort(const SystemPort& port);
// The device paths of the adapter ports among the listed ones, in name order.
QStringList adapterPortPaths(QList<SystemPort> ports);
