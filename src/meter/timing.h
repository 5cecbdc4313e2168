#pragma once

#include <QtGlobal>

// The interval of the main timer. Every period of the program is counted in ticks of
// this timer: one request per 4 ticks, one probe per 20 ticks, one reading per 51 ticks.
inline constexpr int kTickMs = 10;
inline constexpr qint64 kTickNs = qint64(kTickMs) * 1'000'000;

// The periods, in ticks.
inline constexpr int kPeriodTicks = 51;     // lamp blink and periodic requests
inline constexpr int kRequestSlotTicks = 4; // one request slot per four ticks
inline constexpr int kProbeTicks = 20;      // one probe slot per 20 ticks while unlinked
inline constexpr int kProbeTickWrap = 300;  // the probe divider wraps to 0 after this
