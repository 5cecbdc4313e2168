#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Writing a whole file so that it is either complete on disk or not there at all.

struct FileSaveResult {
    bool ok = false;
    QString error; // why the file was not written; empty on success
};

// Writes bytes as the whole content of the file at path, replacing a file of that name,
// unless that file is a log that a Galvora is writing.
// The bytes go to a temporary file beside it, which takes the name only once every byte
// has been written, flushed and synced to the disk. When any step fails (a full disk, a
// folder that cannot be written, a path that names a folder) the temporary file is
// removed, an existing file of that name is left exactly as it was, and the result says
// why.
FileSaveResult saveFileAtomically(const QString& path, const QByteArray& bytes);

#ifdef Q_OS_UNIX
// Writes every byte to the file descriptor, in one write unless the system takes fewer;
// returns 0, or the system's error number of the write that failed (a full disk, say).
int writeEveryByte(int fd, const char* data, qint64 size);
#endif

// A file name that tells files of one kind apart by the time they were made:
// "galvora-20261213-140305.csv" for the stem "galvora", that time and the suffix "csv".
QString timestampedFileName(const QString& stem, const QDateTime& time, const QString& suffix);
