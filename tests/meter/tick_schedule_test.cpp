#include "meter/tick_schedule.h"

#include <gtest/gtest.h>

namespace {

struct Counters {
    int periodTick = 0;
    int requestTick = 0;
    int probeTick = 0;
};

LinkState stateWith(const Counters& c, bool linkUp, bool wantLinkCheck, bool wantReading) {
    LinkState state;
    state.periodTick = c.periodTick;
    state.requestTick = c.requestTick;
    state.probeTick = c.probeTick;
    state.linkUp = linkUp;
    state.wantLinkCheck = wantLinkCheck;
    state.wantReading = wantReading;
    return state;
}

TEST(TickSchedule, TheNextTickWithWork) {
    struct Case {
        const char* name;
        Counters counters;
        bool linkUp;
        bool wantLinkCheck;
        bool wantReading;
        bool frameWaiting;
        int expected;
    };
    const Case cases[] = {
        {"linked and idle: the period step", {0, 0, 0}, true, false, false, false, 51},
        {"the period step is the next tick", {50, 2, 7}, true, false, false, false, 1},
        {"a frame waits", {0, 0, 0}, true, false, false, true, 1},
        {"a frame waits while the link is down", {10, 1, 5}, false, false, false, true, 1},
        {"a link check waits for the slot", {0, 0, 0}, true, true, false, false, 4},
        {"a reading waits, slot next tick", {10, 3, 0}, true, false, true, false, 1},
        {"a request waits but the period comes first", {49, 0, 0}, true, true, true, false, 2},
        {"linked: probeTick past 19 is no probe slot", {0, 0, 19}, true, false, false, false, 51},
        {"unlinked: the probe slot", {0, 0, 0}, false, false, false, false, 20},
        {"unlinked: the probe slot is next", {0, 0, 19}, false, false, false, false, 1},
        {"just unlinked with probeTick well past 19", {0, 0, 150}, false, false, false, false, 1},
        {"unlinked at 300: wraps to 0 first", {0, 0, 300}, false, false, false, false, 21},
        {"unlinked, period before the probe", {45, 0, 5}, false, false, false, false, 6},
        {"unlinked, request slot before the probe", {0, 1, 0}, false, true, false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkState state = stateWith(c.counters, c.linkUp, c.wantLinkCheck, c.wantReading);
        EXPECT_EQ(ticksToNextWork(state, c.frameWaiting), c.expected);
    }
}

TEST(TickSchedule, IdleTicksAdvanceEachCounterAsSingleTicksWould) {
    struct Case {
        const char* name;
        Counters before;
        int ticks;
        Counters after;
    };
    const Case cases[] = {
        {"one tick", {0, 0, 0}, 1, {1, 1, 1}},
        {"requestTick goes round every four", {0, 3, 0}, 6, {6, 1, 6}},
        {"up to the tick before the period step", {0, 0, 0}, 50, {50, 2, 50}},
        {"probeTick reaches 300", {10, 0, 280}, 20, {30, 0, 300}},
        {"probeTick wraps from 300 to 0", {10, 0, 300}, 1, {11, 1, 0}},
        {"probeTick wraps and counts on", {0, 2, 290}, 30, {30, 0, 19}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkState state = stateWith(c.before, true, false, false);
        state.pollHold = true;
        state.pollHoldAge = 2;
        countIdleTicks(state, c.ticks);
        EXPECT_EQ(state.periodTick, c.after.periodTick);
        EXPECT_EQ(state.requestTick, c.after.requestTick);
        EXPECT_EQ(state.probeTick, c.after.probeTick);
        // Only a period step touches the hold.
        EXPECT_TRUE(state.pollHold);
        EXPECT_EQ(state.pollHoldAge, 2);
    }
}

TEST(TickSchedule, ATickIsDueFromItsOwnMomentOn) {
    TickTimeline timeline;
    const qint64 start = 5'000'000'000;
    timeline.setDue(0, start);
    EXPECT_EQ(timeline.dueNs(3), start + 3 * kTickNs);
    EXPECT_EQ(timeline.latestDue(start + 3 * kTickNs), 3);
    EXPECT_EQ(timeline.latestDue(start + 3 * kTickNs - 1), 2);
    EXPECT_EQ(timeline.latestDue(start - 1), -1);
    // Re-based: tick 7 is due now, and the ticks after it follow at the interval.
    timeline.setDue(7, start + 1'000'000'000);
    EXPECT_EQ(timeline.dueNs(8), start + 1'000'000'000 + kTickNs);
    EXPECT_EQ(timeline.latestDue(start + 1'000'000'000 + kTickNs / 2), 7);
}

} // namespace
