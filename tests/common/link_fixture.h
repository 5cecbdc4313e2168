#pragma once

#include "meter_sim.h"

#include "common/wait.h"

#include "app/meter_session.h"
#include "meter/meter_link.h"
#include "meter/serial_line.h"
#include "records/record_book.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Whether the serial traffic under way has all arrived: every request the link wrote has
// reached one of the meters, and every reply a meter wrote has reached the link.
inline bool serialTrafficSettled(const MeterLink& link, const QList<const MeterSim*>& meters) {
    qint64 received = 0;
    qint64 replies = 0;
    for (const MeterSim* meter : meters) {
        for (const SimRequest& request : meter->requests())
            received += request.frame.size();
        received += meter->discardedBytes();
        replies += meter->replies().size();
        if (meter->pendingBytes() > 0)
            return false;
    }
    return received >= link.bytesSent() && link.receiver().receivedFrames() >= replies;
}

// The link to the meter on the given devices (none by default), with the records and the
// log wired to it as the program wires them, and no window. The ticks are off: a test runs
// them itself.
class LinkTest : public testing::Test {
protected:
    void makeLink(const QStringList& devices = {}) {
        session = MeterSession::withPorts(devices, false);
    }

    void SetUp() override { makeLink(); }

    void ticks(int count) {
        for (int i = 0; i < count; ++i)
            link().runTick();
    }

    MeterLink& link() { return session->link(); }
    RecordBook& records() { return session->records(); }
    // The link's own serial line, for a test that closes it under the link or looks whether
    // it is open.
    SerialLine& line() {
        return *link().findChild<SerialLine*>(QString(), Qt::FindDirectChildrenOnly);
    }

    std::unique_ptr<MeterSession> session;
};

// A simulated meter on a pseudo-terminal, which the program reaches through a symlink, so
// that a meter that vanishes and comes back on another device is found under the same name,
// as an adapter plugged back in; and the further meters a test watches with it.
class SimulatedMeterDevice {
protected:
    QString meterLink() const { return linkDir.filePath(QStringLiteral("meter")); }

    void startMeter() {
        ASSERT_TRUE(linkDir.isValid());
        QString error;
        ASSERT_TRUE(meter.start(&error)) << error.toStdString();
        QFile::remove(meterLink());
        ASSERT_TRUE(QFile::link(meter.devicePath(), meterLink()));
    }

    // The meter is unplugged: its device disappears, and so does the name the program
    // knows it by. (A pseudo-terminal's number is soon given to another one, which the
    // program must not mistake for the meter coming back.)
    void unplugMeter() {
        meter.vanish();
        QFile::remove(meterLink());
    }

    // Further meters whose traffic is waited for.
    void watch(MeterSim& other) { others.append(&other); }

    // Runs the event loop until the traffic between the link and the meters has arrived.
    void settleTraffic(const MeterLink& link) {
        QList<const MeterSim*> all = {&meter};
        all += others;
        ASSERT_TRUE(waitUntil([&] { return serialTrafficSettled(link, all); }, 5000))
            << "serial traffic did not settle";
    }

    QTemporaryDir linkDir;
    MeterSim meter;
    QList<const MeterSim*> others;
};

// The link and a simulated meter, with no window.
class LinkMeterTest : public LinkTest, protected SimulatedMeterDevice {
protected:
    void SetUp() override {
        startMeter();
        makeLink({meterLink()});
    }

    // Runs the event loop until what is under way has arrived.
    void settle() { settleTraffic(link()); }

    // One tick, then whatever it set moving.
    void tick() {
        link().runTick();
        settle();
    }
};
