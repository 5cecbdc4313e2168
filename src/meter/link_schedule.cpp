/*
 * Keeps the link's deadlines as absolute moments and derives slots as multiples of their spacing
 * counted from startNs_; shift moves the start and the deadlines together so the two stay aligned,
 * and nextWake picks the earliest deadline that applies.
 */
#include "meter/link_schedule.h"

#include "meter/timing.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr qint64 nanoseconds(std::chrono::nanoseconds duration) { return duration.count(); }

constexpr qint64 kSlotNs = nanoseconds(kSlot);
constexpr qint64 kRequestSpacingNs = nanoseconds(kRequestSpacing);
constexpr qint64 kProbeSpacingNs = nanoseconds(kProbeSpacing);

// The first multiple of `step` after `since`, `since` excluded; `since` may be negative.
qint64 nextMultipleAfter(qint64 since, qint64 step) {
    // Floor division that rounds toward minus infinity: with since -5 and step 10 the floor is -1,
    // giving 0; with since 10 it is 1, giving 20.
    const qint64 floor = since >= 0 ? since / step : -((-since + step - 1) / step);
    return (floor + 1) * step;
}

} // namespace

LinkSchedule::LinkSchedule(qint64 startNs)
    : startNs_(startNs), periodDue_(startNs + periodNs()), probeDue_(startNs + kProbeSpacingNs) {
    renewHold();
}

qint64 LinkSchedule::periodNs() { return nanoseconds(kPeriod); }

qint64 LinkSchedule::slotAfter(qint64 t) const {
    return startNs_ + nextMultipleAfter(t - startNs_, kSlotNs);
}

bool LinkSchedule::isRequestSlot(qint64 slot) const {
    return (slot - startNs_) % kRequestSpacingNs == 0;
}

qint64 LinkSchedule::requestSlotAfter(qint64 t) const {
    return startNs_ + nextMultipleAfter(t - startNs_, kRequestSpacingNs);
}

void LinkSchedule::probeRan(qint64 slot) { probeDue_ = slot + kProbeSpacingNs; }

void LinkSchedule::probingResumes(qint64 slot) { probeDue_ = std::max(probeDue_, slot + kSlotNs); }

void LinkSchedule::shift(qint64 byNs) {
    startNs_ += byNs;
    periodDue_ += byNs;
    probeDue_ += byNs;
    holdLapse_ += byNs;
}

qint64 LinkSchedule::nextWake(qint64 lastSlot, Waiting waiting) const {
    const qint64 nextSlot = lastSlot + kSlotNs;
    // A waiting reply wakes the very next slot, ahead of every deadline.
    if (waiting.reply)
        return nextSlot;
    qint64 next = periodDue_;
    // A probe already overdue runs at the next slot, never at a moment that has passed.
    if (waiting.probing)
        next = std::min(next, std::max(probeDue_, nextSlot));
    if (waiting.request)
        next = std::min(next, requestSlotAfter(lastSlot));
    return next;
}
