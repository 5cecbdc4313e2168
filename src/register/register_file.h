#pragma once

#include <QString>

// What the file system says about an SQLite register file, before the database is opened: so
// that a register that cannot be read or written is told by its real cause (no such file, not
// allowed to read or write, a read-only file system) rather than by the database's one word
// for all of them.

// Whether the register file may exist: it does, or it cannot be seen for another reason than
// its absence (a folder on its path that may not be entered).
bool registerFileMayExist(const QString& file);

// Why the register file cannot be read ("you are not allowed to read it"); empty when it can.
QString registerFileUnreadable(const QString& file);

// Why the register file cannot be written, with the journal files the database keeps beside
// it ("it is on a read-only file system", "you are not allowed to write it"); empty when it
// can. For a file that does not exist yet: why it cannot be made in its folder.
QString registerFileUnwritable(const QString& file);
