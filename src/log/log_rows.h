#pragma once

#include "meter/reading_limit.h"
#include "meter/reading_text.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

// The rows of the reading log, CSV as io/csv.h writes it.

inline constexpr QStringView kReadingLogHeader = u"time,elapsed_s,reading,unit,mode,amperes,status";
// The columns a log written with a limit has after those of kReadingLogHeader.
inline constexpr QStringView kLimitColumns = u"limit_a,verdict";

// The header row of a log written with or without a limit, without its line end.
QString readingLogHeader(bool withLimit);

// What a row of the reading log that carries no reading tells: the link came up or went
// down, or the log started or stopped a run.
enum class LogEvent { LinkUp, LinkDown, Start, Stop };

// "link-up", "link-down", "start" or "stop".
QString logEventText(LogEvent event);

// The limit columns of a row: the limit in amperes and the verdict, or both empty.
struct LimitFields {
    QString amperes;
    QString verdict;
};
// The limit columns of a live reading judged against the limit.
LimitFields limitFields(const Reading& reading, const ReadingLimit& limit);

// One row of the reading log for a live reading, and for an event: its value columns are
// empty. A log with a limit gives every row its limit columns (empty on event rows).
QByteArray readingLogRow(const QDateTime& time, qint64 elapsedMs, const ReadingTexts& texts,
                         const std::optional<LimitFields>& limit = std::nullopt);
QByteArray eventLogRow(const QDateTime& time, qint64 elapsedMs, LogEvent event,
                       bool withLimit = false);
