#pragma once

#include <QString>

// One live reading as the reading log writes it: every field is the log's text.
struct PublishedReading {
    QString time;    // ISO 8601 with milliseconds and offset: 2026-12-13T14:03:05.250+01:00
    QString reading; // "12.34", "-0.5", "OL", or empty
    QString unit;    // "A", "mA", or empty
    QString mode;    // "AC" or "DC"
    QString amperes; // plain decimal amperes ("0.01234"), or empty when there is none
    QString status;  // "ok", "overload" or "out-of-range"
    QString limitA;  // the pass/fail limit in amperes; empty when no limit is set
    QString verdict; // "pass", "fail", or empty; only published with a limit
};
