#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Telling whether two names lead to one file: through symbolic links, through a second name
// of the file (a hard link), and for standard output, which a path can name too.

// A file as the system knows it, whatever its name: its device and its inode.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file path names, links followed; nothing when there is none yet or it cannot be looked
// at (and on systems without inodes).
std::optional<FileIdentity> fileIdentity(const QString& path);

// The file that standard output is; nothing when it is closed.
std::optional<FileIdentity> standardOutputIdentity();

// Whether two paths name one file: through links, or as two names of it (a hard link). A
// file that does not exist yet is compared by the name it would get, links followed.
bool sameFile(const QString& a, const QString& b);
