#pragma once

#include "io/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reading CSV as spreadsheet programs export it: RFC 4180 (comma separated, a field in
// double quotes may hold commas, line ends and doubled quotes), UTF-8 with or without a
// byte-order mark, rows ending in CR LF, LF or CR. A file that is not text is refused before
// it is read: a NUL byte, or a line longer than kLongestCsvLine bytes.

inline constexpr qsizetype kLongestCsvLine = 64 * 1024;

struct CsvRecord {
    int line = 0; // the line of the file the record starts on, from 1
    QStringList fields;
};

// The records of a whole file, blank lines left out, or the first reason it cannot be read,
// naming its line: a NUL byte, a line too long, bytes that are not UTF-8, a quote out of
// place, a quoted field that never ends. A line end inside quotes stays in its field as it
// is (CR LF, LF or CR).
Result<QList<CsvRecord>> readCsv(const QByteArray& bytes);

// The records of the file at `path`, as readCsv gives them. The file is read a piece at a
// time and refused at the first NUL byte or line too long, so that a huge file that is no
// text costs no more than one piece. A file that cannot be read fails with the system's
// reason.
Result<QList<CsvRecord>> readCsvFile(const QString& path);

// A text as a message quotes it: at most its first 80 characters, with an ellipsis when there
// are more.
QString excerpt(QStringView text);
