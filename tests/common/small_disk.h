#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

// A tmpfs of a few pages that a test mounts on a folder of its own, to write files on a disk
// that is full or nearly so. Mounting needs root; a test checks runningAsRoot() first and
// skips otherwise. The filesystem is unmounted again when the object goes.
class SmallDisk {
public:
    static constexpr const char* kFillerName = "filler";

    SmallDisk() = default;
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() { unmount(); }

    static bool runningAsRoot() { return ::geteuid() == 0; }

    // Mounts a tmpfs of `bytes`; returns why it failed, or an empty text.
    QString mount(qint64 bytes) {
        if (!folder_.isValid())
            return QStringLiteral("no temporary folder");
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", 0,
                    options.constData()) != 0)
            return QStringLiteral("mount: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        mounted_ = true;
        return {};
    }

    void unmount() {
        if (mounted_ && ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH) == 0)
            mounted_ = false;
    }

    // Makes the mounted filesystem read-only; returns why it failed, or an empty text.
    QString remountReadOnly() {
        if (::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs",
                    MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return QStringLiteral("remount: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }

    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

    qint64 freeBytes() const {
        struct statvfs info {};
        if (::statvfs(QFile::encodeName(folder_.path()).constData(), &info) != 0)
            return -1;
        return qint64(info.f_bavail) * qint64(info.f_frsize);
    }

    // Fills the disk with a filler file until exactly `bytes` (a multiple of 4096) stay
    // free; returns why it failed, or an empty text.
    QString leaveFree(qint64 bytes) {
        const QByteArray name = QFile::encodeName(filePath(QString::fromLatin1(kFillerName)));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return QStringLiteral("open filler: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        const QByteArray page(4096, 'f');
        qint64 size = 0;
        for (;;) {
            const ssize_t written = ::write(fd, page.constData(), size_t(page.size()));
            if (written <= 0)
                break;
            size += written;
        }
        const bool cut = size >= bytes && ::ftruncate(fd, off_t(size - bytes)) == 0;
        ::close(fd);
        if (!cut)
            return QStringLiteral("could not leave %1 bytes free").arg(bytes);
        if (freeBytes() != bytes)
            return QStringLiteral("%1 bytes free, not %2").arg(freeBytes()).arg(bytes);
        return {};
    }

    QStringList entries() const {
        return QDir(folder_.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
};
