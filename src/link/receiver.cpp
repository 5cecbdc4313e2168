#include "link/comm_control.h"
#include "ui/form1.h"

void Form1::MSComm1_OnComm() {
    if (MSComm1->commEvent() != CommControl::kEventReceive)
        return;
    try {
        // Take every byte that waits, not only one read's worth: a frame's last bytes must
        // never sit below the threshold waiting for unrelated bytes to arrive.
        QByteArray bytes;
        while (MSComm1->inBufferCount() > 0) {
            const QByteArray chunk = MSComm1->input();
            if (chunk.isEmpty())
                break;
            bytes += chunk;
        }
        takeReceivedBytes(bytes);
    } catch (...) {
    }
}

void Form1::takeReceivedBytes(const QByteArray& bytes) {
    // Any valid frame shows the meter is alive, whatever its code; a whole frame is acted
    // on at the next tick, while the bytes of an unfinished one wait without waking it.
    const bool newFrames = frameReceiver.takeBytes(bytes) > 0;
    if (newFrames)
        state.unansweredLinkChecks = 0;
    state.frameReady = frameReceiver.hasFrame();
    if (newFrames)
        scheduleNextTick();
}
