/*
 * Classifies a device path for the meter's port in steps that stop at the first problem: stat for
 * existence, a directory check, access for read and write, then a non-blocking open and tcgetattr
 * to tell a serial terminal from any other file. Permission failures carry the owning group, which
 * deviceProblemText turns into a message.
 */
#include "meter/port_access.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

DeviceCheck checkDevice(const QString& device) {
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(device);
    struct stat status = {};
    if (::stat(path.constData(), &status) != 0)
        return {errno == EACCES ? DeviceProblem::NoPermission : DeviceProblem::Missing,
                errno == EACCES ? owningGroup(device) : QString()};
    if (S_ISDIR(status.st_mode))
        return {DeviceProblem::NotATerminal, {}};
    if (::access(path.constData(), R_OK | W_OK) != 0)
        return {DeviceProblem::NoPermission, owningGroup(device)};
    // O_NONBLOCK keeps the open from waiting on the modem lines, and O_NOCTTY keeps the device
    // from becoming the controlling terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES)
            return {DeviceProblem::NoPermission, owningGroup(device)};
        // Any other open failure, such as a busy device, reports no problem.
        return {};
    }
    struct termios settings = {};
    const bool terminal = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return {terminal ? DeviceProblem::None : DeviceProblem::NotATerminal, {}};
#else
    Q_UNUSED(device);
    return {};
#endif
}

QString owningGroup(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    if (const struct group* entry = ::getgrgid(status.st_gid))
        return QString::fromLocal8Bit(entry->gr_name);
    // A group id with no entry in the group database is shown as its number.
    return QString::number(status.st_gid);
#else
    Q_UNUSED(path);
    return {};
#endif
}

QString deviceProblemText(const QString& device, const DeviceCheck& check) {
    switch (check.problem) {
    case DeviceProblem::None:
        return {};
    case DeviceProblem::Missing:
        return QStringLiteral("%1 does not exist; it is probed all the same, in case an "
                              "adapter appears there later.")
            .arg(device);
    case DeviceProblem::NotATerminal:
        return QStringLiteral("%1 is not a serial port; it is probed all the same.").arg(device);
    case DeviceProblem::NoPermission:
        if (check.group.isEmpty())
            return QStringLiteral("You may not open %1. Ask for read and write access to it.")
                .arg(device);
        return QStringLiteral("You may not open %1: it belongs to the group %2. Join the group "
                              "with: sudo usermod -aG %2 $USER, then log out and in again.")
            .arg(device, check.group);
    }
    return {};
}
