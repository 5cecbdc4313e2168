// When the link does what: its periods, request slots, probes, holds and replies, as times on
// the test clock since the link started.

#include "meter/meter_link.h"
#include "meter/port_map.h"
#include "meter/timing.h"

#include "common/frames.h"
#include "common/link_fixture.h"
#include "common/meter_codes.h"
#include "common/printers.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSignalSpy>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

const QString kMeter = QStringLiteral("/dev/ttyMETER");

class LinkTiming : public LinkTest {
protected:
    // The times on the test clock at which the link tells something.
    template <typename Signal> std::shared_ptr<std::vector<qint64>> timesOf(Signal signal) {
        auto times = std::make_shared<std::vector<qint64>>();
        QObject::connect(&link(), signal, &link(),
                         [this, times] { times->push_back(now().count()); });
        return times;
    }

    // The link on the meter's port, up since the answer to the first probe at 200 ms was
    // acted on at 210 ms.
    void startLinked() {
        makeLink({kMeter});
        start();
        advanceTo(200ms);
        ASSERT_EQ(takeSent(), QStringList{"200 ms aaf003010101010d"});
        transport->deliver(linkAnswer(0x5A));
        advanceTo(210ms);
        answered = transport->writes().size();
    }

    // Moves the clock slot by slot to `until`, the meter answering every request in the slot
    // that sent it: a link answer, a reading, and no records.
    void answerUntil(milliseconds until) {
        while (now() < until) {
            advance(kSlot);
            const QList<ScriptedTransport::Write>& writes = transport->writes();
            for (; answered < writes.size(); ++answered) {
                const quint8 code = quint8(writes[answered].bytes[1]);
                if (code == 0xF0)
                    transport->deliver(linkAnswer(0x5A));
                else if (code == 0xF3)
                    transport->deliver(readingFrame(int(answered), 0x22));
            }
        }
    }

    qsizetype answered = 0;
};

TEST_F(LinkTiming, EachPeriodRaisesALinkCheckAndAReadingForTheNextRequestSlots) {
    startLinked();
    const auto periods = timesOf(&MeterLink::periodElapsed);
    const auto readings = timesOf(&MeterLink::readingReceived);
    answerUntil(2100ms);
    // Periods every 510 ms; request slots every 40 ms; a reply is acted on in the slot after.
    EXPECT_EQ(*periods, (std::vector<qint64>{510, 1020, 1530, 2040}));
    EXPECT_EQ(takeSent(), (QStringList{"520 ms aaf0035a0000000d", "560 ms aaf303000000000d",
                                       "1040 ms aaf0035a0000000d", "1080 ms aaf303000000000d",
                                       "1560 ms aaf0035a0000000d", "1600 ms aaf303000000000d",
                                       "2040 ms aaf0035a0000000d", "2080 ms aaf303000000000d"}));
    EXPECT_EQ(*readings, (std::vector<qint64>{570, 1090, 1610, 2090}));
}

TEST_F(LinkTiming, TheLinkWakesOnlyWhenSomethingIsDue) {
    // No port: probe slots every 200 ms, and the periodic requests, raised though the link
    // is down, use up the request slots after the period.
    start();
    std::vector<qint64> wakes;
    clock->afterWake = [&] { wakes.push_back(now().count()); };
    advanceTo(1200ms);
    EXPECT_EQ(wakes, (std::vector<qint64>{200, 400, 510, 520, 560, 600, 800, 1000, 1020, 1040, 1080,
                                          1200}));
    EXPECT_TRUE(transport->writes().isEmpty());
}

TEST_F(LinkTiming, AWholeReplyMakesTheNextSlotDueAndAnUnfinishedOneNothing) {
    start();
    const auto readings = timesOf(&MeterLink::readingReceived);
    const qint64 probe = TestClock::kOriginNs + std::chrono::nanoseconds(200ms).count();
    ASSERT_EQ(clock->armedNs(), probe);
    const QByteArray reading = readingFrame(1234, 0x62);

    advanceTo(55ms);
    transport->deliver(reading.left(6));
    EXPECT_EQ(clock->armedNs(), probe);
    transport->deliver(reading.mid(6));
    EXPECT_EQ(clock->armedNs(), TestClock::kOriginNs + std::chrono::nanoseconds(60ms).count());
    advanceTo(200ms);
    EXPECT_EQ(*readings, std::vector<qint64>{60});
}

