#pragma once

#include <QString>

// A reading log holds an exclusive advisory lock on its file while it runs, so that a
// second Galvora neither logs into it nor replaces it with another file. Where the system
// has no such locks, nothing is ever locked.

// Takes the lock on an open file without waiting. Returns 0, or the system's error number:
// EWOULDBLOCK when another program holds it.
int lockExclusively(int fd);

// Whether another open file holds the lock on the file at path (a log that a Galvora is
// writing). A path that names no regular file, or one that cannot be read, holds no lock.
bool isLockedByAnother(const QString& path);

// The reason given when a file is refused because a log holds it.
QString lockedByAnotherText();
