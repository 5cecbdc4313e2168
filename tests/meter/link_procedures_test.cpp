// Finding the meter, checking that it still answers and sending the requests, against
// simulated meters on pseudo-terminals, with the link's slots on the test clock.

#include "meter/meter_link.h"
#include "meter/serial_line.h"

#include "common/frames.h"
#include "common/link_fixture.h"
#include "common/printers.h"
#include "common/result_check.h"

#include <QSerialPort>
#include <QSignalSpy>

#include <functional>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// The link on silent meters, stepped slot by slot: which request reached which meter when.
class Probing : public LinkMeterTest {
protected:
    // Notes every request a meter receives, with the time on the test clock: the time of the
    // slot that sent it, since the traffic settles after every slot.
    void note(MeterSim& sim, const QString& name) {
        sim.setSilent(true);
        QObject::connect(&sim, &MeterSim::requestReceived, &sim,
                         [this, name](const QByteArray& frame) {
                             received.append(QStringLiteral("%1 ms %2 %3")
                                                 .arg(now().count())
                                                 .arg(name, QString::fromLatin1(frame.toHex())));
                         });
    }

    // Steps the clock slot by slot to `until`; `at` runs before each slot with its time.
    void stepUntil(milliseconds until, const std::function<void(milliseconds)>& at = {}) {
        while (now() < until) {
            if (at)
                at(now() + kSlot);
            step();
        }
    }

    QStringList received;
};

using PortDiscovery = Probing;

TEST_F(PortDiscovery, ProbesOnlyThePortsThatOpened) {
    MeterSim second;
    MeterSim held;
    ASSERT_TRUE(succeeded(second.start()));
    ASSERT_TRUE(succeeded(held.start()));
    watch(second);
    watch(held);
    note(meter, "first");
    note(second, "second");
    note(held, "held");
    const QString secondLink = linkDir.filePath("second");
    const QString heldLink = linkDir.filePath("held");
    ASSERT_TRUE(QFile::link(second.devicePath(), secondLink));
    ASSERT_TRUE(QFile::link(held.devicePath(), heldLink));
    makeLink({meterLink(), heldLink, "/dev/galvora-missing", secondLink}, Line::Serial);
    auto otherProgram = std::make_unique<QSerialPort>(heldLink);
    ASSERT_TRUE(otherProgram->open(QIODevice::ReadWrite));

    // The scan lists ports 1 and 4; the rescan in the slot that reads list position 10, at
    // 2000 ms, lists port 2 too, which the other program let go meanwhile; the one at 4200 ms
    // finds ports 2 and 4 gone.
    start();
    EXPECT_FALSE(line->isOpen());
    stepUntil(5000ms, [&](milliseconds at) {
        if (at == 1000ms)
            otherProgram.reset();
        if (at == 3000ms) {
            QFile::remove(secondLink);
            QFile::remove(heldLink);
        }
    });
    EXPECT_EQ(received,
              (QStringList{"200 ms first aaf003010101010d", "400 ms second aaf003040404040d",
                           "2400 ms first aaf003010101010d", "2600 ms held aaf003020202020d",
                           "2800 ms second aaf003040404040d", "4600 ms first aaf003010101010d"}));
}

TEST_F(PortDiscovery, ThePortTheLinkHeldIsFoundAgain) {
    note(meter, "meter");
    ASSERT_EQ(line->open(meterLink()), SerialLine::OpenResult::Opened);
    start();
    EXPECT_FALSE(line->isOpen());
    stepUntil(200ms);
    EXPECT_EQ(received, QStringList{"200 ms meter aaf003010101010d"});
}

TEST_F(Probing, NoUsablePortSendsNothing) {
    makeLink({"/dev/galvora-missing"}, Line::Serial);
    QSignalSpy changes(&link(), &MeterLink::linkChanged);
    start();
    advance(5s);
    EXPECT_EQ(line->bytesSent(), 0);
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(Probing, TheAnswerToAProbeIsTakenInAsItComesAndActedOnInTheSlotAfter) {
    meter.setLineRatePacing(false);
    QSignalSpy changes(&link(), &MeterLink::linkChanged);
    start();
    advanceTo(200ms);
    // The event loop hands the answer over when it comes, between slots: it is taken in
    // at once and makes the next slot due.
    settle();
    EXPECT_EQ(receivedOnLine.receivedFrames(), 1);
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(clock->armedNs(), TestClock::kOriginNs + std::chrono::nanoseconds(210ms).count());
    step();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0], (QVariantList{true, meterLink()}));
    EXPECT_TRUE(line->isOpen());
    // No more probes once the meter answered.
    stepUntil(500ms);
    EXPECT_EQ(meter.requests().size(), 1);
    EXPECT_EQ(changes.count(), 1);
}