TEST_F(LinkTiming, AfterAStallTheWorkThatWasDueFollowsAtTheNormalSpacing) {
    start();
    std::vector<qint64> wakes;
    clock->afterWake = [&] { wakes.push_back(now().count()); };
    QSignalSpy readings(&link(), &MeterLink::readingReceived);
    // Three readings wait, one acted on per slot; the program stalls for 2 s before the
    // first slot after them.
    advanceTo(35ms);
    transport->deliver(readingFrame(1, 0x10) + readingFrame(2, 0x20) + readingFrame(3, 0x30));
    clock->stall(2005ms);
    advanceTo(2300ms);
    // No slot is made up for the stall, and the rest of the schedule moved with it: the probe
    // due at 200 ms comes 2 s later.
    EXPECT_EQ(wakes, (std::vector<qint64>{2040, 2050, 2060, 2200}));
    ASSERT_EQ(readings.count(), 3);
    const auto last = readings[2].at(0).value<Reading>();
    EXPECT_EQ(last.digits(), 3);
    EXPECT_EQ(meterFlags(last), 0x30);
}

TEST_F(LinkTiming, AProbeWhosePortDoesNotOpenSendsNothingAndProbingGoesOn) {
    const QString taken = QStringLiteral("/dev/ttyTAKEN");
    makeLink({taken, kMeter});
    start();
    // Another program took the first port since the scan listed it.
    transport->setOpenResult(taken, MeterTransport::OpenResult::Busy);
    advanceTo(400ms);
    EXPECT_EQ(takeSent(), QStringList{"400 ms aaf003020202020d"});
}

TEST_F(LinkTiming, AViewButtonHoldsTheRequestsOfTheNextPeriodAfterAnOldHold) {
    startLinked();
    answerUntil(2100ms);
    takeSent();
    // The hold of the start lapsed long ago: the next period sees the hold, and releases it.
    link().holdPolling();
    answerUntil(3200ms);
    EXPECT_EQ(takeSent(), (QStringList{"3080 ms aaf0035a0000000d", "3120 ms aaf303000000000d"}));
}

TEST_F(LinkTiming, ADownloadHoldsTheRequestsForThreePeriods) {
    startLinked();
    answerUntil(2100ms);
    takeSent();
    link().downloadRecords();
    answerUntil(4200ms);
    // Periods at 2550, 3060 and 3570 raise nothing; the one at 4080 does.
    EXPECT_EQ(takeSent(), (QStringList{"2100 ms aaf103000000000d", "4080 ms aaf0035a0000000d",
                                       "4120 ms aaf303000000000d"}));
}

TEST_F(LinkTiming, ADownloadTakesBackTheRequestsStillWaiting) {
    startLinked();
    // The period at 510 ms raised a link check and a reading request; a reopen of the port
    // would lose the records waiting in its buffers.
    advanceTo(515ms);
    link().downloadRecords();
    answerUntil(700ms);
    EXPECT_EQ(takeSent(), QStringList{"515 ms aaf103000000000d"});
}

TEST_F(LinkTiming, TheEndOfTheRecordsReleasesTheHold) {
    startLinked();
    advanceTo(600ms);
    link().downloadRecords();
    deliver(recordFrame(1, 10, 0x22) + endOfRecords());
    answerUntil(1100ms);
    EXPECT_EQ(takeSent(), (QStringList{"520 ms aaf0035a0000000d", "560 ms aaf303000000000d",
                                       "600 ms aaf103000000000d", "1040 ms aaf0035a0000000d",
                                       "1080 ms aaf303000000000d"}));
}

