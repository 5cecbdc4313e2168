/*
 * Checks LinkSchedule, the pure timing arithmetic of the link, on nanosecond times measured from
 * an arbitrary start. The cases show slots every 10 ms, request slots every 40 ms, periods every
 * 510 ms and probes spaced 200 ms apart, all counted from the start. nextWake picks the earliest
 * due duty from what has already run (probeRan, periodRan, probingResumes) and from what is
 * waiting. A hold lapses in the third period after renewHold. shift moves every deadline and the
 * slot grid by a stall.
 */
#include "meter/link_schedule.h"

#include <gtest/gtest.h>

namespace {

// Converts milliseconds to the nanoseconds that LinkSchedule works in.
constexpr qint64 ms(qint64 milliseconds) { return milliseconds * 1'000'000; }

// A large non-zero start shows that slots are counted from the start, not from time zero.
constexpr qint64 kStart = ms(5'000'000);

// A time since the start.
constexpr qint64 at(qint64 milliseconds) { return kStart + ms(milliseconds); }

TEST(LinkSchedule, SlotsAndRequestSlotsFollowTheStart) {
    const LinkSchedule schedule(kStart);
    struct Case {
        qint64 t;
        qint64 slotAfter;
        qint64 requestSlotAfter;
    };
    // slotAfter is strictly later, so at(10) gives 20, not 10. Request slots are multiples of 40
    // ms, so at(515) gives 520 and at(520) gives 560.
    const Case cases[] = {
        {at(0), at(10), at(40)},     {at(5), at(10), at(40)},  {at(10), at(20), at(40)},
        {at(39), at(40), at(40)},    {at(40), at(50), at(80)}, {at(515), at(520), at(520)},
        {at(520), at(530), at(560)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.t - kStart) / ms(1));
        EXPECT_EQ(schedule.slotAfter(c.t), c.slotAfter);
        EXPECT_EQ(schedule.requestSlotAfter(c.t), c.requestSlotAfter);
    }
    EXPECT_TRUE(schedule.isRequestSlot(at(520)));
    EXPECT_FALSE(schedule.isRequestSlot(at(510)));
    EXPECT_FALSE(schedule.isRequestSlot(at(530)));
}

TEST(LinkSchedule, TheNextWakeIsTheEarliestDuty) {
    constexpr qint64 kNone = -1;
    struct Case {
        const char* name;
        qint64 lastProbe; // ms: the last probe slot that ran
        bool periodRan;   // the period at 510 ms ran
        qint64 linkDown;  // ms: the slot in which the link went down
        qint64 lastSlot;  // ms
        bool probing;
        bool request;
        bool reply;
        qint64 expected; // ms
    };
    // Worked cases: after a probe at 400 the next one is due at 600, but the period at 510 comes
    // first. When the link goes down at 520 after a probe at 200, the 200 ms spacing is already
    // met, so the next slot, 530, is taken. After a probe at 400 the probe spacing holds, and once
    // the period at 510 has run, the next wake is the probe at 600.
    const Case cases[] = {
        {"linked and idle: the period", kNone, false, kNone, 0, false, false, false, 510},
        {"a reply waits: the next slot", kNone, false, kNone, 0, false, false, true, 10},
        {"a reply waits while probing", kNone, false, kNone, 100, true, false, true, 110},
        {"the first probe", kNone, false, kNone, 0, true, false, false, 200},
        {"the next probe after one", 200, false, kNone, 200, true, false, false, 400},
        {"the period before the probe", 400, false, kNone, 400, true, false, false, 510},
        {"requests raised in the period: the next request slot", kNone, true, kNone, 510, false,
         true, false, 520},
        {"the reading after the link check", kNone, true, kNone, 520, false, true, false, 560},
        {"the next period when nothing waits", kNone, true, kNone, 560, false, false, false, 1020},
        {"the link went down long after the last probe: the next slot", 200, true, 520, 520, true,
         false, false, 530},
        {"the link went down soon after a probe: the probe spacing holds", 400, false, 440, 440,
         true, false, false, 510},
        {"... and after the period", 400, true, 520, 520, true, false, false, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkSchedule schedule(kStart);
        if (c.lastProbe != kNone)
            schedule.probeRan(at(c.lastProbe));
        if (c.periodRan)
            schedule.periodRan();
        if (c.linkDown != kNone)
            schedule.probingResumes(at(c.linkDown));
        EXPECT_EQ(schedule.nextWake(at(c.lastSlot), {c.probing, c.request, c.reply}),
                  at(c.expected));
    }
}

TEST(LinkSchedule, AHoldLapsesInTheThirdPeriodAfterItWasRenewed) {
    LinkSchedule schedule(kStart);
    // From the start, as if renewed there: periods at 510, 1020, 1530.
    EXPECT_FALSE(schedule.holdLapsesAt(at(1020)));
    // Without a renewal the start counts as the renewal, so the periods at 510 and 1020 pass and
    // the one at 1530 lapses the hold.
    EXPECT_TRUE(schedule.holdLapsesAt(at(1530)));

    // Renewed after the first period ran: it lapses in the period at 2040.
    schedule.periodRan();
    // After periodRan the next period is 1020, so the third period after the renewal is 2040.
    schedule.renewHold();
    EXPECT_FALSE(schedule.holdLapsesAt(at(1530)));
    EXPECT_TRUE(schedule.holdLapsesAt(at(2040)));
    // A hold that has lapsed stays lapsed until it is renewed.
    EXPECT_TRUE(schedule.holdLapsesAt(at(60'000)));
}

TEST(LinkSchedule, AShiftMovesEveryDeadlineAndTheSlotsWithThem) {
    LinkSchedule schedule(kStart);
    schedule.probeRan(at(200));
    // Shifting by 2000 ms moves the period from 510 to 2510, the probe from 400 to 2400 and the
    // hold's lapse from 1530 to 3530. Being a whole number of slots, it leaves the slot grid
    // unchanged.
    schedule.shift(ms(2000));
    EXPECT_EQ(schedule.periodDue(), at(2510));
    EXPECT_EQ(schedule.probeDue(), at(2400));
    EXPECT_EQ(schedule.slotAfter(at(2005)), at(2010));
    EXPECT_TRUE(schedule.isRequestSlot(at(2040)));
    EXPECT_FALSE(schedule.holdLapsesAt(at(3020)));
    EXPECT_TRUE(schedule.holdLapsesAt(at(3530)));
    // Moved by a stall that is no whole number of slots, the slots move too.
    schedule.shift(ms(3));
    EXPECT_EQ(schedule.slotAfter(at(2005)), at(2013));
    EXPECT_TRUE(schedule.isRequestSlot(at(2043)));
}

} // namespace