// The requests of a linked meter that only listens, so that every request is seen on its own.
class RequestSenders : public Probing {
protected:
    void SetUp() override {
        Probing::SetUp();
        meter.setLineRatePacing(false);
        start();
        stepUntil(210ms);
        ASSERT_EQ(meter.requests().size(), 1);
        note(meter, "meter");
        changes = std::make_unique<QSignalSpy>(&link(), &MeterLink::linkChanged);
    }

    // The link was declared down, and told so once.
    bool linkDownTold() const {
        return changes->count() == 1 && changes->at(0) == QVariantList({false, QString()});
    }

    std::unique_ptr<QSignalSpy> changes;
};

TEST_F(RequestSenders, EachRequestGoesOutOnAReopenedPort) {
    QSignalSpy closes(line, &SerialLine::closed);
    stepUntil(600ms);
    link().downloadRecords();
    settle();
    EXPECT_EQ(received,
              (QStringList{"520 ms meter aaf0035a0000000d", "560 ms meter aaf303000000000d",
                           "600 ms meter aaf103000000000d"}));
    EXPECT_EQ(closes.count(), 3);
    EXPECT_TRUE(line->isOpen());
}

TEST_F(RequestSenders, TheLinkCheckEchoesTheLatestTag) {
    meter.setSilent(false);
    meter.setTag(0x37);
    stepUntil(1050ms);
    EXPECT_EQ(received.filter("aaf003"),
              (QStringList{"520 ms meter aaf0035a0000000d", "1040 ms meter aaf003370000000d"}));
}

TEST_F(RequestSenders, ThreeUnansweredLinkChecksTakeTheLinkDown) {
    stepUntil(2100ms);
    EXPECT_EQ(received,
              (QStringList{"520 ms meter aaf0035a0000000d", "560 ms meter aaf303000000000d",
                           "1040 ms meter aaf0035a0000000d", "1080 ms meter aaf303000000000d",
                           "1560 ms meter aaf0035a0000000d", "1600 ms meter aaf303000000000d"}));
    EXPECT_TRUE(linkDownTold());
    EXPECT_FALSE(line->isOpen());
}

TEST_F(RequestSenders, AnyFrameReceivedKeepsTheLinkUp) {
    // A reading the meter sends of itself after each link check shows it is alive.
    stepUntil(4000ms, [&](milliseconds at) {
        if (at.count() % 510 == 100) {
            const qint64 before = receivedOnLine.receivedFrames();
            meter.sendRaw(readingFrame(1, 0x22), false);
            ASSERT_TRUE(waitUntil([&] { return receivedOnLine.receivedFrames() > before; }));
        }
    });
    EXPECT_EQ(received.filter("aaf0035a").size(), 7);
    EXPECT_TRUE(changes->isEmpty());
}

TEST_F(RequestSenders, AClosedPortTakesTheLinkDownAtTheNextLinkCheck) {
    stepUntil(530ms);
    line->close();
    stepUntil(1030ms);
    EXPECT_EQ(received, QStringList{"520 ms meter aaf0035a0000000d"}); // no reading request
    EXPECT_TRUE(changes->isEmpty());

    // The link check finds the port closed; the rescan still lists the meter's port, and
    // probing resumes there after the position 0.
    stepUntil(1300ms);
    EXPECT_TRUE(linkDownTold());
    EXPECT_EQ(received.mid(1), QStringList{"1250 ms meter aaf003010101010d"});
}

TEST_F(RequestSenders, AVanishedDeviceTakesTheLinkDown) {
    stepUntil(530ms);
    unplugMeter();
    stepUntil(570ms);
    EXPECT_FALSE(line->isOpen()); // the reading request could not reopen it
    EXPECT_TRUE(changes->isEmpty());
    stepUntil(1050ms);
    EXPECT_TRUE(linkDownTold());
    EXPECT_EQ(received, QStringList{"520 ms meter aaf0035a0000000d"});
}

TEST_F(RequestSenders, NothingIsSentWhileTheLinkIsDownButProbes) {
    stepUntil(2100ms); // three link checks unanswered
    ASSERT_TRUE(linkDownTold());
    received.clear();
    link().downloadRecords();
    stepUntil(3000ms);
    for (const QString& request : received)
        EXPECT_TRUE(request.endsWith("aaf003010101010d")) << request.toStdString();
    EXPECT_FALSE(received.isEmpty());
}

} // namespace