TEST_F(LinkTiming, RecordsThatStopComingEndTheDownloadWhenTheHoldLapses) {
    startLinked();
    QSignalSpy ended(&link(), &MeterLink::recordsDownloaded);
    const auto stopped = timesOf(&MeterLink::recordDownloadStopped);
    QSignalSpy stoppedAt(&link(), &MeterLink::recordDownloadStopped);
    advanceTo(600ms);
    link().downloadRecords();
    advanceTo(1100ms);
    deliver(recordFrame(1, 10, 0x22) + recordFrame(2, 20, 0x22));
    // A record that cannot be taken renews nothing.
    advanceTo(1600ms);
    deliver(recordFrame(201, 30, 0x22));
    // The last record taken, at 1110 ms, renewed the hold: it lapses in the third period
    // after.
    advanceTo(6000ms);
    EXPECT_EQ(*stopped, std::vector<qint64>{2550});
    ASSERT_EQ(stoppedAt.count(), 1);
    EXPECT_EQ(stoppedAt[0], QVariantList{2});
    EXPECT_EQ(ended.count(), 0);
}

TEST_F(LinkTiming, AFailedReopenLeavesTheLinkUpUntilTheNextLinkCheck) {
    startLinked();
    const auto changes = timesOf(&MeterLink::linkChanged);
    answerUntil(530ms);
    // The adapter is pulled after the link check: the reading request cannot reopen the port,
    // and the link check of the next period takes the link down.
    transport->unplug(kMeter);
    answerUntil(1100ms);
    EXPECT_EQ(*changes, std::vector<qint64>{1040});
    // Probing resumes, but the rescan no longer lists the port that does not open.
    EXPECT_EQ(takeSent(), QStringList{"520 ms aaf0035a0000000d"});
}

// Nothing the link does in a wake runs the event loop: what arrives or is clicked meanwhile
// waits for the wake to end, and the event loop hands it over before the next wake, on the
// system's clock as the program runs it.
TEST(LinkEventLoop, WakesNeverRunTheEventLoopAndWhatCameMeanwhileFollowsThem) {
    class WatchedClock : public SystemClock {
    public:
        int wakes = 0;
        int eventLoopTurnsInWakes = 0;
        int postedDuringWakes = 0;
        int postedRunInWakes = 0;
        int postedRunBeforeTheNextWake = 0;

    protected:
        void wake() override {
            QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
            int turns = 0;
            const QMetaObject::Connection counting =
                QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++turns; });
            inWake_ = true;
            // A click or a reply that comes while the link works.
            QMetaObject::invokeMethod(
                dispatcher,
                [this, wake = wakes + 1] {
                    if (inWake_)
                        ++postedRunInWakes;
                    else if (wakes == wake)
                        ++postedRunBeforeTheNextWake;
                },
                Qt::QueuedConnection);
            ++postedDuringWakes;
            SystemClock::wake();
            inWake_ = false;
            QObject::disconnect(counting);
            eventLoopTurnsInWakes += turns;
            ++wakes;
        }

    private:
        bool inWake_ = false;
    };

    PortMap ports({kMeter}, false);
    auto clock = std::make_unique<WatchedClock>();
    WatchedClock* watched = clock.get();
    auto transport = std::make_unique<ScriptedTransport>(*clock);
    MeterLink link(&ports, std::move(transport), std::move(clock));
    link.scanPorts();
    QSignalSpy periods(&link, &MeterLink::periodElapsed);
    link.start();
    // A probe at 200 and 400 ms, the period at 510 ms and its request slots.
    ASSERT_TRUE(waitUntil([&] { return watched->wakes >= 5; }, 10000));
    EXPECT_EQ(periods.count(), 1);
    EXPECT_EQ(watched->eventLoopTurnsInWakes, 0);
    EXPECT_EQ(watched->postedRunInWakes, 0);
    ASSERT_TRUE(waitUntil(
        [&] { return watched->postedRunBeforeTheNextWake >= watched->postedDuringWakes - 1; }));
    EXPECT_GE(watched->postedRunBeforeTheNextWake, 4);

    // The same watch sees a wake that would turn the event loop.
    int turns = 0;
    const QMetaObject::Connection counting = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++turns; });
    QCoreApplication::processEvents();
    QObject::disconnect(counting);
    EXPECT_GT(turns, 0);
}

} // namespace
