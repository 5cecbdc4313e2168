#pragma once

#include "viewer/range_statistics.h"

#include <QString>
#include <QTimeZone>

// The texts the viewer shows: currents, times, durations and the line that sums up the
// range in view.

// The unit a current axis is labelled in: mA while every value in view is below 1 A.
struct CurrentUnit {
    double perAmpere = 1000; // what one ampere is in the unit
    QString name = QStringLiteral("mA");
};
CurrentUnit currentUnitFor(double lowerA, double upperA);

// A current with the meter's four significant digits, in mA below 1 A, in A from there:
// "12.34 mA", "0.500 mA", "1.234 A", "-3.50 mA".
QString currentText(double amperes);

// The local time of an instant in the zone: "2026-12-13 14:03:05.250"; with `withDate`
// false only the time of day.
QString timeText(qint64 msSinceEpoch, const QTimeZone& zone, bool withDate = true,
                 bool withMs = false);

// The ticks of the time axis of a view `spanSeconds` wide: their step, and the format
// (QDateTime's) of their labels. The step is near a `tickCount`-th of the span and a whole
// multiple of what the format shows (a second, a minute, a day), and ticks fall on whole
// multiples of the step, so no two ticks of a view get the same label. `offsetChanges` says
// that the zone's offset from UTC changes within the view: when daylight saving ends the
// clock shows an hour twice, and the labels then name the zone ("02:30 CEST", "02:30 CET").
struct TimeTicks {
    double stepSeconds = 1;
    QString format;
};
TimeTicks timeTicksFor(double spanSeconds, int tickCount, bool offsetChanges);

// A duration: "850 ms", "3.5 s", "12 min 5 s", "2 h 3 min".
QString durationText(qint64 ms);

// The status line of a range: its start and end, the number of readings, the minimum and
// the maximum with their times, the mean, and with a limit the excursions and the time
// above the limit.
QString rangeStatusText(const RangeStatistics& stats, const QTimeZone& zone);

// What a row holds, as the readouts show it: its current ("12.34 mA"), "OL", "no valid
// reading" or "no unit" for a reading, what happened for the other rows ("link lost").
QString rowValueText(const LogColumns& columns, qsizetype row);

// The readout of one row: "2026-12-13 14:03:05.250  12.34 mA", "... OL", with a limit
// "...  9.12 mA  fail".
QString readoutText(const LogColumns& columns, qsizetype row, const QTimeZone& zone);
