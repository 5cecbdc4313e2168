#pragma once

#include <QString>

// Whether a device can serve as the meter's port, and what to tell the user when it
// cannot. Opening a serial port on Linux needs membership of the group that owns its
// device node (dialout on Debian and Ubuntu, uucp on Arch); the commonest reason a meter
// is never found is a user who is not in it.

enum class DeviceProblem {
    None,
    Missing,      // no such device (yet): an adapter may still be plugged in
    NotATerminal, // it exists but is no serial port: a folder, a plain file, /dev/null
    NoPermission, // it exists but this user may not open it
};

struct DeviceCheck {
    DeviceProblem problem = DeviceProblem::None;
    QString group; // the group that owns the device node, for NoPermission
};

// Looks at the device node and, where it can be opened, asks it for its terminal settings.
// A device that cannot be opened for any other reason (held by another program, say) has
// no problem here: the program tries it again when it probes.
DeviceCheck checkDevice(const QString& device);

// The name of the group that owns the file, or its number when it has no name.
QString owningGroup(const QString& path);

// One message for the problem, naming the device; empty for DeviceProblem::None. For a
// device the user may not open it names the group and the command that gives access.
QString deviceProblemText(const QString& device, const DeviceCheck& check);
