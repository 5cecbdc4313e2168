/*
 * Decides whether two paths lead to one file, first by comparing the names each resolves to with
 * links followed, then on Unix by the device and inode that stat reports. Standard output gets its
 * identity from descriptor 1. Without Unix every identity is nothing, so only names can match.
 */
#include "io/file_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// The file a path names, links resolved, whether or not it exists yet.
QString resolvedPath(const QString& path, int linksLeft = 40) {
    const QFileInfo info(path);
    // A link to a file that does not exist yet names that file.
    if (info.isSymLink() && !info.exists() && linksLeft > 0)
        return resolvedPath(info.symLinkTarget(), linksLeft - 1);
    if (info.exists())
        return info.canonicalFilePath();
    // For a missing file, its folder is made canonical so another spelling of that folder gives
    // the same name; a missing folder leaves the absolute path.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

#ifdef Q_OS_UNIX
FileIdentity identityOf(const struct stat& status) {
    return {quint64(status.st_dev), quint64(status.st_ino)};
}
#endif

} // namespace

std::optional<FileIdentity> fileIdentity(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return identityOf(status);
#else
    Q_UNUSED(path);
    return std::nullopt;
#endif
}

std::optional<FileIdentity> standardOutputIdentity() {
#ifdef Q_OS_UNIX
    struct stat status = {};
    if (::fstat(1, &status) != 0)
        return std::nullopt;
    return identityOf(status);
#else
    return std::nullopt;
#endif
}

bool sameFile(const QString& a, const QString& b) {
    if (resolvedPath(a) == resolvedPath(b))
        return true;
    const std::optional<FileIdentity> first = fileIdentity(a);
    // Two paths with no identity would compare equal as nothing, so the first must have one.
    return first && first == fileIdentity(b);
}
