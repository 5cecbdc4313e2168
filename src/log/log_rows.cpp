/*
 * Builds reading-log rows and maps row kinds to status words through one table shared by writer
 * and viewer. readingLogRow writes time, elapsed seconds, the reading texts and status word, then
 * limit and verdict when given. eventLogRow leaves the value columns empty, and the limit columns
 * too in a limited log, so every row keeps the header's column count.
 */
#include "log/log_rows.h"

#include "io/csv.h"

namespace {

struct StatusWord {
    LogRowKind kind;
    QLatin1StringView word;
};
// Both lookups scan this table, so a kind without a row here gets an empty word and is never found
// by its word.
constexpr StatusWord kStatusWords[] = {
    {LogRowKind::Reading, QLatin1StringView("ok")},
    {LogRowKind::Overload, QLatin1StringView("overload")},
    {LogRowKind::OutOfRange, QLatin1StringView("out-of-range")},
    {LogRowKind::LinkUp, QLatin1StringView("link-up")},
    {LogRowKind::LinkDown, QLatin1StringView("link-down")},
    {LogRowKind::Start, QLatin1StringView("start")},
    {LogRowKind::Stop, QLatin1StringView("stop")},
};

LogRowKind rowKindOf(LogEvent event) {
    switch (event) {
    case LogEvent::LinkUp:
        return LogRowKind::LinkUp;
    case LogEvent::LinkDown:
        return LogRowKind::LinkDown;
    case LogEvent::Start:
        return LogRowKind::Start;
    case LogEvent::Stop:
        // Stop breaks out to the return below, so any other value also yields Stop; OutOfRange
        // does the same in statusText.
        break;
    }
    return LogRowKind::Stop;
}

} // namespace

QString logStatusWord(LogRowKind kind) {
    for (const StatusWord& status : kStatusWords) {
        if (status.kind == kind)
            return status.word;
    }
    return {};
}

std::optional<LogRowKind> logRowKindOf(QByteArrayView statusWord) {
    for (const StatusWord& status : kStatusWords) {
        // The word is compared byte for byte, so "OK" or " ok" finds no kind.
        if (QByteArrayView(status.word.data(), status.word.size()) == statusWord)
            return status.kind;
    }
    return std::nullopt;
}

QString statusText(ReadingStatus status) {
    switch (status) {
    case ReadingStatus::Ok:
        return logStatusWord(LogRowKind::Reading);
    case ReadingStatus::Overload:
        return logStatusWord(LogRowKind::Overload);
    case ReadingStatus::OutOfRange:
        break;
    }
    return logStatusWord(LogRowKind::OutOfRange);
}

QString logEventText(LogEvent event) { return logStatusWord(rowKindOf(event)); }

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
    // Seven fields: time, elapsed, four empty value columns, then the event word in the status
    // column.
    QStringList fields = {isoTime(time),      elapsedText(elapsedMs), {}, {}, {}, {},
                          logEventText(event)};
    if (withLimit)
        fields << QString() << QString();
    return csvRow(fields);
}
