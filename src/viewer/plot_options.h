#pragma once

#include "io/result.h"

#include <QDate>
#include <QDateTime>
#include <QSize>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <optional>

struct LogColumns;

// The TIME of --from and --to, as written: ISO 8601 local time ("2026-12-13T14:03",
// "2026-12-13 14:03:05.250", "2026-12-13"), the same with an offset or Z, which names an
// instant, or a time of day alone ("14:03", "9:30:15"), which falls on the log's first day.
struct TimeOption {
    QDate date;                       // null for a time of day alone
    QTime time;                       // midnight for a date alone
    std::optional<int> offsetSeconds; // set when the text names its offset from UTC
};

// Reads a TIME; nullopt when the text is not one.
std::optional<TimeOption> parseTimeOption(const QString& text);

// The instant a TIME names for a log whose first row falls on `firstDay` in `zone`: a local
// time is taken in the zone the log is shown in. A local time that the zone skips (02:30 on a
// night that goes from 02:00 to 03:00) names no instant: nothing is returned.
std::optional<qint64> resolveTimeOption(const TimeOption& option, const QDate& firstDay,
                                        const QTimeZone& zone);

// The --from and --to of a command that reads a log (--plot, --cut) as written, each empty
// when not given.
struct TimeRangeText {
    QString from;
    QString to;
};

// The instants they name for a log; nullopt for one not given.
struct TimeRange {
    std::optional<qint64> fromMs;
    std::optional<qint64> toMs;
};

// Judges the texts before the log is read: a failure names the one that is no TIME.
Result<> checkTimeRange(const TimeRangeText& text);

// The instants the texts name for the log, a time of day alone on the day of its first row,
// in the zone it is shown in. A failure names the text that is no TIME, or that names a
// local time the zone skips.
Result<TimeRange> resolveTimeRange(const TimeRangeText& text, const LogColumns& columns);

// The WxH of --size ("1600x900"), each side from kMinPlotSide to kMaxPlotSide pixels;
// nullopt when the text is not one.
inline constexpr int kMinPlotSide = 100;
inline constexpr int kMaxPlotSide = 10000;
std::optional<QSize> parsePlotSize(const QString& text);
