// The leakage events of a run: the watcher that finds them from the live readings and the
// link, in step with the reading log, and the file they are written to.

#include "io/csv.h"
#include "log/event_watcher.h"
#include "log/events_file.h"
#include "log/reading_log.h"
#include "log/run_summary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/file_bytes.h"
#include "common/printers.h"
#include "common/result_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const QByteArray kEventsHeader =
    "start,end,duration_s,readings,peak_reading,peak_unit,peak_mode,peak_amperes,peak_time,"
    "ended_by,limit_a\r\n";
const QDateTime kStart(QDate(2026, 12, 13), QTime(2, 14, 5));

// One step of a run: a reading (value and flags as the meter sends them) or the link lost,
// at a wall time and a monotonic time of its own, so that a step of the wall clock shows.
struct Step {
    enum Kind { Reading, LinkDown, LinkUp } kind;
    int value = 0;
    int flags = 0;
    qint64 wallMs = 0; // after kStart
    qint64 monotonicMs = 0;
};

Step reading(int value, int flags, qint64 wallMs, qint64 monotonicMs) {
    return {Step::Reading, value, flags, wallMs, monotonicMs};
}
Step link(bool up, qint64 wallMs, qint64 monotonicMs) {
    return {up ? Step::LinkUp : Step::LinkDown, 0, 0, wallMs, monotonicMs};
}

// Far enough on the monotonic clock that a log opened in a test never starts after it.
const qint64 kMonotonicBase = ReadingTime::now().monotonicMs + 60'000;

ReadingTime timeOf(qint64 wallMs, qint64 monotonicMs) {
    return {kStart.addMSecs(wallMs), kMonotonicBase + monotonicMs};
}

// The log's rows after its header, split into their fields.
std::vector<QStringList> logRows(const QByteArray& bytes) {
    std::vector<QStringList> rows;
    for (const QByteArray& line : bytes.split('\n').mid(1)) {
        if (!line.isEmpty())
            rows.push_back(QString::fromUtf8(line.chopped(1)).split(u','));
    }
    return rows;
}

