#include "meter/meter_link.h"
#include "meter/serial_line.h"

#include "common/frames.h"
#include "common/link_fixture.h"
#include "common/printers.h"

#include <QSerialPort>
#include <QSignalSpy>

#include <array>

namespace {

using PortList = std::array<int, 11>;

using PortDiscovery = LinkMeterTest;

TEST_F(PortDiscovery, ListsThePortsThatOpen) {
    MeterSim second;
    MeterSim held;
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(held.start());
    const QString secondLink = linkDir.filePath("second");
    const QString heldLink = linkDir.filePath("held");
    ASSERT_TRUE(QFile::link(second.devicePath(), secondLink));
    ASSERT_TRUE(QFile::link(held.devicePath(), heldLink));
    makeLink({meterLink(), heldLink, "/dev/galvora-missing", secondLink});
    QSerialPort otherProgram(heldLink);
    ASSERT_TRUE(otherProgram.open(QIODevice::ReadWrite));

    link().scanPorts();
    EXPECT_EQ(link().state().portList, (PortList{0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(line().isOpen());

    otherProgram.close();
    link().scanPorts();
    EXPECT_EQ(link().state().portList, (PortList{0, 1, 2, 4, 0, 0, 0, 0, 0, 0, 0}));

    // A scan that finds fewer ports leaves the tail zero again.
    QFile::remove(secondLink);
    QFile::remove(heldLink);
    link().scanPorts();
    EXPECT_EQ(link().state().portList, (PortList{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PortDiscovery, ThePortTheLinkHeldIsFoundAgain) {
    link().scanPorts();
    ASSERT_EQ(line().open(meterLink()), SerialLine::OpenResult::Opened);
    link().scanPorts();
    EXPECT_EQ(link().state().portList[1], 1);
    EXPECT_FALSE(line().isOpen());
}

class LinkSupervisor : public LinkMeterTest {
protected:
    // Which tick each probe reached which meter.
    QList<QPair<int, QByteArray>> probesOver(int tickCount,
                                             const std::function<void(int)>& before = {}) {
        QList<QPair<int, QByteArray>> probes;
        for (int t = 1; t <= tickCount; ++t) {
            if (before)
                before(t);
            const qsizetype first = meter.requests().size();
            const qsizetype secondFirst = second.requests().size();
            tick();
            for (qsizetype i = first; i < meter.requests().size(); ++i)
                probes.append({t, meter.requests()[i].frame});
            for (qsizetype i = secondFirst; i < second.requests().size(); ++i)
                probes.append({t, second.requests()[i].frame});
        }
        return probes;
    }

    MeterSim second;
};

TEST_F(LinkSupervisor, ProbesEachListedPortOncePerCycleAndRescans) {
    // Silent meters on ports 1 and 3; port 2 appears during the first cycle and is found
    // by the rescan at its end.
    meter.setSilent(true);
    second.setSilent(true);
    ASSERT_TRUE(second.start());
    watch(second);
    const QString port2 = linkDir.filePath("port2");
    const QString port3 = linkDir.filePath("port3");
    ASSERT_TRUE(QFile::link(second.devicePath(), port3));
    makeLink({meterLink(), port2, port3});
    link().scanPorts();
    EXPECT_EQ(link().state().portList, (PortList{0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0}));

    MeterSim third;
    third.setSilent(true);
    watch(third);
    const auto probes = probesOver(460, [&](int t) {
        if (t == 100) {
            ASSERT_TRUE(third.start());
            ASSERT_TRUE(QFile::link(third.devicePath(), port2));
        }
    });
    const QList<QPair<int, QByteArray>> expected = {
        {20, QByteArray::fromHex("aaf003010101010d")},
        {40, QByteArray::fromHex("aaf003030303030d")},
        {240, QByteArray::fromHex("aaf003010101010d")},
        {280, QByteArray::fromHex("aaf003030303030d")},
        {460, QByteArray::fromHex("aaf003010101010d")},
    };
    EXPECT_EQ(probes, expected);
    // Port 2, listed by the rescan in the slot at tick 200, is probed at tick 260.
    ASSERT_EQ(third.requests().size(), 1);
    EXPECT_EQ(third.requests()[0].frame.toHex(), "aaf003020202020d");
    EXPECT_EQ(link().state().portList, (PortList{0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(LinkSupervisor, NoUsablePortSendsNothing) {
    makeLink({"/dev/galvora-missing"});
    link().scanPorts();
    ticks(500);
    EXPECT_EQ(link().bytesSent(), 0);
    EXPECT_FALSE(link().isLinkUp());
}

TEST_F(LinkSupervisor, TheAnswerToAProbeBringsTheLinkUpAndProbingStops) {
    meter.setLineRatePacing(false);
    QSignalSpy changes(&link(), &MeterLink::linkChanged);
    link().scanPorts();
    for (int t = 1; t <= 20; ++t)
        tick();
    EXPECT_TRUE(link().isLinkUp());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0], (QVariantList{true, meterLink()}));
    EXPECT_EQ(link().state().deviceTag, meter.tag());
    EXPECT_TRUE(line().isOpen());
    for (int t = 21; t <= 50; ++t)
        tick();
    EXPECT_EQ(meter.requests().size(), 1);
    EXPECT_EQ(changes.count(), 1);
}

class RequestSenders : public LinkMeterTest {
protected:
    void SetUp() override {
        LinkMeterTest::SetUp();
        meter.setLineRatePacing(false);
        link().scanPorts();
        for (int t = 1; t <= 20; ++t)
            tick();
        ASSERT_TRUE(link().isLinkUp());
        // From here on the meter only listens, so that every request is seen on its own.
        meter.setSilent(true);
        seen = meter.requests().size();
    }

    // The requests the meter received since the last look.
    QStringList sent() {
        settle();
        QStringList frames;
        for (qsizetype i = seen; i < meter.requests().size(); ++i)
            frames.append(QString::fromLatin1(meter.requests()[i].frame.toHex()));
        seen = meter.requests().size();
        return frames;
    }

    // The link was declared down: the port closed, the probes start again from the list's
    // start, and the link told so once.
    bool linkDownPathTaken(const QSignalSpy& changes) {
        return !link().isLinkUp() && link().state().portCursor == 0 && !line().isOpen() &&
               changes.count() == 1 && changes[0] == QVariantList({false, QString()});
    }

    qsizetype seen = 0;
};

TEST_F(RequestSenders, EachSendsItsFrameOnAReopenedPort) {
    link().sendLinkCheck();
    link().sendReadingRequest();
    link().sendRecordRequest();
    EXPECT_EQ(sent(), (QStringList{"aaf0035a0000000d", "aaf303000000000d", "aaf103000000000d"}));
    EXPECT_TRUE(line().isOpen());
}

TEST_F(RequestSenders, TheLinkCheckEchoesTheLatestTag) {
    EXPECT_EQ(link().state().deviceTag, 0x5A);
    link().takeReceivedBytes(linkAnswer(0x37));
    link().serviceProtocol();
    link().sendLinkCheck();
    EXPECT_EQ(sent(), QStringList{"aaf00337000000"
                                  "0d"});
}

TEST_F(RequestSenders, NothingIsSentWhileTheLinkIsDown) {
    LinkState down = link().state();
    down.linkUp = false;
    link().setStateForTest(down);
    link().sendLinkCheck();
    link().sendReadingRequest();
    link().sendRecordRequest();
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(line().isOpen()); // untouched
}

TEST_F(RequestSenders, AClosedPortTakesTheLinkDownAtTheNextLinkCheck) {
    QSignalSpy changes(&link(), &MeterLink::linkChanged);
    line().close();
    link().sendReadingRequest();
    link().sendRecordRequest();
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(link().isLinkUp());
    EXPECT_EQ(changes.count(), 0);

    link().sendLinkCheck();
    EXPECT_TRUE(linkDownPathTaken(changes));
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(link().state().portList[1], 1); // rescanned: the meter's port still opens
}

TEST_F(RequestSenders, AVanishedDeviceTakesTheLinkDown) {
    QSignalSpy changes(&link(), &MeterLink::linkChanged);
    unplugMeter();
    link().sendReadingRequest();
    EXPECT_FALSE(line().isOpen());
    EXPECT_TRUE(link().isLinkUp());
    link().sendLinkCheck();
    EXPECT_TRUE(linkDownPathTaken(changes));
    EXPECT_EQ(link().state().portList[1], 0);
}

TEST_F(RequestSenders, ThreeUnansweredLinkChecksTakeTheLinkDown) {
    QSignalSpy changes(&link(), &MeterLink::linkChanged);
    for (int check = 1; check <= 3; ++check) {
        link().sendLinkCheck();
        EXPECT_TRUE(link().isLinkUp()) << check;
    }
    EXPECT_EQ(sent().size(), 3);
    link().sendLinkCheck();
    EXPECT_TRUE(linkDownPathTaken(changes));
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(link().state().unansweredLinkChecks, 0);
}

TEST_F(RequestSenders, AnyFrameReceivedKeepsTheLinkUp) {
    for (int round = 0; round < 5; ++round) {
        link().sendLinkCheck();
        link().sendLinkCheck();
        // A reading reply (any valid frame) shows the meter is alive.
        meter.sendRaw(readingFrame(1, 0x22), false);
        ASSERT_TRUE(waitUntil([&] { return link().state().unansweredLinkChecks == 0; }));
    }
    EXPECT_TRUE(link().isLinkUp());
}

} // namespace
