/*
 * Formats the viewer's texts: currents in mA or A with about four significant digits, instants in
 * a zone, durations, a range's status line and one row's readout. currentText takes its decimals
 * from numberText and its unit from the rounded milliampere text. rangeStatusText and readoutText
 * are built from currentText, timeText and durationText. timeTicksFor stands apart, picking an
 * axis step from a fixed table and a label format from the width of the view.
 */
#include "viewer/plot_text.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kSignificantDigits = 4;

constexpr double kMinute = 60;
constexpr double kHour = 3600;
constexpr double kDay = 86400;
constexpr double kYear = 365.25 * kDay;
// The steps of the time axis, each a whole number of seconds, minutes, hours or days, so
// that a label shows each tick exactly.
constexpr std::array kTimeSteps = {
    1.0,         2.0,         5.0,          10.0,         15.0,         30.0,     kMinute,
    2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,    2 * kHour,
    3 * kHour,   6 * kHour,   12 * kHour,   kDay,         2 * kDay,     7 * kDay, 14 * kDay,
    28 * kDay,   91 * kDay,   182 * kDay,   kYear};
// Beyond a half-day view, the labels carry the date; beyond most of a year, the year.
constexpr double kTimeOfDaySpan = 12 * kHour;
constexpr double kDaysSpan = 360 * kDay;

// The decimals are four significant digits less the integer digits, clamped to 0–3, and three
// below 1 in magnitude. 123.4 has floor(log10) + 1 = 3 integer digits, so one decimal; 56789 gets
// none; 0.5 gives "0.500". The C locale keeps the decimal point a dot whatever the user's locale.
QString numberText(double value) {
    const double magnitude = std::abs(value);
    int decimals = 3;
    if (magnitude >= 1) {
        const int integerDigits = int(std::floor(std::log10(magnitude))) + 1;
        decimals = std::clamp(kSignificantDigits - integerDigits, 0, 3);
    }
    return QLocale::c().toString(value, 'f', decimals);
}

bool sameDay(qint64 aMs, qint64 bMs, const QTimeZone& zone) {
    return QDateTime::fromMSecsSinceEpoch(aMs, zone).date() ==
           QDateTime::fromMSecsSinceEpoch(bMs, zone).date();
}

} // namespace

// Both bounds count by magnitude: a view from -0.5 to 0.8 stays in mA with the defaults, while one
// from -1.2 to 0.3 switches to A with a factor of 1.
CurrentUnit currentUnitFor(double lowerA, double upperA) {
    if (std::max(std::abs(lowerA), std::abs(upperA)) < 1.0)
        return {};
    return {1, QStringLiteral("A")};
}

QString currentText(double amperes) {
    if (std::isnan(amperes))
        return QStringLiteral("—");
    // Rounded first, so that 0.99996 A reads "1.000 A" rather than "1000 mA".
    const QString milliamperes = numberText(amperes * 1000);
    // The text numberText wrote is read back, so the unit follows the rounded value: 0.0123 A
    // writes "12.30", below 1000, giving "12.30 mA".
    if (std::abs(QLocale::c().toDouble(milliamperes)) < 1000)
        return milliamperes + QStringLiteral(" mA");
    return numberText(amperes) + QStringLiteral(" A");
}

QString timeText(qint64 msSinceEpoch, const QTimeZone& zone, bool withDate, bool withMs) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, zone);
    QString format = withDate ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("HH:mm:ss");
    if (withMs)
        format += QStringLiteral(".zzz");
    return time.toString(format);
}

