#pragma once

#include "meter_sim.h"

#include "common/link_fixture.h"
#include "common/wait.h"
#include "common/window_fixture.h"

// A main window on a serial line to a simulated meter on a pseudo-terminal, which the window
// reaches through a symlink (see SimulatedMeterDevice); on the system's clock as the program
// runs it, or on the test clock for a test that moves the clock itself.
class MeterTest : public WindowTest, protected SimulatedMeterDevice {
protected:
    void SetUp() override {
        startMeter();
        makeWindow({meterLink()}, Line::Serial, Clock::System);
    }

    // The window afresh, on the test clock.
    void onTestClock() { makeWindow({meterLink()}, Line::Serial, Clock::Test); }

    // Runs the event loop until what is under way has arrived: every request the window
    // wrote has reached a meter, and every reply a meter wrote has reached the window.
    void settle() { settleTraffic(*line, receivedOnLine); }

    // The test clock moved on by one slot, then whatever that set moving.
    void step() {
        advance(kSlot);
        settle();
    }

    // The program's start, on the system's clock.
    void run() {
        load();
        window->show();
    }

    bool linked() { return window->linkStateText() == "Yes"; }
};
