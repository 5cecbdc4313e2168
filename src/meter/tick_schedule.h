#pragma once

#include "meter/link_state.h"
#include "meter/timing.h"

#include <QtGlobal>

// Which ticks have work. Every period of the program is counted in ticks, but most ticks
// only count: the timer need not wake the program for them, as long as the counters end
// up holding what they would hold had each tick run.
//
// A tick has work when it runs the period step (every 51st tick: the lamp blinks, requests
// are raised and a hold may lapse), when it opens a request slot while a link check or a
// reading waits, when it opens a probe slot while the link is down, or when a received
// reply frame waits to be acted on. Any other tick only advances periodTick, requestTick and
// probeTick. pollHold and pollHoldAge change only in the period step, so a tick without
// work leaves them alone.
//
// Only the ticks themselves change what these functions read, apart from a received frame:
// a click that raises no request flag makes no work sooner than the next period step.

// How many ticks after the last one run the next tick with work comes: 1 is the very next
// tick. frameWaiting tells whether a received reply frame waits to be acted on.
int ticksToNextWork(const LinkState& state, bool frameWaiting);

// Advances the tick counters as `ticks` ticks without work would, each as if it had run.
// `ticks` must be fewer than ticksToNextWork() of the same state.
void countIdleTicks(LinkState& state, int ticks);

// When ticks are due: tick n at base + n × kTickMs on the monotonic clock, nanoseconds.
class TickTimeline {
public:
    // Tick `tick` is due at nowNs.
    void setDue(qint64 tick, qint64 nowNs) { baseNs_ = nowNs - tick * kTickNs; }
    qint64 dueNs(qint64 tick) const { return baseNs_ + tick * kTickNs; }
    // The latest tick due by nowNs.
    qint64 latestDue(qint64 nowNs) const;

private:
    qint64 baseNs_ = 0;
};
