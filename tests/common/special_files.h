#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// Files that are not regular files, made in a test's own folder: device nodes, named pipes
// with a reader, sockets; and what a path names, to check that a write left each one as it
// was.

inline QString systemReasonOf(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A device node, `c` or `b`, with the numbers given: (1, 3) are /dev/null's, (1, 7)
// /dev/full's; a block node (0, 0) has no driver behind it. Only root may make one.
// Returns why it could not be made, or an empty text.
inline QString makeDeviceNode(const QString& path, mode_t type, unsigned major, unsigned minor) {
    if (::mknod(QFile::encodeName(path).constData(), type | 0666, makedev(major, minor)) != 0)
        return QStringLiteral("mknod %1: %2").arg(path, systemReasonOf(errno));
    return {};
}

// A socket bound to path, which stays until the object goes.
class BoundSocket {
public:
    BoundSocket() = default;
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    ~BoundSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Returns why it could not be made, or an empty text.
    QString bind(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (fd_ < 0 || name.size() >= qsizetype(sizeof address.sun_path))
            return QStringLiteral("no socket for %1").arg(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return QStringLiteral("bind %1: %2").arg(path, systemReasonOf(errno));
        return {};
    }

private:
    int fd_ = -1;
};

// A named pipe with a reader at the other end: `cat`, which copies what comes through into a
// file of its own until the writer closes the pipe.
class PipeReader {
public:
    PipeReader() = default;
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() {
        if (cat_.state() != QProcess::NotRunning) {
            cat_.kill();
            cat_.waitForFinished(5000);
        }
    }

    // Makes the pipe at path and starts its reader, which copies into copyPath. Returns why
    // that failed, or an empty text.
    QString start(const QString& path, const QString& copyPath) {
        if (::mkfifo(QFile::encodeName(path).constData(), 0666) != 0)
            return QStringLiteral("mkfifo %1: %2").arg(path, systemReasonOf(errno));
        copyPath_ = copyPath;
        cat_.setStandardOutputFile(copyPath);
        cat_.start(QStringLiteral("cat"), {path});
        if (!cat_.waitForStarted(10000))
            return QStringLiteral("cat did not start");
        return {};
    }

    // What the reader received, once the writer has closed the pipe; "<still reading>" when
    // the reader did not end within the time.
    QByteArray received(int timeoutMs = 20000) {
        // An event loop may have seen it end already.
        if (cat_.state() != QProcess::NotRunning && !cat_.waitForFinished(timeoutMs))
            return "<still reading>";
        QFile copy(copyPath_);
        return copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray("<no copy>");
    }

private:
    QProcess cat_;
    QString copyPath_;
};

// What a path names, without following a link ("link") or through it: "file", "folder",
// "named pipe", "socket", "missing", or a device node with its numbers ("char 1:3").
inline QString fileKind(const QString& path, bool followLink = true) {
    struct stat status = {};
    const QByteArray name = QFile::encodeName(path);
    if ((followLink ? ::stat(name.constData(), &status) : ::lstat(name.constData(), &status)) != 0)
        return QStringLiteral("missing");
    const mode_t mode = status.st_mode;
    if (S_ISLNK(mode))
        return QStringLiteral("link");
    if (S_ISREG(mode))
        return QStringLiteral("file");
    if (S_ISDIR(mode))
        return QStringLiteral("folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("socket");
    return QStringLiteral("%1 %2:%3")
        .arg(S_ISCHR(mode) ? QStringLiteral("char") : QStringLiteral("block"))
        .arg(::major(status.st_rdev))
        .arg(::minor(status.st_rdev));
}
