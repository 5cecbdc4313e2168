#include "link/comm_control.h"
#include "link/device_frame.h"
#include "ui/form1.h"

#include <QLabel>

namespace {

// After this many link checks in a row with no frame received since the first of them,
// the meter counts as gone even when its port still opens (a meter switched off behind a
// USB adapter that stays plugged).
constexpr qint16 kMaxUnansweredLinkChecks = 3;

} // namespace

void Form1::SendLinkCheck() {
    if (!state.linkUp)
        return;
    if (state.unansweredLinkChecks < kMaxUnansweredLinkChecks && MSComm1->portOpen() &&
        ReopenPort()) {
        // A check whose write fails still counts as unanswered.
        ++state.unansweredLinkChecks;
        try {
            MSComm1->setOutput(toBytes(linkCheckRequest(state.deviceTag)));
        } catch (const ProgramError&) {
        }
        return;
    }
    TakeLinkDown();
}

void Form1::SendReadingRequest() { SendRequest(toBytes(readingRequest(state.requestIndex))); }

void Form1::SendRecordRequest() { SendRequest(toBytes(recordRequest(state.requestIndex))); }

// Sends a reading or record request; nothing while the link is down, or when the port is
// closed or will not reopen. A failed write is passed over: the next request follows when
// its turn comes.
void Form1::SendRequest(const QByteArray& frame) {
    if (!state.linkUp || !MSComm1->portOpen() || !ReopenPort())
        return;
    try {
        MSComm1->setOutput(frame);
    } catch (const ProgramError&) {
    }
}

// Every request goes out on a freshly reopened port, with the settings of the last probe:
// a port whose device has gone fails here, which is how a pulled cable is noticed.
bool Form1::ReopenPort() {
    try {
        MSComm1->setPortOpen(false);
        MSComm1->setPortOpen(true);
        return true;
    } catch (const ProgramError&) {
        return false;
    }
}

void Form1::TakeLinkDown() {
    if (MSComm1->portOpen())
        MSComm1->setPortOpen(false);
    Label3->setText(QStringLiteral("No"));
    state.linkUp = false;
    state.portCursor = 0;
    state.unansweredLinkChecks = 0;
    frameReceiver.clearFrames();
    Q_EMIT linkChanged(false);
    ScanPorts();
}
