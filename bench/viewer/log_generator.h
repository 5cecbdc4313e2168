#pragma once

#include "io/result.h"

#include <QString>

// Writes a reading log of `rows` rows as Galvora writes it: two readings a second from
// 2026-12-07 00:00 at one hour east of UTC, about 1.2 mA with a slow swing and some noise,
// a single 25.00 mA reading in the middle, now and then a lost link for 20 s or an
// overload, and a new run every 200,000 rows. With `withLimit`, the limit columns for
// 9 mA; and with `rowsBetweenEvents` as well, every that many rows three readings of 9.50,
// 10.50 and 11.50 mA that fail it, one leakage event each time (where a link-down, a run's
// end or an overload does not fall among them). Fails when the file cannot be written.
Result<> writeGeneratedLog(const QString& path, qint64 rows, bool withLimit,
                           qint64 rowsBetweenEvents = 0);
