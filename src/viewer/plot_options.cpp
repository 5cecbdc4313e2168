#include "viewer/plot_options.h"

#include <QRegularExpression>

namespace {

std::optional<QTime> timeOfDay(const QString& text) {
    for (const QString& format :
         {QStringLiteral("H:mm"), QStringLiteral("H:mm:ss"), QStringLiteral("H:mm:ss.z")}) {
        const QTime time = QTime::fromString(text, format);
        if (time.isValid())
            return time;
    }
    return std::nullopt;
}

} // namespace

std::optional<TimeOption> parseTimeOption(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(?:(\d{4}-\d{2}-\d{2})(?:[T ](\d{1,2}:\d{2}(?::\d{2}(?:\.\d{1,3})?)?))?|(\d{1,2}:\d{2}(?::\d{2}(?:\.\d{1,3})?)?))(Z|[+-]\d{2}:?\d{2})?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    TimeOption option;
    const QString dateText = match.captured(1);
    const QString timeText = dateText.isEmpty() ? match.captured(3) : match.captured(2);
    if (!dateText.isEmpty()) {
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
    if (option.offsetSeconds)
        return QDateTime(date, option.time, QTimeZone(*option.offsetSeconds)).toMSecsSinceEpoch();
    // A wall time the zone skips gives an invalid time, or one moved past the skip, whichever
    // the Qt at hand does; either way it is not the time asked for.
    const QDateTime local(date, option.time, zone);
    if (!local.isValid() || local.date() != date || local.time() != option.time)
        return std::nullopt;
    return local.toMSecsSinceEpoch();
}

std::optional<QSize> parsePlotSize(const QString& text) {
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
