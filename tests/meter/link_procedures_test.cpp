#include "link/comm_control.h"

#include "common/frames.h"
#include "common/meter_fixture.h"
#include "common/printers.h"

#include <QLabel>
#include <QSerialPort>

namespace {

QList<qint16> listedPorts(const MeterState& state) {
    QList<qint16> list;
    for (int i = 0; i <= 11; ++i)
        list.append(state.portList[i]);
    return list;
}

using PortDiscovery = MeterTest;

TEST_F(PortDiscovery, ListsThePortsThatOpen) {
    MeterSim second;
    MeterSim held;
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(held.start());
    const QString secondLink = linkDir.filePath("second");
    const QString heldLink = linkDir.filePath("held");
    ASSERT_TRUE(QFile::link(second.devicePath(), secondLink));
    ASSERT_TRUE(QFile::link(held.devicePath(), heldLink));
    makeWindow({meterLink(), heldLink, "/dev/galvora-missing", secondLink});
    QSerialPort otherProgram(heldLink);
    ASSERT_TRUE(otherProgram.open(QIODevice::ReadWrite));

    form->ScanPorts();
    EXPECT_EQ(listedPorts(form->state), (QList<qint16>{0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(form->MSComm1->portOpen());

    otherProgram.close();
    form->ScanPorts();
    EXPECT_EQ(listedPorts(form->state), (QList<qint16>{0, 1, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A scan that finds fewer ports leaves the tail zero again.
    QFile::remove(secondLink);
    QFile::remove(heldLink);
    form->ScanPorts();
    EXPECT_EQ(listedPorts(form->state), (QList<qint16>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PortDiscovery, ThePortTheWindowHeldIsFoundAgain) {
    form->Form_Load();
    form->MSComm1->setCommPort(1);
    form->MSComm1->setPortOpen(true);
    form->ScanPorts();
    EXPECT_EQ(form->state.portList[1], 1);
    EXPECT_FALSE(form->MSComm1->portOpen());
}

class LinkSupervisor : public MeterTest {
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
    makeWindow({meterLink(), port2, port3});
    form->Form_Load();
    EXPECT_EQ(listedPorts(form->state), (QList<qint16>{0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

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
    EXPECT_EQ(listedPorts(form->state), (QList<qint16>{0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(LinkSupervisor, NoUsablePortSendsNothing) {
    makeWindow({"/dev/galvora-missing"});
    form->Form_Load();
    for (int t = 0; t < 500; ++t)
        form->MainTimer1_Timer();
    EXPECT_EQ(form->MSComm1->outputCount(), 0);
    EXPECT_FALSE(form->state.linkUp);
}

TEST_F(LinkSupervisor, TheAnswerToAProbeBringsTheLinkUpAndProbingStops) {
    meter.setLineRatePacing(false);
    form->Form_Load();
    for (int t = 1; t <= 20; ++t)
        tick();
    EXPECT_TRUE(linked());
    EXPECT_EQ(form->state.deviceTag, meter.tag());
    EXPECT_TRUE(form->MSComm1->portOpen());
    for (int t = 21; t <= 50; ++t)
        tick();
    EXPECT_EQ(meter.requests().size(), 1);
}

class RequestSenders : public MeterTest {
protected:
    void SetUp() override {
        MeterTest::SetUp();
        meter.setLineRatePacing(false);
        form->Form_Load();
        for (int t = 1; t <= 20; ++t)
            tick();
        ASSERT_TRUE(linked());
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

    qsizetype seen = 0;

    bool linkDownPathTaken() const {
        return !form->state.linkUp && form->Label3->text() == "No" && form->state.portCursor == 0 &&
               !form->MSComm1->portOpen();
    }
};

TEST_F(RequestSenders, EachSendsItsFrameOnAReopenedPort) {
    form->SendLinkCheck();
    form->SendReadingRequest();
    form->SendRecordRequest();
    EXPECT_EQ(sent(), (QStringList{"aaf0035a0000000d", "aaf303000000000d", "aaf103000000000d"}));
    EXPECT_TRUE(form->MSComm1->portOpen());
}

TEST_F(RequestSenders, TheLinkCheckEchoesTheLatestTag) {
    EXPECT_EQ(form->state.deviceTag, 0x5A);
    form->frameReceiver.takeBytes(linkAnswer(0x37));
    form->ServiceProtocol();
    form->SendLinkCheck();
    EXPECT_EQ(sent(), QStringList{"aaf00337000000"
                                  "0d"});
}

TEST_F(RequestSenders, NothingIsSentWhileTheLinkIsDown) {
    form->state.linkUp = false;
    form->SendLinkCheck();
    form->SendReadingRequest();
    form->SendRecordRequest();
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(form->MSComm1->portOpen()); // untouched
}

TEST_F(RequestSenders, AClosedPortTakesTheLinkDownAtTheNextLinkCheck) {
    form->MSComm1->setPortOpen(false);
    form->SendReadingRequest();
    form->SendRecordRequest();
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(form->state.linkUp);

    form->SendLinkCheck();
    EXPECT_TRUE(linkDownPathTaken());
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(form->state.portList[1], 1); // rescanned: the meter's port still opens
}

TEST_F(RequestSenders, AVanishedDeviceTakesTheLinkDown) {
    unplugMeter();
    form->SendReadingRequest();
    EXPECT_FALSE(form->MSComm1->portOpen());
    EXPECT_TRUE(form->state.linkUp);
    form->SendLinkCheck();
    EXPECT_TRUE(linkDownPathTaken());
    EXPECT_EQ(form->state.portList[1], 0);
}

TEST_F(RequestSenders, ThreeUnansweredLinkChecksTakeTheLinkDown) {
    for (int check = 1; check <= 3; ++check) {
        form->SendLinkCheck();
        EXPECT_TRUE(form->state.linkUp) << check;
    }
    EXPECT_EQ(sent().size(), 3);
    form->SendLinkCheck();
    EXPECT_TRUE(linkDownPathTaken());
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(form->state.unansweredLinkChecks, 0);
}

TEST_F(RequestSenders, AnyFrameReceivedKeepsTheLinkUp) {
    for (int round = 0; round < 5; ++round) {
        form->SendLinkCheck();
        form->SendLinkCheck();
        // A reading reply (any valid frame) shows the meter is alive.
        meter.sendRaw(readingFrame(1, 0x22), false);
        ASSERT_TRUE(waitUntil([&] { return form->state.unansweredLinkChecks == 0; }));
    }
    EXPECT_TRUE(form->state.linkUp);
}

} // namespace
