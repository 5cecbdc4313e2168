#pragma once

#include "meter_sim.h"

#include "common/wait.h"
#include "common/window_fixture.h"

#include "link/comm_control.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QTemporaryDir>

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

    // Runs the event loop until what is under way has arrived: every request the window
    // wrote has reached the meter, and every reply the meter wrote has reached the window.
    void settle() {
        const bool settled = waitUntil(
            [&] {
                qint64 received = 0;
                for (const SimRequest& request : meter.requests())
                    received += request.frame.size();
                return received + meter.discardedBytes() >= form->MSComm1->outputCount() &&
                       meter.pendingBytes() == 0 &&
                       form->frameReceiver.receivedFrames() >= meter.replies().size();
            },
            5000);
        ASSERT_TRUE(settled) << "serial traffic did not settle";
    }

    // One tick, then whatever it set moving.
    void tick() {
        form->MainTimer1_Timer();
        settle();
    }

    // The window on its own timer, as the program runs it.
    void run() {
        form->Form_Load();
        form->show();
        form->MainTimer1->start();
    }

    bool linked() const { return form->state.linkUp && form->Label3->text() == "Yes"; }

    QTemporaryDir linkDir;
    MeterSim meter;
};
