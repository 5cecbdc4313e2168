#pragma once

#include "meter_sim.h"

#include "common/link_fixture.h"
#include "common/wait.h"
#include "common/window_fixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <QFile>

// A main window and a simulated meter on a pseudo-terminal, which the window reaches through
// a symlink (see SimulatedMeterDevice).
class MeterTest : public WindowTest, protected SimulatedMeterDevice {
protected:
    void SetUp() override {
        startMeter();
        makeWindow({meterLink()});
    }

    // Runs the event loop until what is under way has arrived: every request the window
    // wrote has reached a meter, and every reply a meter wrote has reached the window.
    void settle() { settleTraffic(link()); }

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
};
