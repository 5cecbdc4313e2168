/*
 * Checks how serial ports are picked and numbered for the meter. adapterPortPaths filters and
 * orders a list of SystemPort entries, and PortMap numbers the chosen device paths from one. One
 * test reads the real machine's port list, so its checks must hold whatever ports happen to be
 * present.
 */
#include "meter/port_map.h"

#include <QRegularExpression>

#include "common/printers.h"

#include <gtest/gtest.h>

namespace {

TEST(PortMap, SystemListKeepsAdaptersInNameOrderAndLeavesOnBoardPortsOut) {
    const QList<SystemPort> listed = {
        {"ttyS0", "/dev/ttyS0", false},        {"ttyUSB10", "/dev/ttyUSB10", false},
        {"ttyACM0", "/dev/ttyACM0", false},    {"ttyUSB2", "/dev/ttyUSB2", false},
        {"ttyS4", "/dev/ttyS4", false},        {"rfcomm0", "/dev/rfcomm0", false},
        {"ttyXRUSB0", "/dev/ttyXRUSB0", true},
    };
    // The ttyS ports are dropped. ttyUSB2 comes before ttyUSB10, so the numbers in names are
    // compared as numbers, not as text.
    EXPECT_EQ(adapterPortPaths(listed), (QStringList{"/dev/rfcomm0", "/dev/ttyACM0", "/dev/ttyUSB2",
                                                     "/dev/ttyUSB10", "/dev/ttyXRUSB0"}));
}

TEST(PortMap, NamedDevicesAreNumberedFromOne) {
    PortMap ports({"/dev/pts/7", "/dev/ttyS0"}, false);
    EXPECT_EQ(ports.device(1), "/dev/pts/7");
    EXPECT_EQ(ports.device(2), "/dev/ttyS0");
    // 0 and -1 fall below the first number. 3 is past the two given paths. 10 and 11 are past them
    // too, even though ten numbers exist.
    for (int n : {0, 3, 10, 11, -1})
        EXPECT_TRUE(ports.device(n).isEmpty()) << n;
}

TEST(PortMap, AtMostTenPorts) {
    QStringList many;
    for (int i = 0; i < 14; ++i)
        many.append(QStringLiteral("/dev/pts/%1").arg(i));
    PortMap ports(many, false);
    // Fourteen paths go in, but only the first ten are kept. Number 10 is therefore the tenth
    // path, /dev/pts/9.
    EXPECT_EQ(ports.devices().size(), PortMap::kPortCount);
    EXPECT_EQ(ports.device(10), "/dev/pts/9");
}

} // namespace

namespace {

TEST(PortMap, TheSystemListHoldsRealPortsOnly) {
    for (const SystemPort& port : systemPorts()) {
        SCOPED_TRACE(port.name.toStdString());
        EXPECT_EQ(port.path, "/dev/" + port.name);
        // Virtual terminals, the console and pseudo-terminals are no serial ports.
        EXPECT_FALSE(port.name == "console" || port.name == "ptmx" || port.name == "tty");
        EXPECT_FALSE(port.name.startsWith("pts"));
        // Matches tty followed by digits only, such as tty1. Names like ttyS0 or ttyUSB0 have
        // letters after tty and are not caught here.
        EXPECT_FALSE(QRegularExpression("^tty[0-9]+$").match(port.name).hasMatch());
    }
    for (const QString& path : adapterPortPaths(systemPorts()))
        EXPECT_FALSE(path.startsWith("/dev/ttyS")) << path.toStdString();
}

} // namespace
