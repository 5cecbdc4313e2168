#include "app/program_error.h"
#include "link/comm_control.h"
#include "link/port_map.h"
#include "meter_sim.h"

#include "common/printers.h"
#include "common/wait.h"

#include <QFile>
#include <QSerialPort>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

int openErrorNumber(CommControl& control) {
    try {
        control.setPortOpen(true);
    } catch (const ProgramError& error) {
        return error.number();
    }
    return 0;
}

// The serial-port control on port 1, a simulated meter's pseudo-terminal.
class CommControlTest : public testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(meter.start(&error)) << error.toStdString();
        meter.setLineRatePacing(false);
        meter.setSilent(true);
        ports = std::make_unique<PortMap>(QStringList{meter.devicePath(), "/dev/galvora-missing"},
                                          false);
        control = std::make_unique<CommControl>(ports.get());
        control->setCommPort(1);
        control->setSettings("19200,n,8,1");
        control->setInputMode(CommControl::kInputModeBinary);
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

    MeterSim meter;
    std::unique_ptr<PortMap> ports;
    std::unique_ptr<CommControl> control;
};

TEST_F(CommControlTest, OpenCloseAndReopenKeepTheSettings) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        control->setPortOpen(true);
        ASSERT_TRUE(control->portOpen());
        const termios settings = deviceSettings();
        EXPECT_EQ(cfgetospeed(&settings), speed_t(B19200));
        EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
        EXPECT_EQ(control->settings(), "19200,n,8,1");
        control->setPortOpen(false);
        EXPECT_FALSE(control->portOpen());
    }
}

TEST_F(CommControlTest, SettingsTextIsParsedOrRefused) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"19200,n,8,1", true},  {"9600,E,7,2", true},     {"115200,o,8,1.5", true},
        {"19200,n,8", false},   {"19200,x,8,1", false},   {"fast,n,8,1", false},
        {"19200,n,9,1", false}, {"19200,n,8,3", false},   {"", false},
        {"-5,n,8,1", false},    {"19200,n,8,1,1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseLineSettings(c.text).has_value(), c.valid);
        if (c.valid) {
            EXPECT_NO_THROW(control->setSettings(c.text));
        } else {
            try {
                control->setSettings(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const ProgramError& error) {
                EXPECT_EQ(error.number(), ProgramError::kInvalidPropertyValue);
            }
            // A refused text leaves the settings as they were.
            EXPECT_NE(control->settings(), QString::fromLatin1(c.text));
        }
    }
}

TEST_F(CommControlTest, OpenFailuresCarryTheirNumber) {
    // Held by another program.
    QSerialPort other(meter.devicePath());
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    EXPECT_EQ(openErrorNumber(*control), ProgramError::kPortAlreadyOpen);
    EXPECT_FALSE(control->portOpen());
    other.close();
    EXPECT_EQ(openErrorNumber(*control), 0);
    control->setPortOpen(false);

    // A device that is not there, and a number with no device behind it.
    control->setCommPort(2);
    const int missing = openErrorNumber(*control);
    EXPECT_NE(missing, 0);
    EXPECT_NE(missing, ProgramError::kPortAlreadyOpen);
    control->setCommPort(7);
    EXPECT_EQ(openErrorNumber(*control), ProgramError::kInvalidPortNumber);
}

TEST_F(CommControlTest, TheReceiveEventWaitsForTheThreshold) {
    control->setRThreshold(10);
    control->setInputLen(10);
    control->setPortOpen(true);
    QSignalSpy events(control.get(), &CommControl::onComm);

    meter.sendRaw(QByteArray(6, 'a'));
    ASSERT_TRUE(waitUntil([&] { return control->inBufferCount() == 6; }));
    EXPECT_EQ(events.count(), 0);

    meter.sendRaw(QByteArray(6, 'b'));
    ASSERT_TRUE(waitUntil([&] { return events.count() > 0; }));
    EXPECT_EQ(control->commEvent(), CommControl::kEventReceive);
    // One read returns at most InputLen bytes, oldest first.
    EXPECT_EQ(control->input(), QByteArray(6, 'a') + QByteArray(4, 'b'));
    EXPECT_EQ(control->inBufferCount(), 2);
    control->setInputLen(0);
    EXPECT_EQ(control->input(), QByteArray(2, 'b'));
}

TEST_F(CommControlTest, AThresholdOfOneRaisesTheEventForEveryArrival) {
    control->setRThreshold(1);
    control->setPortOpen(true);
    QSignalSpy events(control.get(), &CommControl::onComm);
    meter.sendRaw("x");
    ASSERT_TRUE(waitUntil([&] { return events.count() == 1; }));
    EXPECT_EQ(control->input(), "x");
}

TEST_F(CommControlTest, InBufferCountZeroDiscardsWhatWaits) {
    control->setPortOpen(true);
    meter.sendRaw(QByteArray(30, 'z'));
    ASSERT_TRUE(waitUntil([&] { return control->inBufferCount() == 30; }));
    control->setInBufferCount(0);
    EXPECT_EQ(control->inBufferCount(), 0);
    EXPECT_TRUE(control->input().isEmpty());
    EXPECT_THROW(control->setInBufferCount(3), ProgramError);
}

TEST_F(CommControlTest, OutputReachesTheDeviceAndNeedsAnOpenPort) {
    EXPECT_THROW(control->setOutput("abc"), ProgramError);
    control->setPortOpen(true);
    const QByteArray probe = QByteArray::fromHex("aaf003010101010d");
    control->setOutput(probe);
    ASSERT_TRUE(waitUntil([&] { return !meter.requests().isEmpty(); }));
    EXPECT_EQ(meter.requests().constFirst().frame, probe);
    EXPECT_EQ(control->outputCount(), 8);
}

TEST_F(CommControlTest, AVanishedDeviceClosesThePortWithoutSpinning) {
    control->setRThreshold(1);
    control->setPortOpen(true);
    QSignalSpy events(control.get(), &CommControl::onComm);
    QSignalSpy closed(control.get(), &CommControl::portClosed);
    meter.vanish();
    ASSERT_TRUE(waitUntil([&] { return !control->portOpen(); }));
    EXPECT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    // Some time on the event loop: a control that kept firing would count thousands.
    waitUntil([] { return false; }, 200);
    EXPECT_LE(events.count(), 1);
    EXPECT_EQ(closed.count(), 1);
}

} // namespace
