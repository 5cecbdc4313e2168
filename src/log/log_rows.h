#pragma once

#include "meter/reading_limit.h"
#include "meter/reading_text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// The rows of the reading log, CSV as io/csv.h writes it: its columns, the words of its
// status column and its header, defined here once for the writer and the viewer.

inline constexpr QStringView kReadingLogHeader = u"time,elapsed_s,reading,unit,mode,amperes,status";
// The columns a log written with a limit has after those of kReadingLogHeader.
inline constexpr QStringView kLimitColumns = u"limit_a,verdict";

// The columns in their order; a log written with a limit has the last two as well.
enum class LogColumn { Time, ElapsedS, Reading, Unit, Mode, Amperes, Status, LimitA, Verdict };
inline constexpr int kLogColumnCount = 7;
inline constexpr int kLimitLogColumnCount = 9;

// What a row is, by the word in its status column: a reading ("ok"), an overload, a reading
// out of range, the link coming up or going down, or a run starting or stopping.
enum class LogRowKind : quint8 { Reading, Overload, OutOfRange, LinkUp, LinkDown, Start, Stop };

// "ok", "overload", "out-of-range", "link-up", "link-down", "start" or "stop".
QString logStatusWord(LogRowKind kind);
// The kind of a row by its status word; nothing for a word the log never writes.
std::optional<LogRowKind> logRowKindOf(QByteArrayView statusWord);
// The status word of a reading: "ok", "overload" or "out-of-range".
QString statusText(ReadingStatus status);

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