// The table step nearest to the span over the tick count wins, the count being at least 1. On a
// tie the smaller step wins, since min_element keeps the first. A 3600 s view with 6 ticks wants
// 600 s, takes 10 minutes and is labelled "HH:mm". Two days with 8 ticks want 6 hours, labelled
// "MM-dd" over "HH:mm".
TimeTicks timeTicksFor(double spanSeconds, int tickCount, bool offsetChanges) {
    const double wanted = spanSeconds / std::max(1, tickCount);
    TimeTicks ticks;
    ticks.stepSeconds =
        *std::min_element(kTimeSteps.begin(), kTimeSteps.end(), [wanted](double a, double b) {
            return std::abs(a - wanted) < std::abs(b - wanted);
        });
    // Years, for a log that spans many: whole multiples of a year.
    if (wanted > kYear)
        ticks.stepSeconds = kYear * std::round(wanted / kYear);
    const QString time =
        ticks.stepSeconds < kMinute ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    // Over 360 days with a step of a day or more only the date shows, and with no time of day the
    // zone suffix is left off as well.
    const bool datesOnly = spanSeconds > kDaysSpan && ticks.stepSeconds >= kDay;
    if (datesOnly)
        ticks.format = QStringLiteral("yyyy-MM-dd");
    else if (spanSeconds > kDaysSpan)
        ticks.format = QStringLiteral("yyyy-MM-dd\n") + time;
    else if (spanSeconds > kTimeOfDaySpan)
        ticks.format = QStringLiteral("MM-dd\n") + time;
    else
        ticks.format = time;
    if (offsetChanges && !datesOnly)
        ticks.format += QStringLiteral(" t");
    return ticks;
}

// Under 10 s the seconds get one decimal ("3.5 s"), and up to a minute none. From a minute on, the
// milliseconds are cut to whole seconds: 725400 ms is "12 min 5 s", and 7380000 ms is "2 h 3 min".
QString durationText(qint64 ms) {
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    if (ms < 60'000)
        return QStringLiteral("%1 s").arg(
            QLocale::c().toString(double(ms) / 1000, 'f', ms < 10'000 ? 1 : 0));
    const qint64 seconds = ms / 1000;
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds / 60 % 60);
}

QString rangeStatusText(const RangeStatistics& stats, const QTimeZone& zone) {
    // The start always carries its date; the end and the times of the extremes carry it only when
    // the range ends on another day in the zone.
    const bool oneDay = sameDay(stats.fromMs, stats.toMs, zone);
    QStringList parts;
    parts.append(QStringLiteral("%1 – %2").arg(timeText(stats.fromMs, zone),
                                               timeText(stats.toMs, zone, !oneDay)));
    parts.append(stats.readings == 1 ? QStringLiteral("1 reading")
                                     : QStringLiteral("%1 readings").arg(stats.readings));
    // Min, max and mean appear only when some reading had a current, and the excursions only when
    // the log has a limit.
    if (stats.withValue > 0) {
        parts.append(QStringLiteral("min %1 at %2")
                         .arg(currentText(stats.minA), timeText(stats.minAtMs, zone, !oneDay)));
        parts.append(QStringLiteral("max %1 at %2")
                         .arg(currentText(stats.maxA), timeText(stats.maxAtMs, zone, !oneDay)));
        parts.append(QStringLiteral("mean %1").arg(currentText(stats.meanA)));
    }
    if (stats.hasLimit) {
        parts.append(QStringLiteral("%1 %2, %3 above the limit")
                         .arg(stats.excursions)
                         .arg(stats.excursions == 1 ? QStringLiteral("excursion")
                                                    : QStringLiteral("excursions"))
                         .arg(durationText(stats.msAboveLimit)));
    }
    return parts.join(QStringLiteral(" · "));
}

// A reading row without a current reads "no unit"; a kind outside the listed ones gives an empty
// string.
QString rowValueText(const LogColumns& columns, qsizetype row) {
    switch (columns.kind[row]) {
    case RowKind::Reading:
        return std::isnan(columns.amperes[row]) ? QStringLiteral("no unit")
                                                : currentText(columns.amperes[row]);
    case RowKind::Overload:
        return QStringLiteral("OL");
    case RowKind::OutOfRange:
        return QStringLiteral("no valid reading");
    case RowKind::LinkDown:
        return QStringLiteral("link lost");
    case RowKind::LinkUp:
        return QStringLiteral("link back");
    case RowKind::Start:
        return QStringLiteral("run started");
    case RowKind::Stop:
        return QStringLiteral("run stopped");
    }
    return {};
}

QString readoutText(const LogColumns& columns, qsizetype row, const QTimeZone& zone) {
    QString text = timeText(columns.timeMs[row], zone, true, true) + QStringLiteral("  ") +
                   rowValueText(columns, row);
    // The verdict shows only with a limit and when it is not None; every verdict other than Fail
    // reads "pass".
    if (columns.hasLimit && columns.verdict[row] != RowVerdict::None)
        text += columns.verdict[row] == RowVerdict::Fail ? QStringLiteral("  fail")
                                                         : QStringLiteral("  pass");
    return text;
}
