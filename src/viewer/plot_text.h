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
