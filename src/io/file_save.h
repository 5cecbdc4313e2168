#pragma once

#include "io/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Writing a whole file the way a careful program does: a file on the disk is either complete
// or left as it was, and a pipe or a device the user names is written into, never replaced.

// What a path names when a file is to be written there, links followed. This is the one rule
// for every file the program writes, a whole file or a log.
enum class WriteTarget {
    File,   // a regular file, or nothing yet: the file on the disk is written
    Stream, // a named pipe, a character device or a socket: written straight into, as
            // `cat > path` does; it is never renamed over nor replaced
    Refused // a folder or a block device
};

struct WriteTargetCheck {
    WriteTarget target = WriteTarget::File;
    QString refusal; // why a Refused path cannot be written, "it is a folder"
};

// A path that cannot be looked at (a missing folder, one that may not be entered) is a File:
// writing it then fails with the system's reason.
WriteTargetCheck writeTargetOf(const QString& path);

// A Stream path opened for writing, without creating anything: the descriptor, or why it
// could not be opened. Opening a named pipe waits for its reader, as `cat > pipe` does. The
// caller closes the descriptor.
Result<int> openStream(const QString& path);

// Writes bytes as the whole content of what path names, as writeTargetOf() sorts it:
// - a regular file, or nothing yet: the bytes go to a temporary file beside it, which takes
//   the name only once every byte has been written, flushed and synced to the disk. A link
//   is followed, and the file it names is replaced while the link stays. A file that is a
//   log a Galvora is writing is not replaced. When any step fails (a full disk, a folder
//   that cannot be written) the temporary file is removed and an existing file is left
//   exactly as it was;
// - a named pipe or a device: the bytes are written straight into it, every write checked;
// - anything else is refused.
// A failure says why the bytes were not written.
Result<> writeWholeFile(const QString& path, const QByteArray& bytes);

#ifdef Q_OS_UNIX
// Writes every byte to the file descriptor, in one write unless the system takes fewer;
// returns 0, or the system's error number of the write that failed (a full disk, say).
int writeEveryByte(int fd, const char* data, qint64 size);
#endif

// A file name that tells files of one kind apart by the time they were made:
// "galvora-20261213-140305.csv" for the stem "galvora", that time and the suffix "csv".
QString timestampedFileName(const QString& stem, const QDateTime& time, const QString& suffix);
