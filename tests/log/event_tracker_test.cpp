/*
 * Checks EventTracker, which gathers consecutive failing readings into one LeakageEvent. The event
 * is returned by the call that ends it: addReading with a pass or with no verdict, linkDown, or
 * stop. run feeds a scripted list of steps 500 ms apart and collects every returned event, and
 * Told compares each one by step index. The peak is the failing reading of largest magnitude, the
 * first one on a tie. Duration follows the monotonic time, and eventsCsvRow turns an event into
 * one row under kEventsCsvHeader.
 */
#include "log/event_tracker.h"

#include "common/printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// An infinite magnitude stands for an overload, so an OL reading compares above every finite one.
constexpr double kOverload = std::numeric_limits<double>::infinity();

// One step of a run, 500 ms after the one before: a reading (its text in mA, its
// magnitude and its verdict), the link lost, or the end of the run.
struct Step {
    // The kind decides which tracker call the step makes. Only Fail and Pass give the reading a
    // verdict and a magnitude.
    enum Kind { Fail, Pass, NoVerdict, LinkDown, Stop } kind;
    const char* reading = "";
    double magnitude = 0;
};

Step fail(const char* reading, double magnitude) { return {Step::Fail, reading, magnitude}; }
const Step kPass{Step::Pass, "1.00", 0.001};
const Step kNoVerdict{Step::NoVerdict, "", 0};
const Step kLinkDown{Step::LinkDown};
const Step kStop{Step::Stop};

// Step 3 gets the time text "t3", so an event's start, end and peak times identify steps.
QString timeText(int step) { return QStringLiteral("t%1").arg(step); }

// What an ended event comes to, in brief.
struct Told {
    // The start is the first failing reading. The end is the step whose call ended the event, not
    // its last fail, and readings counts failing readings only. A fail at step 1 ended by a pass
    // at step 2 gives start 1, end 2 and 1 reading.
    int startStep;
    int endStep;
    qint64 readings;
    const char* peak;
    int peakStep;
    EventEnd endedBy;
};

std::vector<LeakageEvent> run(const std::vector<Step>& steps) {
    EventTracker tracker;
    std::vector<LeakageEvent> ended;
    for (int i = 0; i < int(steps.size()); ++i) {
        const Step& step = steps[std::size_t(i)];
        // The fields are text, wall milliseconds and monotonic milliseconds. Step i gets wall
        // 1,000,000 + 500i and monotonic 500i, so steps 0 to 3 last 1500 ms.
        const EventTime time{timeText(i), 1'000'000 + 500 * i, 500 * i};
        std::optional<LeakageEvent> event;
        if (step.kind == Step::LinkDown) {
            event = tracker.linkDown(time);
        } else if (step.kind == Step::Stop) {
            event = tracker.stop(time);
        } else {
            const QString text = timeText(i);
            EventReading reading;
            reading.time = text;
            reading.msSinceEpoch = time.msSinceEpoch;
            reading.monotonicMs = time.monotonicMs;
            // A NoVerdict step leaves both verdict and magnitude at their defaults, which ends an
            // open event as NoVerdict.
            if (step.kind != Step::NoVerdict)
                reading.verdict = step.kind == Step::Fail ? Verdict::Fail : Verdict::Pass;
            if (step.kind != Step::NoVerdict)
                reading.magnitude = step.magnitude;
            reading.reading = QLatin1StringView(step.reading);
            reading.unit = QLatin1StringView("mA");
            reading.mode = QLatin1StringView("DC");
            // The limit text is carried into each event's limitA, which is checked for every event
            // below.
            reading.limitA = QLatin1StringView("0.009");
            event = tracker.addReading(reading);
        }
        // Only a call that ends an event returns one. A failing reading that opens or extends an
        // event returns nothing.
        if (event)
            ended.push_back(*event);
    }
    return ended;
}

