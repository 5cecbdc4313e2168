#include "io/file_save.h"

#include "io/file_lock.h"

#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The failure of a step after the temporary file was opened; it is discarded when `file`
// goes out of scope without a commit.
FileSaveResult failed(QSaveFile& file, const QString& reason) {
    file.cancelWriting();
    return {false, reason};
}

} // namespace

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

FileSaveResult saveFileAtomically(const QString& path, const QByteArray& bytes) {
    // A log that a Galvora is writing would go on into a file that no longer has a name.
    if (isLockedByAnother(path))
        return {false, QStringLiteral("It cannot be replaced: %1").arg(lockedByAnotherText())};
    // Unbuffered, and written through the descriptor: a buffered write reports success for
    // bytes a full disk then refuses at the flush, and the file device's own write reports
    // a short write to a full disk with no reason. Writing here gives the system's reason.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {false, file.errorString()};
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
        return {false, file.errorString()};
    return {true, {}};
}

QString timestampedFileName(const QString& stem, const QDateTime& time, const QString& suffix) {
    return stem + u'-' + time.toString(QStringLiteral("yyyyMMdd-HHmmss")) + u'.' + suffix;
}
