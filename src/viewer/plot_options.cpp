/*
 * Reads and resolves the --from, --to and --size texts. parseTimeOption matches a TIME with one
 * regex, then lets QDate and QTime reject values the pattern admits. checkTimeRange runs only that
 * parse, before the log is loaded. resolveTimeRange runs after loading and, through
 * resolveTimeOption, turns each given text into milliseconds since the epoch, on the log's first
 * day and in its zone.
 */
#include "viewer/plot_options.h"

#include "viewer/log_columns.h"
#include "viewer/log_time.h"

#include <QRegularExpression>

#include <array>

namespace {

// The formats are tried in turn; QTime's validity refuses hours or minutes out of range, so "9:75"
// gives nothing.
std::optional<QTime> timeOfDay(const QString& text) {
    for (const QString& format :
         {QStringLiteral("H:mm"), QStringLiteral("H:mm:ss"), QStringLiteral("H:mm:ss.z")}) {
        const QTime time = QTime::fromString(text, format);
        if (time.isValid())
            return time;
    }
    return std::nullopt;
}

// A --from or --to as written, by the option's name, and the instant of the range it names.
struct TimeText {
    QLatin1StringView name;
    // A reference into the TimeRangeText, so a TimeText is good only while that text lives.
    const QString& text;
    std::optional<qint64> TimeRange::*instant;
};

std::array<TimeText, 2> timeTexts(const TimeRangeText& text) {
    // --from comes before --to, so when both are wrong the failure names --from.
    return {TimeText{QLatin1StringView("--from"), text.from, &TimeRange::fromMs},
            TimeText{QLatin1StringView("--to"), text.to, &TimeRange::toMs}};
}

// The TIME a text given reads as; a failure says that it is none.
Result<TimeOption> readTimeText(const TimeText& given) {
    const std::optional<TimeOption> option = parseTimeOption(given.text);
    if (!option)
        return Failure{QStringLiteral("%1 %2: not a time (2026-12-13T14:03, or 14:03 on the "
                                      "log's first day)")
                           .arg(given.name, given.text)};
    return *option;
}

} // namespace

Result<> checkTimeRange(const TimeRangeText& text) {
    for (const TimeText& given : timeTexts(text)) {
        // Only the syntax is judged here; whether a local time exists needs the log's zone and
        // first day.
        if (given.text.isEmpty())
            continue;
        if (const Result<TimeOption> read = readTimeText(given); !read.ok())
            return Failure{read.error()};
    }
    return {};
}

Result<TimeRange> resolveTimeRange(const TimeRangeText& text, const LogColumns& columns) {
    const QTimeZone zone = logTimeZone(columns);
    const QDate firstDay =
        columns.isEmpty() ? QDate::currentDate()
                          : QDateTime::fromMSecsSinceEpoch(columns.timeMs.front(), zone).date();
    TimeRange range;
    for (const TimeText& given : timeTexts(text)) {
        if (given.text.isEmpty())
            continue;
        const Result<TimeOption> option = readTimeText(given);
        if (!option.ok())
            return Failure{option.error()};
        const std::optional<qint64> ms = resolveTimeOption(*option, firstDay, zone);
        if (!ms)
            return Failure{
                QStringLiteral("%1 %2: that time does not exist on %3, when the clocks skip it "
                               "for daylight saving")
                    .arg(given.name, given.text,
                         (option->date.isNull() ? firstDay : option->date).toString(Qt::ISODate))};
        range.*given.instant = ms;
    }
    return range;
}

std::optional<TimeOption> parseTimeOption(const QString& text) {
    // Group 1 is a date, 2 a time after T or a space, 3 a time alone, and 4 either Z or an offset
    // ±hh[:]mm; the pattern is built once.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(?:(\d{4}-\d{2}-\d{2})(?:[T ](\d{1,2}:\d{2}(?::\d{2}(?:\.\d{1,3})?)?))?|(\d{1,2}:\d{2}(?::\d{2}(?:\.\d{1,3})?)?))(Z|[+-]\d{2}:?\d{2})?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    TimeOption option;
    const QString dateText = match.captured(1);
    const QString timeText = dateText.isEmpty() ? match.captured(3) : match.captured(2);
    if (!dateText.isEmpty()) {
        // The pattern admits a day like 2026-02-30; QDate refuses it here.
        option.date = QDate::fromString(dateText, Qt::ISODate);
        if (!option.date.isValid())
            return std::nullopt;
    }
    option.time = QTime(0, 0);
    if (!timeText.isEmpty()) {
        const std::optional<QTime> time = timeOfDay(timeText);
        if (!time)
            return std::nullopt;
        option.time = *time;
    }
    const QString offsetText = match.captured(4);
    if (offsetText == u"Z") {
        option.offsetSeconds = 0;
    } else if (!offsetText.isEmpty()) {
        // "+05:30" leaves "0530", which is 5 hours and 30 minutes, or 19800 seconds; "-0800" gives
        // -28800. Hours above 14 are refused.
        const QString digits = QString(offsetText.mid(1)).remove(u':');
        const int hours = digits.left(2).toInt();
        const int minutes = digits.mid(2).toInt();
        if (hours > 14 || minutes > 59)
            return std::nullopt;
        option.offsetSeconds =
            (offsetText.startsWith(u'-') ? -1 : 1) * (hours * 3600 + minutes * 60);
    }
    // An offset on a time of day alone would name no instant of its own; it is refused
    // rather than half applied.
    if (option.date.isNull() && option.offsetSeconds)
        return std::nullopt;
    return option;
}

std::optional<qint64> resolveTimeOption(const TimeOption& option, const QDate& firstDay,
                                        const QTimeZone& zone) {
    const QDate date = option.date.isNull() ? firstDay : option.date;
    // Z sets an offset of 0, and that is taken as UTC rather than as the log's zone.
    if (option.offsetSeconds)
        return QDateTime(date, option.time, QTimeZone(*option.offsetSeconds)).toMSecsSinceEpoch();
    // A wall time the zone skips gives an invalid time, or one moved past the skip, whichever
    // the Qt at hand does; either way it is not the time asked for.
    const QDateTime local(date, option.time, zone);
    // Reading the date and time back also catches a skipped 02:30 that came out as 03:30.
    if (!local.isValid() || local.date() != date || local.time() != option.time)
        return std::nullopt;
    return local.toMSecsSinceEpoch();
}

std::optional<QSize> parsePlotSize(const QString& text) {
    // At most six digits a side, so toInt cannot overflow before the range test: "1600X900" is
    // taken, and "99x500" is refused.
    static const QRegularExpression pattern(QStringLiteral(R"(^(\d{1,6})[xX](\d{1,6})$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    const auto fits = [](int side) { return side >= kMinPlotSide && side <= kMaxPlotSide; };
    if (!fits(size.width()) || !fits(size.height()))
        return std::nullopt;
    return size;
}
