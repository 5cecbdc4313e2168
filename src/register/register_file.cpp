/*
 * Explains, before the database opens, why a register file cannot be read or written. On Unix it
 * turns access(2) errors into plain sentences, and elsewhere it falls back to QFileInfo checks.
 * registerFileUnwritable builds on registerFileMayExist: it checks that the folder exists, then
 * the file's write right, then the folder's write and search rights.
 */
#include "register/register_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>

#include <unistd.h>
#endif

namespace {

QString folderOf(const QString& file) {
    return QDir::toNativeSeparators(QFileInfo(file).absolutePath());
}

#ifdef Q_OS_UNIX
// The error access(2) gives for the path, or 0 when the access is allowed.
int accessError(const QString& path, int mode) {
    // errno is read in the same expression, right after access fails, before any other call could
    // change it.
    return ::access(QFile::encodeName(path).constData(), mode) == 0 ? 0 : errno;
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Why a path cannot be written: a read-only file system, or `denied` where the user may not.
QString unwritable(int error, const QString& denied) {
    if (error == EROFS)
        return QStringLiteral("it is on a read-only file system");
    if (error == EACCES || error == EPERM)
        return denied;
    return systemReason(error);
}
#endif

} // namespace

bool registerFileMayExist(const QString& file) {
#ifdef Q_OS_UNIX
    const int error = accessError(file, F_OK);
    // Only ENOENT and ENOTDIR mean absence; any other error, such as EACCES on a folder of the
    // path, counts as "may exist", so the caller goes on to report a permission reason.
    return error != ENOENT && error != ENOTDIR;
#else
    return QFileInfo::exists(file);
#endif
}

QString registerFileUnreadable(const QString& file) {
#ifdef Q_OS_UNIX
    const int error = accessError(file, R_OK);
    if (error == 0)
        return {};
    // When the file is denied and its folder cannot be searched, the folder is the real cause, so
    // the message names the folder rather than the file.
    if (error == EACCES && accessError(QFileInfo(file).absolutePath(), X_OK) == EACCES)
        return QStringLiteral("you are not allowed to open its folder %1").arg(folderOf(file));
    if (error == EACCES)
        return QStringLiteral("you are not allowed to read it");
    return systemReason(error);
#else
    return QFileInfo(file).isReadable() ? QString()
                                        : QStringLiteral("you are not allowed to read it");
#endif
}

QString registerFileUnwritable(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    if (!registerFileMayExist(folder))
        return QStringLiteral("its folder %1 does not exist").arg(folderOf(file));
#ifdef Q_OS_UNIX
    // The database writes the file, and makes and removes its journal files beside it.
    if (registerFileMayExist(file)) {
        // A file that does not exist yet needs no write right of its own; only the folder's rights
        // below decide whether it can be made.
        if (const int error = accessError(file, W_OK); error != 0)
            return unwritable(error, QStringLiteral("you are not allowed to write it"));
    }
    if (const int error = accessError(folder, W_OK | X_OK); error != 0)
        return unwritable(
            error,
            QStringLiteral("you are not allowed to write in its folder %1").arg(folderOf(file)));
    return {};
#else
    if (QFileInfo::exists(file) && !QFileInfo(file).isWritable())
        return QStringLiteral("you are not allowed to write it");
    return {};
#endif
}
