#pragma once

#include <QByteArrayView>
#include <QTimeZone>

#include <optional>

struct LogColumns;

// A time as the log writes it: the instant, and the offset from UTC it was written at.
struct LogTime {
    qint64 msSinceEpoch = 0;
    int offsetSeconds = 0;
};

// Reads a time of the log: ISO 8601 with a date, a time and an offset from UTC
// ("2026-12-13T14:03:05.250+01:00", "...Z"). The form the log writes, with milliseconds and
// a numeric offset, is read by hand, which is many times faster than QDateTime; any other
// ISO 8601 form with an offset goes through QDateTime. A time without an offset names no
// instant and is refused.
std::optional<LogTime> parseLogTime(QByteArrayView text);

// The time zone to show a log's times in: the system's own when it gives every row the
// offset the row was written at (a log written on this machine, daylight-saving changes
// included), otherwise the fixed offset of the log's first row.
QTimeZone logTimeZone(const LogColumns& columns);
