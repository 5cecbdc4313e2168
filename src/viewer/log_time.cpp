/*
 * Turns the time text of a log row into an instant plus the offset it was written at, and picks
 * the zone a whole log is shown in. parseLogTime first tries the fixed 29-character form by hand:
 * it counts days from the epoch with a March-based calendar formula, adds the time of day and
 * takes off the written offset. Only when that form does not match does it fall back to QDateTime.
 * logTimeZone walks the log's stretches of one offset and asks the system zone about each
 * stretch's first and last row.
 */
#include "viewer/log_time.h"

#include "viewer/log_columns.h"

#include <QDateTime>

namespace {

constexpr qint64 kMsPerDay = 86'400'000;

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
constexpr qint64 daysFromCivil(int year, int month, int day) {
    // The year is counted from March, so that a leap day falls at the end of it; January and
    // February belong to the year before (1970-01-01 is taken as month 1 of 1969).
    year -= month <= 2 ? 1 : 0;
    // Integer division rounds toward zero, so 399 is taken off negative years first to round down:
    // year -1 gives era -1, not 0.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // Months are counted from March as 0, so January is 10, and (153 * m + 2) / 5 is the number of
    // days before month m; for 1970-01-01 this is (1530 + 2) / 5 = 306.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // A 400-year era is 146'097 days (400 * 365 + 97 leap days). For 1970-01-01 the era is 4
    // (584'388 days) and the day of the era 135'080; together they make 719'468, so the epoch
    // comes out as day 0.
    return qint64(era) * 146'097 + dayOfEra - 719'468;
}

constexpr bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int daysInMonth(int year, int month) {
    // Indexed by month - 1, so month must lie in 1..12; parseLogForm checks this before calling.
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// The number written in text[at, at + width), or -1 when a character is not a digit.
int digitsAt(QByteArrayView text, int at, int width) {
    // text must hold at + width characters, since nothing here checks its size; parseLogForm makes
    // sure of this by checking for its fixed length first. At most four digits are read, so the
    // value cannot overflow.
    int value = 0;
    for (int i = at; i < at + width; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM", the one form the log writes.
std::optional<LogTime> parseLogForm(QByteArrayView text) {
    constexpr int kLength = 29;
    if (text.size() != kLength || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[26] != ':' ||
        (text[23] != '+' && text[23] != '-'))
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    const int ms = digitsAt(text, 20, 3);
    const int offsetHours = digitsAt(text, 24, 2);
    const int offsetMinutes = digitsAt(text, 27, 2);
    // daysInMonth comes last in the chain, so it runs only once the month is known to be in 1..12.
    // This also refuses dates such as 2023-02-29.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || ms < 0 || offsetHours < 0 || offsetHours > 23 ||
        offsetMinutes < 0 || offsetMinutes > 59 || day > daysInMonth(year, month))
        return std::nullopt;
    // The sign applies to hours and minutes alike: "-05:30" gives -19'800 seconds.
    const int offsetSeconds =
        (text[23] == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    // The wall-clock time is counted as if it were UTC. Taking the offset off then gives the
    // instant: "1970-01-01T01:00:00.000+01:00" is 3'600'000 local and 0 after the offset.
    const qint64 localMs = daysFromCivil(year, month, day) * kMsPerDay +
                           ((hour * 60 + minute) * 60 + second) * qint64(1000) + ms;
    return LogTime{localMs - offsetSeconds * qint64(1000), offsetSeconds};
}

} // namespace

std::optional<LogTime> parseLogTime(QByteArrayView text) {
    if (std::optional<LogTime> time = parseLogForm(text))
        return time;
    const QDateTime parsed = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    // A text with neither an offset nor Z is parsed as local time. Such a text is refused, because
    // the instant it names would depend on this machine.
    if (!parsed.isValid() || parsed.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return LogTime{parsed.toMSecsSinceEpoch(), parsed.offsetFromUtc()};
}

QTimeZone logTimeZone(const LogColumns& columns) {
    // With no offset stretches recorded there is nothing to compare, so the system zone is used.
    if (columns.offsets.empty())
        return QTimeZone::systemTimeZone();
    const QTimeZone system = QTimeZone::systemTimeZone();
    for (std::size_t i = 0; i < columns.offsets.size(); ++i) {
        // Each stretch of one offset is checked at its first and its last row.
        const OffsetChange& change = columns.offsets[i];
        // A stretch ends on the row before the next change, or on the log's last row.
        const qsizetype last = i + 1 < columns.offsets.size() ? columns.offsets[i + 1].row - 1
                                                              : columns.rowCount() - 1;
        for (const qsizetype row : {change.row, last}) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(columns.timeMs[row], system);
            // The first row whose offset differs from the system zone's decides: the whole log is
            // then shown at the offset of its first stretch.
            if (system.offsetFromUtc(at) != change.offsetSeconds)
                return QTimeZone(columns.offsets.front().offsetSeconds);
        }
    }
    return system;
}
