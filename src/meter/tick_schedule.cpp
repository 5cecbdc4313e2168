#include "meter/tick_schedule.h"

#include <algorithm>

namespace {

// Ticks until the one that counts periodTick past the end of the period.
int ticksToPeriodStep(int periodTick) { return std::max(1, kPeriodTicks - periodTick); }

// Ticks until the one that brings requestTick to 4.
int ticksToRequestSlot(int requestTick) { return std::max(1, kRequestSlotTicks - requestTick); }

// Ticks until the one that leaves probeTick at 20 or more: at once when it is already past
// 19, and 20 ticks after the wrap when the very next tick wraps it to 0.
int ticksToProbeSlot(int probeTick) {
    if (probeTick >= kProbeTickWrap)
        return 1 + kProbeTicks;
    return std::max(1, kProbeTicks - probeTick);
}

} // namespace

int ticksToNextWork(const LinkState& state, bool frameWaiting) {
    if (frameWaiting)
        return 1;
    int next = ticksToPeriodStep(state.periodTick);
    if (state.wantLinkCheck || state.wantReading)
        next = std::min(next, ticksToRequestSlot(state.requestTick));
    if (!state.linkUp)
        next = std::min(next, ticksToProbeSlot(state.probeTick));
    return next;
}

void countIdleTicks(LinkState& state, int ticks) {
    if (ticks <= 0)
        return;
    state.periodTick += ticks;
    state.requestTick = (state.requestTick + ticks) % kRequestSlotTicks;
    // probeTick counts 0..300 and the tick that would make it 301 makes it 0.
    int probe = state.probeTick + ticks;
    if (probe > kProbeTickWrap)
        probe = (probe - kProbeTickWrap - 1) % (kProbeTickWrap + 1);
    state.probeTick = probe;
}

qint64 TickTimeline::latestDue(qint64 nowNs) const {
    const qint64 since = nowNs - baseNs_;
    // Rounds towards minus infinity, so that a time before tick 0 is before it.
    return since >= 0 ? since / kTickNs : -((-since + kTickNs - 1) / kTickNs);
}
