/*
 * Tests MeterState: every field starts as zero, false or empty, and each array checks its
 * subscripts. An index outside an array throws ProgramError with kSubscriptOutOfRange, on a write
 * as on a read, instead of touching the memory beside it.
 */
#include "app/meter_state.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(MeterState, ComesIntoBeingAllZeroFalseOrEmpty) {
    const MeterState state;
    EXPECT_FALSE(state.linkUp);
    EXPECT_FALSE(state.pollHold);
    EXPECT_EQ(state.portCursor, 0);
    EXPECT_EQ(state.readingFlags, 0);
    for (qint16 v : state.rxFrame)
        EXPECT_EQ(v, 0);
    for (const ChartSample& sample : state.chartPoints)
        EXPECT_FALSE(sample.has_value());
    for (qint16 v : state.portList)
        EXPECT_EQ(v, 0);
}

TEST(MeterState, NoIndexReachesOutsideAnArray) {
    MeterState state;
    const MeterState untouched;
    struct Case {
        const char* array;
        std::function<void(int)> write;
        int last;
    };
    // Each case gives the last valid index; 0 and that index must both pass, so each array takes 0
    // through last inclusive.
    const Case cases[] = {
        {"rxFrame", [&](int i) { state.rxFrame[i] = 1; }, 400},
        {"chartPoints", [&](int i) { state.chartPoints[i] = 1.0; }, 50},
        {"recValue", [&](int i) { state.recValue[i] = 1; }, 200},
        {"recFlags", [&](int i) { state.recFlags[i] = 1; }, 200},
        {"portList", [&](int i) { state.portList[i] = 1; }, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array);
        EXPECT_NO_THROW(c.write(0));
        EXPECT_NO_THROW(c.write(c.last));
        // -1 and last+1 lie just outside; 32767 and -32768 are the extremes of a 16-bit integer.
        for (int outside : {-1, c.last + 1, 32767, -32768}) {
            try {
                c.write(outside);
                // Reached only when the write did not throw.
                ADD_FAILURE() << "index " << outside << " was accepted";
            } catch (const ProgramError& error) {
                EXPECT_EQ(error.number(), ProgramError::kSubscriptOutOfRange);
            }
        }
    }
    // Writes outside the bounds changed nothing next to the arrays.
    EXPECT_EQ(state.pageStart, untouched.pageStart);
    EXPECT_EQ(state.recordsRead, untouched.recordsRead);
    EXPECT_EQ(state.unansweredLinkChecks, untouched.unansweredLinkChecks);
}

TEST(MeterState, ReadsOutsideTheBoundsFailToo) {
    const MeterState state;
    // 201 is one past recValue's last index of 200, and -1 is one below portList's first.
    EXPECT_THROW((void)state.recValue[201], ProgramError);
    EXPECT_THROW((void)state.portList[-1], ProgramError);
}

} // namespace