// The watcher and the log are fed the same readings, link changes and end, each with one
// time, as a run feeds them: every time an event tells is the time of the log's row for
// the same reading or change, and every duration is the difference of the rows' elapsed
// times, even across a step of the wall clock.
TEST(EventWatcher, TellsEachEventWithTheTimesTheLogWrites) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::optional<ReadingLimit> limit = parseReadingLimit("rcd30");
    ReadingLog log;
    log.setLimit(limit);
    ASSERT_TRUE(succeeded(log.open(dir.filePath("log.csv"))));
    EventWatcher watcher;
    watcher.setLimit(limit);
    std::vector<QString> told;
    std::vector<LeakageEvent> ended;
    QObject::connect(&watcher, &EventWatcher::eventStarted, [&](const LeakageEvent& event) {
        told.push_back("started " + event.start.text);
    });
    QObject::connect(&watcher, &EventWatcher::eventEnded, [&](const LeakageEvent& event) {
        told.push_back("ended " + event.end.text);
        ended.push_back(event);
    });

    const std::vector<Step> steps = {
        reading(500, 0x22, 0, 0),            // 5.00 mA: passes
        reading(1000, 0x22, 500, 500),       // 10.00 mA: the first event starts
        reading(1200, 0x6A, 1000, 1000),     // -12.00 mA DC: its peak
        reading(10000, 0x22, -59'000, 1500), // OL, after the wall clock went back a minute
        reading(400, 0x22, -58'500, 2000),   // 4.00 mA: ends it
        reading(901, 0x22, -58'000, 2500),   // 9.01 mA: the second event starts
        link(false, -57'750, 2750),          // and the link-down ends it
        link(true, -57'000, 3500),
        reading(20000, 0x22, -56'500, 4000), // above the range: no verdict, no event
        reading(950, 0x22, -56'000, 4500),   // the third, which the end stops
    };
    for (const Step& step : steps) {
        const ReadingTime time = timeOf(step.wallMs, step.monotonicMs);
        if (step.kind == Step::Reading) {
            const Reading r = Reading::fromMeter(step.value, step.flags, time);
            log.logReading(r);
            watcher.takeReading(r);
        } else {
            log.logLinkChange(step.kind == Step::LinkUp, time);
            watcher.takeLinkChange(step.kind == Step::LinkUp, time);
        }
    }
    EXPECT_EQ(watcher.eventsStarted(), 3);
    ASSERT_TRUE(watcher.openEvent());
    const ReadingTime end = timeOf(-55'800, 4700);
    watcher.stop(end);
    ASSERT_TRUE(succeeded(log.close(end)));
    EXPECT_FALSE(watcher.openEvent());

    // The rows by their time text: start, link and stop rows have times of their own.
    const std::vector<QStringList> rows = logRows(readAll(dir.filePath("log.csv")));
    auto rowAt = [&](const QString& time) -> const QStringList* {
        for (const QStringList& row : rows) {
            if (row[0] == time)
                return &row;
        }
        return nullptr;
    };
    struct Expected {
        const char* startStatus; // the status of the rows at the event's start, end and peak
        const char* endStatus;
        qint64 readings;
        const char* peak;
        EventEnd endedBy;
    };
    const Expected expected[] = {
        {"ok", "ok", 3, "OL mA AC", EventEnd::Pass},
        {"ok", "link-down", 1, "9.01 mA AC", EventEnd::LinkDown},
        {"ok", "stop", 1, "9.50 mA AC", EventEnd::Stop},
    };
    ASSERT_EQ(ended.size(), std::size(expected));
    for (std::size_t i = 0; i < ended.size(); ++i) {
        SCOPED_TRACE(i);
        const LeakageEvent& event = ended[i];
        const QStringList* start = rowAt(event.start.text);
        const QStringList* endRow = rowAt(event.end.text);
        const QStringList* peak = rowAt(event.peak.time.text);
        ASSERT_TRUE(start && endRow && peak);
        EXPECT_EQ((*start)[6], expected[i].startStatus);
        EXPECT_EQ((*start)[8], "fail");
        EXPECT_EQ((*endRow)[6], expected[i].endStatus);
        const qint64 elapsedMs =
            qRound64(((*endRow)[1].toDouble() - (*start)[1].toDouble()) * 1000);
        EXPECT_EQ(event.durationMs(), elapsedMs);
        EXPECT_EQ(event.readings, expected[i].readings);
        EXPECT_EQ(event.peak.reading + ' ' + event.peak.unit + ' ' + event.peak.mode,
                  expected[i].peak);
        EXPECT_EQ((*peak)[2], event.peak.reading);
        EXPECT_EQ(event.endedBy, expected[i].endedBy);
        EXPECT_EQ(event.limitA, "0.009");
    }
    // The wall clock went back inside the first event; its length comes from the monotonic
    // clock.
    EXPECT_EQ(ended[0].durationMs(), 1500);
    EXPECT_EQ(told, (std::vector<QString>{"started " + isoTime(kStart.addMSecs(500)),
                                          "ended " + isoTime(kStart.addMSecs(-58'500)),
                                          "started " + isoTime(kStart.addMSecs(-58'000)),
                                          "ended " + isoTime(kStart.addMSecs(-57'750)),
                                          "started " + isoTime(kStart.addMSecs(-56'000)),
                                          "ended " + isoTime(kStart.addMSecs(-55'800))}));
}

// Without a limit no reading fails, and a limit cleared during an event ends it at the next
// reading, which has no verdict.
TEST(EventWatcher, FindsNoEventWithoutALimit) {
    EventWatcher watcher;
    std::vector<LeakageEvent> ended;
    QObject::connect(&watcher, &EventWatcher::eventEnded,
                     [&](const LeakageEvent& event) { ended.push_back(event); });
    watcher.takeReading(Reading::fromMeter(10000, 0x22, timeOf(0, 0)));
    EXPECT_EQ(watcher.eventsStarted(), 0);
    watcher.setLimit(parseReadingLimit("9mA"));
    watcher.takeReading(Reading::fromMeter(10000, 0x22, timeOf(500, 500)));
    EXPECT_EQ(watcher.eventsStarted(), 1);
    watcher.setLimit(std::nullopt);
    watcher.takeReading(Reading::fromMeter(10000, 0x22, timeOf(1000, 1000)));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].endedBy, EventEnd::NoVerdict);
    EXPECT_EQ(watcher.eventsStarted(), 1);
}

// The summary tells the events it was given, and one under way, with the summary's times.
TEST(EventWatcher, TheSummaryTellsTheLongestAndTheHighestEvent) {
    RunSummary summary(parseReadingLimit("rcd30"));
    EventWatcher watcher;
    watcher.setLimit(summary.limit());
    QObject::connect(&watcher, &EventWatcher::eventEnded,
                     [&](const LeakageEvent& event) { summary.addEvent(event); });
    EXPECT_TRUE(summary.text().endsWith("; 0 events")) << summary.text().toStdString();
    // 10 mA for 12.5 s, then -12.00 mA DC at 2 s in a second event, and 9.50 mA under way.
    const std::vector<std::tuple<int, int, qint64>> readings = {
        {1000, 0x22, 0},     {1000, 0x22, 12'500}, {100, 0x22, 13'000}, {1200, 0x6A, 15'000},
        {100, 0x22, 15'500}, {950, 0x22, 20'000},  {951, 0x22, 90'000}};
    for (const auto& [value, flags, ms] : readings) {
        const Reading r = Reading::fromMeter(value, flags, timeOf(ms, ms));
        summary.addReading(r);
        watcher.takeReading(r);
    }
    EXPECT_TRUE(summary.text().endsWith("; 2 events, longest 13.000 s from 2026-12-13 "
                                        "02:14:05, highest -12.00 mA DC at 2026-12-13 02:14:20"))
        << summary.text().toStdString();
    // The event under way counts, with its length so far.
    EXPECT_TRUE(summary.text(watcher.openEvent())
                    .endsWith("; 3 events, longest 0 h 1 min 10 s from 2026-12-13 02:14:25, "
                              "highest -12.00 mA DC at 2026-12-13 02:14:20"))
        << summary.text(watcher.openEvent()).toStdString();
    EXPECT_EQ(eventLine(*watcher.openEvent(), true),
              "2026-12-13 02:14:25, 0 h 1 min 10 s, peak 9.51 mA AC, under way");
}

class EventsFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    static LeakageEvent sampleEvent(int second, EventEnd endedBy) {
        LeakageEvent event;
        event.start = {
            QStringLiteral("2026-12-13T02:14:%1.000+01:00").arg(second, 2, 10, QChar(u'0')), 0, 0};
        event.end = {
            QStringLiteral("2026-12-13T02:14:%1.500+01:00").arg(second + 1, 2, 10, QChar(u'0')),
            1500, 1500};
        event.readings = 3;
        event.peak = {"-12.00", "mA", "DC", "-0.012", event.start, 0.012};
        event.endedBy = endedBy;
        event.limitA = "0.009";
        return event;
    }

    QTemporaryDir dir;
};

// The header once, then a row per event as it comes, each in the file at once; a second run
// continues the file, and a row cut off by a crash is dropped first.
TEST_F(EventsFileTest, AppendsOneRowPerEventAndContinuesAnEventsFile) {
    const QString file = path("events.csv");
    const QByteArray first = "2026-12-13T02:14:05.000+01:00,2026-12-13T02:14:06.500+01:00,1.500,"
                             "3,-12.00,mA,DC,-0.012,2026-12-13T02:14:05.000+01:00,pass,0.009\r\n";
    {
        EventsFile events;
        ASSERT_TRUE(succeeded(events.open(file)));
        EXPECT_EQ(readAll(file), kEventsHeader);
        events.writeEvent(sampleEvent(5, EventEnd::Pass));
        EXPECT_EQ(readAll(file), kEventsHeader + first);
        EXPECT_TRUE(succeeded(events.close()));
    }
    writeAll(file, readAll(file) + "2026-12-13T02:15:00.000+01:00,2026-12");
    EventsFile events;
    ASSERT_TRUE(succeeded(events.open(file)));
    events.writeEvent(sampleEvent(7, EventEnd::LinkDown));
    EXPECT_EQ(events.eventsWritten(), 1);
    EXPECT_TRUE(succeeded(events.close()));
    EXPECT_EQ(readAll(file),
              kEventsHeader + first + eventsCsvRow(sampleEvent(7, EventEnd::LinkDown)));
}

TEST_F(EventsFileTest, AFileOfAnotherKindOrInUseIsRefused) {
    const QByteArray log = "time,elapsed_s,reading,unit,mode,amperes,status\r\n";
    writeAll(path("log.csv"), log);
    EventsFile events;
    const Result<> refused = events.open(path("log.csv"));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              QStringLiteral("Cannot write the events to %1: it holds something other "
                             "than Galvora's leakage events. Choose another file.")
                  .arg(QDir::toNativeSeparators(path("log.csv"))));
    EXPECT_EQ(readAll(path("log.csv")), log);

    ASSERT_TRUE(succeeded(events.open(path("events.csv"))));
    EventsFile second;
    const Result<> inUse = second.open(path("events.csv"));
    EXPECT_FALSE(inUse.ok());
    EXPECT_TRUE(inUse.error().endsWith("another Galvora is logging to it."))
        << inUse.error().toStdString();
}

// A file removed while the run goes on takes no more rows: writing stops with one message.
TEST_F(EventsFileTest, AnEventsFileThatIsRemovedStopsWithAMessage) {
    EventsFile events;
    QStringList failures;
    QObject::connect(&events, &EventsFile::failed,
                     [&](const QString& message) { failures.append(message); });
    ASSERT_TRUE(succeeded(events.open(path("events.csv"))));
    ASSERT_TRUE(QFile::remove(path("events.csv")));
    events.writeEvent(sampleEvent(5, EventEnd::Pass));
    events.writeEvent(sampleEvent(7, EventEnd::Pass));
    EXPECT_EQ(failures, QStringList{QStringLiteral("Writing the events to %1 stopped: the file "
                                                   "was removed or replaced.")
                                        .arg(QDir::toNativeSeparators(path("events.csv")))});
    EXPECT_FALSE(events.isOpen());
    EXPECT_EQ(events.eventsWritten(), 0);
}

} // namespace
