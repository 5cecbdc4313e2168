#include "io/file_lock.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

int lockExclusively(int fd) {
#ifdef Q_OS_UNIX
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno;
#else
    Q_UNUSED(fd);
#endif
    return 0;
}

bool isLockedByAnother(const QString& path) {
#ifdef Q_OS_UNIX
    // A log is a regular file. Opening a pipe or a device only to look would disturb it: a
    // writer waiting on a pipe would take this for its reader.
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool locked = lockExclusively(fd) == EWOULDBLOCK;
    // Closing the descriptor lets go of the lock, when this call took it.
    ::close(fd);
    return locked;
#else
    Q_UNUSED(path);
    return false;
#endif
}

QString lockedByAnotherText() { return QStringLiteral("another Galvora is logging to it."); }
