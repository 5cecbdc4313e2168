#pragma once

#include "meter_sim.h"

#include "common/wait.h"
#include "common/window_fixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <QFile>

// A main window and a simulated meter on a pseudo-terminal. The window reaches the meter
// through a symlink, so that a meter that vanishes and comes back on another device is
// found under the same name, as an adapter plugged back in.
class MeterTest : public WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(linkDir.isValid());
        startMeter();
        makeWindow({meterLink()});
    }

    QString meterLink() const { return linkDir.filePath(QStringLiteral("meter")); }

    void startMeter() {
        QString error;
        ASSERT_TRUE(meter.start(&error)) << error.toStdString();
        QFile::remove(meterLink());
        ASSERT_TRUE(QFile::link(meter.devicePath(), meterLink()));
    }

    // The meter is unplugged: its device disappears, and so does the name the window
    // knows it by. (A pseudo-terminal's number is soon given to another one, which the
    // window must not mistake for the meter coming back.)
    void unplugMeter() {
        meter.vanish();
        QFile::remove(meterLink());
    }

    // Further meters whose traffic settle() waits for.
    void watch(MeterSim& other) { others.append(&other); }

    // Runs the event loop until what is under way has arrived: every request the window
    // wrote has reached a meter, and every reply a meter wrote has reached the window.
    void settle() {
        QList<const MeterSim*> all = {&meter};
        for (const MeterSim* other : others)
            all.append(other);
        const bool settled = waitUntil(
            [&] {
                qint64 received = 0;
                qint64 replies = 0;
                for (const MeterSim* m : all) {
                    for (const SimRequest& request : m->requests())
                        received += request.frame.size();
                    received += m->discardedBytes();
                    replies += m->replies().size();
                    if (m->pendingBytes() > 0)
                        return false;
                }
                return received >= link().bytesSent() &&
                       link().receiver().receivedFrames() >= replies;
            },
            5000);
        ASSERT_TRUE(settled) << "serial traffic did not settle";
    }

    // One tick, then whatever it set moving.
    void tick() {
        link().runTick();
        settle();
    }

    // The window on its own timer, as the program runs it.
    void run() {
        load();
        window->show();
        link().start();
    }

    bool linked() { return link().isLinkUp() && window->linkStateText() == "Yes"; }

    QTemporaryDir linkDir;
    MeterSim meter;
    QList<const MeterSim*> others;
};
