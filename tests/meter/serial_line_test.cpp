#include "meter/serial_line.h"
#include "meter_sim.h"

#include "common/frames.h"
#include "common/printers.h"
#include "common/result_check.h"
#include "common/wait.h"

#include <QFile>
#include <QSerialPort>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The serial line and a simulated meter's pseudo-terminal that only listens.
class SerialLineTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(succeeded(meter.start()));
        meter.setLineRatePacing(false);
        meter.setSilent(true);
    }

    // The line settings of the device as the system holds them.
    termios deviceSettings() {
        termios settings{};
        const int fd = ::open(QFile::encodeName(meter.devicePath()).constData(),
                              O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        ::tcgetattr(fd, &settings);
        ::close(fd);
        return settings;
    }

    // Everything the line handed over so far, in order.
    static QByteArray received(const QSignalSpy& spy) {
        QByteArray bytes;
        for (const QList<QVariant>& arguments : spy)
            bytes += arguments.at(0).toByteArray();
        return bytes;
    }

    MeterSim meter;
    SerialLine line;
};

TEST_F(SerialLineTest, OpenCloseAndReopenKeepTheLineSettings) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(line.open(meter.devicePath()), SerialLine::OpenResult::Opened);
        ASSERT_TRUE(line.isOpen());
        const termios settings = deviceSettings();
        EXPECT_EQ(cfgetospeed(&settings), speed_t(B19200));
        EXPECT_EQ(cfgetispeed(&settings), speed_t(B19200));
        EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        line.close();
        EXPECT_FALSE(line.isOpen());
    }
}

TEST_F(SerialLineTest, AnOpenThatFailsSaysWhy) {
    // Held by another program.
    QSerialPort otherProgram(meter.devicePath());
    ASSERT_TRUE(otherProgram.open(QIODevice::ReadWrite));
    EXPECT_EQ(line.open(meter.devicePath()), SerialLine::OpenResult::Busy);
    EXPECT_FALSE(line.isOpen());
    otherProgram.close();
    EXPECT_EQ(line.open(meter.devicePath()), SerialLine::OpenResult::Opened);

    // A device that is not there; what was open before is closed all the same.
    EXPECT_EQ(line.open("/dev/galvora-missing"), SerialLine::OpenResult::NoDevice);
    EXPECT_FALSE(line.isOpen());
    QSerialPort nextProgram(meter.devicePath());
    EXPECT_TRUE(nextProgram.open(QIODevice::ReadWrite));
}

TEST_F(SerialLineTest, EveryArrivalIsHandedOverAtOnceAndInOrder) {
    struct Case {
        const char* name;
        QList<QByteArray> pieces;
    };
    const Case cases[] = {
        {"a single byte", {"x"}},
        {"two pieces", {QByteArray(6, 'a'), QByteArray(6, 'b')}},
        {"a reply frame and a link answer", {readingFrame(1234, 0x22), linkAnswer(0x5A)}},
    };
    ASSERT_EQ(line.open(meter.devicePath()), SerialLine::OpenResult::Opened);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy arrivals(&line, &SerialLine::bytesReceived);
        QByteArray expected;
        for (const QByteArray& piece : c.pieces) {
            meter.sendRaw(piece);
            expected += piece;
        }
        // Nothing waits for more bytes to come: what arrived is handed over.
        EXPECT_TRUE(waitUntil([&] { return received(arrivals).size() >= expected.size(); }));
        EXPECT_EQ(received(arrivals), expected);
    }
}

TEST_F(SerialLineTest, SendNeedsAnOpenLineAndReachesTheDevice) {
    const QByteArray probe = QByteArray::fromHex("aaf003010101010d");
    EXPECT_FALSE(line.send(probe));
    EXPECT_EQ(line.bytesSent(), 0);

    ASSERT_EQ(line.open(meter.devicePath()), SerialLine::OpenResult::Opened);
    EXPECT_TRUE(line.send(probe));
    ASSERT_TRUE(waitUntil([&] { return !meter.requests().isEmpty(); }));
    EXPECT_EQ(meter.requests().constFirst().frame, probe);
    EXPECT_EQ(line.bytesSent(), 8);

    // Closed again: nothing goes out and nothing is counted.
    line.close();
    EXPECT_FALSE(line.send(probe));
    EXPECT_EQ(line.bytesSent(), 8);

    // The count runs on across a reopen.
    ASSERT_EQ(line.open(meter.devicePath()), SerialLine::OpenResult::Opened);
    EXPECT_TRUE(line.send(linkCheckBytes(0x5A)));
    ASSERT_TRUE(waitUntil([&] { return meter.requests().size() == 2; }));
    EXPECT_EQ(meter.requests().at(1).frame, linkCheckBytes(0x5A));
    EXPECT_EQ(line.bytesSent(), 16);
}

TEST_F(SerialLineTest, TheLineTellsOnceWhenItCloses) {
    QSignalSpy closed(&line, &SerialLine::closed);
    line.close();
    EXPECT_EQ(closed.count(), 0); // it was not open

    ASSERT_EQ(line.open(meter.devicePath()), SerialLine::OpenResult::Opened);
    line.close();
    EXPECT_EQ(closed.count(), 1);
    line.close();
    EXPECT_EQ(closed.count(), 1);

    // An open closes what was open before.
    ASSERT_EQ(line.open(meter.devicePath()), SerialLine::OpenResult::Opened);
    ASSERT_EQ(line.open(meter.devicePath()), SerialLine::OpenResult::Opened);
    EXPECT_EQ(closed.count(), 2);
    EXPECT_TRUE(line.isOpen());
}

TEST_F(SerialLineTest, AVanishedDeviceClosesTheLineOnce) {
    ASSERT_EQ(line.open(meter.devicePath()), SerialLine::OpenResult::Opened);
    QSignalSpy arrivals(&line, &SerialLine::bytesReceived);
    QSignalSpy closed(&line, &SerialLine::closed);
    meter.vanish();
    ASSERT_TRUE(waitUntil([&] { return !line.isOpen(); }));
    EXPECT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    EXPECT_FALSE(line.send(QByteArray::fromHex("aaf303000000000d")));
    // Some time on the event loop: nothing more comes of the hung-up device, and the line
    // stays closed.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(arrivals.count(), 0);
    EXPECT_EQ(closed.count(), 1);
}

} // namespace