TEST(EventTracker, FindsEachEventWithItsEndAndPeak) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Told> told;
    };
    // After the link-down, a later pass returns nothing because no event is open. In "two events
    // back to back" the pass at step 1 ends the first event, and the fail at step 2 opens a second
    // one that the link-down at 3 ends. Equal magnitudes of 10.00 and -10.00 keep the earlier
    // reading. With no fail, neither a link-down nor a stop returns an event.
    const Case cases[] = {
        {"a single failing reading",
         {kPass, fail("9.50", 0.0095), kPass},
         {{1, 2, 1, "9.50", 1, EventEnd::Pass}}},
        {"a run of them ended by a pass",
         {fail("10.00", 0.010), fail("12.00", 0.012), fail("11.00", 0.011), kPass},
         {{0, 3, 3, "12.00", 1, EventEnd::Pass}}},
        {"ended by a reading without a verdict",
         {fail("10.00", 0.010), kNoVerdict},
         {{0, 1, 1, "10.00", 0, EventEnd::NoVerdict}}},
        {"ended by a link-down",
         {fail("10.00", 0.010), fail("10.00", 0.010), kLinkDown, kPass},
         {{0, 2, 2, "10.00", 0, EventEnd::LinkDown}}},
        {"ended by the end of the run",
         {kPass, fail("10.00", 0.010), kStop},
         {{1, 2, 1, "10.00", 1, EventEnd::Stop}}},
        {"OL is above everything",
         {fail("10.00", 0.010), fail("OL", kOverload), fail("99.99", 0.09999), kPass},
         {{0, 3, 3, "OL", 1, EventEnd::Pass}}},
        {"a negative peak counts by its size",
         {fail("10.00", 0.010), fail("-12.00", 0.012), fail("11.00", 0.011), kPass},
         {{0, 3, 3, "-12.00", 1, EventEnd::Pass}}},
        {"of equal peaks, the first",
         {fail("10.00", 0.010), fail("-10.00", 0.010), kStop},
         {{0, 2, 2, "10.00", 0, EventEnd::Stop}}},
        {"two events back to back",
         {fail("10.00", 0.010), kPass, fail("11.00", 0.011), kLinkDown},
         {{0, 1, 1, "10.00", 0, EventEnd::Pass}, {2, 3, 1, "11.00", 2, EventEnd::LinkDown}}},
        {"nothing fails", {kPass, kNoVerdict, kLinkDown, kPass, kStop}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LeakageEvent> events = run(c.steps);
        ASSERT_EQ(events.size(), c.told.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            const LeakageEvent& event = events[i];
            const Told& told = c.told[i];
            EXPECT_EQ(event.start.text, timeText(told.startStep));
            EXPECT_EQ(event.end.text, timeText(told.endStep));
            // Duration is 500 ms times the step difference: a run from step 0 to step 3 gives
            // 1500.
            EXPECT_EQ(event.durationMs(), 500 * (told.endStep - told.startStep));
            EXPECT_EQ(event.readings, told.readings);
            EXPECT_EQ(event.peak.reading, QLatin1String(told.peak));
            EXPECT_EQ(event.peak.time.text, timeText(told.peakStep));
            EXPECT_EQ(event.endedBy, told.endedBy);
            EXPECT_EQ(event.limitA, QStringLiteral("0.009"));
        }
    }
}

// The duration comes from the monotonic clock: a wall clock that stepped back inside the
// event changes nothing.
TEST(EventTracker, MeasuresByTheMonotonicClock) {
    // The wall time goes back from 2,000,000 to 1,998,500 while the monotonic time moves from
    // 10,000 to 12,500. The duration is the monotonic 2,500.
    EventTracker tracker;
    EventReading reading;
    reading.verdict = Verdict::Fail;
    reading.magnitude = 0.01;
    reading.time = QLatin1StringView("2026-12-13T02:14:07.000+01:00");
    reading.msSinceEpoch = 2'000'000;
    reading.monotonicMs = 10'000;
    ASSERT_FALSE(tracker.addReading(reading));
    const std::optional<LeakageEvent> event =
        tracker.stop({QStringLiteral("2026-12-13T02:14:05.500+01:00"), 1'998'500, 12'500});
    ASSERT_TRUE(event);
    EXPECT_EQ(event->durationMs(), 2'500);
    // stop both returns the open event and clears it.
    EXPECT_FALSE(tracker.openEvent());
}

TEST(EventTracker, WritesACsvRow) {
    LeakageEvent event;
    // The duration column is monotonic 13,500 - 1,000 = 12,500 ms, written "12.500". The wall
    // milliseconds are left at zero because the row takes its times from the texts.
    event.start = {QStringLiteral("2026-12-13T02:14:07.000+01:00"), 0, 1'000};
    event.end = {QStringLiteral("2026-12-13T02:14:19.500+01:00"), 0, 13'500};
    event.readings = 25;
    // The fields are reading, unit, mode, amperes, time and magnitude. The row writes the signed
    // amperes text, while the magnitude stays positive.
    event.peak = {QStringLiteral("-12.00"),
                  QStringLiteral("mA"),
                  QStringLiteral("DC"),
                  QStringLiteral("-0.012"),
                  {QStringLiteral("2026-12-13T02:14:09.000+01:00"), 0, 3'000},
                  0.012};
    event.endedBy = EventEnd::LinkDown;
    event.limitA = QStringLiteral("0.009");
    // The header and the row each end with CR LF, and LinkDown is written as "link-down".
    EXPECT_EQ(kEventsCsvHeader.toString() + QStringLiteral("\r\n") +
                  QString::fromUtf8(eventsCsvRow(event)),
              QStringLiteral("start,end,duration_s,readings,peak_reading,peak_unit,peak_mode,"
                             "peak_amperes,peak_time,ended_by,limit_a\r\n"
                             "2026-12-13T02:14:07.000+01:00,2026-12-13T02:14:19.500+01:00,12.500,"
                             "25,-12.00,mA,DC,-0.012,2026-12-13T02:14:09.000+01:00,link-down,"
                             "0.009\r\n"));
}

} // namespace
