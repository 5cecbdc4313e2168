#pragma once

#include "meter_sim.h"

#include "common/result_check.h"
#include "common/session_fixture.h"
#include "common/wait.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The link to the meter on the given devices (none by default), with the records and the
// log wired to it as the program wires them, and no window; on a scripted transport and the
// test clock unless a serial line is asked for.
class LinkTest : public SessionTest {
protected:
    void makeLink(const QStringList& devices = {}, Line kind = Line::Scripted) {
        makeSession(devices, kind);
    }

    void SetUp() override { makeLink(); }

    // The start of the program: the ports scanned, then the link started at this moment.
    void start() {
        link().scanPorts();
        link().start();
    }
};

// A simulated meter on a pseudo-terminal, which the program reaches through a symlink, so
// that a meter that vanishes and comes back on another device is found under the same name,
// as an adapter plugged back in; and the further meters a test watches with it.
class SimulatedMeterDevice {
protected:
    QString meterLink() const { return linkDir.filePath(QStringLiteral("meter")); }

    void startMeter() {
        ASSERT_TRUE(linkDir.isValid());
        ASSERT_TRUE(succeeded(meter.start()));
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

    // Runs the event loop until the traffic between the serial line and the meters has
    // arrived: every request written has reached one of the meters, and every reply a meter
    // wrote has come in on the line.
    void settleTraffic(const SerialLine& line, const FrameReceiver& received) {
        QList<const MeterSim*> all = {&meter};
        all += others;
        const auto settled = [&] {
            qint64 reached = 0;
            qint64 replies = 0;
            for (const MeterSim* sim : all) {
                for (const SimRequest& request : sim->requests())
                    reached += request.frame.size();
                reached += sim->discardedBytes();
                replies += sim->replies().size();
                if (sim->pendingBytes() > 0)
                    return false;
            }
            return reached >= line.bytesSent() && received.receivedFrames() >= replies;
        };
        ASSERT_TRUE(waitUntil(settled, 5000)) << "serial traffic did not settle";
    }

    QTemporaryDir linkDir;
    MeterSim meter;
    QList<const MeterSim*> others;
};

// The link on a serial line to a simulated meter, with no window, on the test clock.
class LinkMeterTest : public LinkTest, protected SimulatedMeterDevice {
protected:
    void SetUp() override {
        startMeter();
        makeLink({meterLink()}, Line::Serial);
    }

    // Runs the event loop until what is under way has arrived.
    void settle() { settleTraffic(*line, receivedOnLine); }

    // The clock moved on by one slot, then whatever that set moving.
    void step() {
        advance(kSlot);
        settle();
    }
};
