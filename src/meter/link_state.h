#pragma once

#include <array>

// The state of the link to the meter: the tick counters, the requests waiting for their
// slot, the hold on polling, the ports to probe and the download under way. MeterLink owns
// and writes it; the tick schedule reads it, and tests read it through MeterLink::state().
struct LinkState {
    // Tick counters of the three periods.
    int periodTick = 0;  // the 51-tick period: 0..50 between ticks
    int requestTick = 0; // the request slot opens when it reaches 4: 0..3 between ticks
    int probeTick = 0;   // a probe is due at 20 while the link is down; wraps after 300

    bool linkUp = false;
    int deviceTag = 0; // byte 3 of the meter's latest link answer, echoed by link checks
    // Link checks sent since the last valid frame came in: a fourth is not sent, the link
    // is declared down instead, so that a meter that falls silent is noticed.
    int unansweredLinkChecks = 0;

    // The port numbers (1..10) that opened in the last scan, from element 1 upward, zeros
    // after them; element 0 is always 0. The probe slots read elements 1..10, then 0.
    std::array<int, 11> portList{};
    int portCursor = 1; // the element of portList the next probe slot reads, 0..10

    bool wantLinkCheck = false;
    bool wantReading = false;

    // Periodic requests are held after a view button and while records arrive; the hold
    // lapses once more than two periods have passed since it was last renewed.
    bool pollHold = false;
    int pollHoldAge = 0; // periods since the hold was renewed; stops at 32767

    // A record download was asked for and its end has not come yet; the records counted.
    bool downloadOpen = false;
    int recordsRead = 0;
};
