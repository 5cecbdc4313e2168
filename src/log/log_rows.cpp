#include "log/log_rows.h"

#include "io/csv.h"

QString logEventText(LogEvent event) {
    switch (event) {
    case LogEvent::LinkUp:
        return QStringLiteral("link-up");
    case LogEvent::LinkDown:
        return QStringLiteral("link-down");
    case LogEvent::Start:
        return QStringLiteral("start");
    case LogEvent::Stop:
        return QStringLiteral("stop");
    }
    return {};
}

QByteArray readingLogRow(const QDateTime& time, qint64 elapsedMs, const ReadingTexts& texts) {
    return csvRow({isoTime(time), elapsedText(elapsedMs), texts.reading, texts.unit, texts.mode,
                   texts.amperes, statusText(texts.status)});
}

QByteArray eventLogRow(const QDateTime& time, qint64 elapsedMs, LogEvent event) {
    return csvRow({isoTime(time), elapsedText(elapsedMs), {}, {}, {}, {}, logEventText(event)});
}
