#pragma once

#include "io/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reading CSV as spreadsheet programs export it: RFC 4180 (comma separated, a field in
// double quotes may hold commas, line ends and doubled quotes), UTF-8 with or without a
// byte-order mark, rows ending in CR LF, LF or CR.

struct CsvRecord {
    int line = 0; // the line of the file the record starts on, from 1
    QStringList fields;
};

// The records of a whole file, blank lines left out, or the first reason it cannot be read,
// naming its line: bytes that are not UTF-8, a quote out of place, a quoted field that never
// ends.
Result<QList<CsvRecord>> readCsv(const QByteArray& bytes);
