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

// CSV meant for a spreadsheet (a plan, results, what is due, a point's history). A spreadsheet
// takes a field that begins with =, +, -, @, a tab or a CR for a formula and runs it, so such
// a field gets a leading ' (which a spreadsheet takes as "text follows" and does not show),
// except a plain number such as -0.5. A field that itself begins with ' gets one more, so
// that textOfSpreadsheetField gives back exactly the text.
QString spreadsheetText(const QString& text);
// The text a field of spreadsheetText held: one leading ' taken off a field that it escaped.
QString textOfSpreadsheetField(const QString& field);
// The fields as one row of CSV meant for a spreadsheet, with its line end.
QByteArray spreadsheetRow(const QStringList& fields);

// The time in ISO 8601 with milliseconds and its offset from UTC, in the time zone it is
// given in (the log gives local time): 2026-12-13T14:03:05.250+01:00, with +00:00 rather
// than Z for UTC.
QString isoTime(const QDateTime& time);

// Seconds with three decimals: 12.345.
QString elapsedText(qint64 elapsedMs);
