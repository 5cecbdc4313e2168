#include "io/file_save.h"

#include "io/file_lock.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The failure of a step after the temporary file was opened; it is discarded when `file`
// goes out of scope without a commit.
Result<> failed(QSaveFile& file, const QString& reason) {
    file.cancelWriting();
    return Failure{reason};
}

#ifdef Q_OS_UNIX
QString streamKind(mode_t mode) {
    if (S_ISFIFO(mode))
        return QStringLiteral("named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("socket");
    return QStringLiteral("device");
}
#endif

// A regular file, or a new one: written beside it and renamed over it once complete.
Result<> replaceFile(const QString& path, const QByteArray& bytes) {
    // A log that a Galvora is writing would go on into a file that no longer has a name.
    if (isLockedByAnother(path))
        return Failure{QStringLiteral("It cannot be replaced: %1").arg(lockedByAnotherText())};
    // Unbuffered, and written through the descriptor: a buffered write reports success for
    // bytes a full disk then refuses at the flush, and the file device's own write reports
    // a short write to a full disk with no reason. Writing here gives the system's reason.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Failure{file.errorString()};
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    if (fd < 0)
        return failed(file, QStringLiteral("The file has no descriptor to write to."));
    if (const int error = writeEveryByte(fd, bytes.constData(), bytes.size()))
        return failed(file, systemReason(error));
    // The bytes must be on the disk before the new file takes the old one's name.
    if (::fsync(fd) != 0)
        return failed(file, systemReason(errno));
#else
    // Elsewhere the file device writes, and the commit flushes and checks.
    if (file.write(bytes) != bytes.size())
        return failed(file, file.errorString());
#endif
    if (!file.commit())
        return Failure{file.errorString()};
    return {};
}

// A pipe or a device: written into, as `cat > path` does. There is nothing to sync.
Result<> writeIntoStream(const QString& path, const QByteArray& bytes) {
    const Result<int> stream = openStream(path);
    if (!stream.ok())
        return Failure{stream.error()};
#ifdef Q_OS_UNIX
    const int error = writeEveryByte(*stream, bytes.constData(), bytes.size());
    const int closeError = ::close(*stream) == 0 || errno == EINTR ? 0 : errno;
    if (error != 0 || closeError != 0)
        return Failure{systemReason(error != 0 ? error : closeError)};
#else
    Q_UNUSED(bytes);
#endif
    return {};
}

} // namespace

WriteTargetCheck writeTargetOf(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return {WriteTarget::File, {}};
    if (S_ISDIR(status.st_mode))
        return {WriteTarget::Refused, QStringLiteral("it is a folder")};
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode))
        return {WriteTarget::Stream, {}};
    // A disk or a partition: what a file holds is never meant to land on one.
    return {WriteTarget::Refused,
            QStringLiteral("it is a disk device, which Galvora does not write into")};
#else
    if (QFileInfo(path).isDir())
        return {WriteTarget::Refused, QStringLiteral("it is a folder")};
    return {WriteTarget::File, {}};
#endif
}

Result<int> openStream(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    // No O_CREAT: a stream that has gone is not made into a file. No terminal written to
    // becomes this program's controlling terminal.
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat status = {};
    if (fd < 0) {
        const int error = errno;
        if (::stat(name.constData(), &status) != 0)
            return Failure{systemReason(error)};
        return Failure{QStringLiteral("the %1 cannot be opened: %2")
                           .arg(streamKind(status.st_mode), systemReason(error))};
    }
    // The name may have come to name a regular file since it was looked at: written into
    // without being cut to size, that file would end up a mix of old and new.
    if (::fstat(fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        ::close(fd);
        return Failure{QStringLiteral("it changed while it was being opened")};
    }
    return fd;
#else
    Q_UNUSED(path);
    return Failure{QStringLiteral("writing into a pipe or a device is not supported here")};
#endif
}

Result<> writeWholeFile(const QString& path, const QByteArray& bytes) {
    const WriteTargetCheck check = writeTargetOf(path);
    switch (check.target) {
    case WriteTarget::File:
        return replaceFile(path, bytes);
    case WriteTarget::Stream:
        return writeIntoStream(path, bytes);
    case WriteTarget::Refused:
        break;
    }
    return Failure{check.refusal};
}

#ifdef Q_OS_UNIX
int writeEveryByte(int fd, const char* data, qint64 size) {
    constexpr qint64 kLargestWrite = qint64(1) << 30;
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min(size, kLargestWrite)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        size -= written;
    }
    return 0;
}
#endif

QString timestampedFileName(const QString& stem, const QDateTime& time, const QString& suffix) {
    return stem + u'-' + time.toString(QStringLiteral("yyyyMMdd-HHmmss")) + u'.' + suffix;
}
