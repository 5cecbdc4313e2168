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

QString readingLogHeader(bool withLimit) {
    QString header = kReadingLogHeader.toString();
    if (withLimit)
        header += u',' + kLimitColumns.toString();
    return header;
}

LimitFields limitFields(const Reading& reading, const ReadingLimit& limit) {
    return {limitAmperesText(limit), verdictText(readingVerdict(reading, limit))};
}

QByteArray readingLogRow(const QDateTime& time, qint64 elapsedMs, const ReadingTexts& texts,
                         const std::optional<LimitFields>& limit) {
    QStringList fields = {
        isoTime(time), elapsedText(elapsedMs), texts.reading,           texts.unit,
        texts.mode,    texts.amperes,          statusText(texts.status)};
    if (limit)
        fields << limit->amperes << limit->verdict;
    return csvRow(fields);
}

QByteArray eventLogRow(const QDateTime& time, qint64 elapsedMs, LogEvent event, bool withLimit) {
    QStringList fields = {isoTime(time),      elapsedText(elapsedMs), {}, {}, {}, {},
                          logEventText(event)};
    if (withLimit)
        fields << QString() << QString();
    return csvRow(fields);
}
