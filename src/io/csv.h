#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// CSV as RFC 4180 has it: comma separated, CR LF after every row, a field quoted only when
// it holds a comma, a quote or a line end. Numbers use "." as the decimal point whatever
// the user's locale. Everything is UTF-8 (in practice ASCII).

inline constexpr QStringView kCsvLineEnd = u"\r\n";

QString csvField(const QString& text);
// The fields as one row, with its line end.
QByteArray csvRow(const QStringList& fields);

// The time in ISO 8601 with milliseconds and its offset from UTC, in the time zone it is
// given in (the log gives local time): 2026-12-13T14:03:05.250+01:00, with +00:00 rather
// than Z for UTC.
QString isoTime(const QDateTime& time);

// Seconds with three decimals: 12.345.
QString elapsedText(qint64 elapsedMs);
