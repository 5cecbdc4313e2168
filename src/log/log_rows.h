#pragma once

#include "meter/reading_text.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

// The rows of the reading log, CSV as io/csv.h writes it.

inline constexpr QStringView kReadingLogHeader = u"time,elapsed_s,reading,unit,mode,amperes,status";

// What a row of the reading log that carries no reading tells: the link came up or went
// down, or the log started or stopped a run.
enum class LogEvent { LinkUp, LinkDown, Start, Stop };

// "link-up", "link-down", "start" or "stop".
QString logEventText(LogEvent event);

// One row of the reading log for a live reading, and for an event: its value columns are
// empty.
QByteArray readingLogRow(const QDateTime& time, qint64 elapsedMs, const ReadingTexts& texts);
QByteArray eventLogRow(const QDateTime& time, qint64 elapsedMs, LogEvent event);
