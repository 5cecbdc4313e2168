#include "app/timing.h"
#include "link/comm_control.h"
#include "link/device_frame.h"
#include "link/port_map.h"
#include "ui/form1.h"

#include <QCoreApplication>

namespace {

const QString kLineSettings = QStringLiteral("19200,n,8,1");
constexpr int kReadSize = 10;
// Every new byte raises the receive event, so that the end of a frame is never left
// waiting below the threshold.
constexpr int kReceiveThreshold = 1;

} // namespace

void Form1::ProbeNextPort() {
    ++state.probeTick;
    if (state.probeTick > kProbeTickWrap)
        state.probeTick = 0;
    if (state.probeTick < kProbeTicks || state.linkUp)
        return;
    state.probeTick = 0;

    // The slots read list positions 1..10, then 0, then 1 again; the rescan runs in the
    // slot that reads position 10, after the read.
    const int port = state.portList[state.portCursor];
    ++state.portCursor;
    if (state.portCursor > PortMap::kPortCount) {
        state.portCursor = 0;
        ScanPorts();
    }
    if (port == 0)
        return;

    // An open that fails here ends the tick: no probe, and the cursor has moved on.
    SetUpPort(port);
    MSComm1->setOutput(toBytes(probeRequest(port)));

    // Let the answer, or a click, be handled before the tick goes on.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void Form1::SetUpPort(int port) {
    if (MSComm1->portOpen())
        MSComm1->setPortOpen(false);
    // Frames from the port probed before must not bring the link up on this one.
    frameReceiver.clearFrames();
    MSComm1->setCommPort(port);
    MSComm1->setSettings(kLineSettings);
    MSComm1->setRThreshold(kReceiveThreshold);
    MSComm1->setInputLen(kReadSize);
    MSComm1->setInputMode(CommControl::kInputModeBinary);
    if (!MSComm1->portOpen())
        MSComm1->setPortOpen(true);
}
