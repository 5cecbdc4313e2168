#include "link/device_frame.h"
#include "ui/form1.h"

#include <QLabel>

namespace {

constexpr qint16 kRequestSlotCalls = 4; // one request slot per four calls

} // namespace

void Form1::ServiceProtocol() {
    // Request slot: at most one request per four calls, a link check before a reading.
    ++state.protoTick;
    if (state.protoTick >= kRequestSlotCalls) {
        state.protoTick = 0;
        if (state.wantLinkCheck) {
            SendLinkCheck();
            state.wantLinkCheck = false;
            return;
        }
        if (state.wantReading) {
            SendReadingRequest();
            state.wantReading = false;
            return;
        }
    }

    // Otherwise act on the oldest received reply, once, whatever happens after.
    state.frameReady = frameReceiver.hasFrame();
    if (!state.frameReady)
        return;
    const ReplyFrame frame = *frameReceiver.takeFrame();
    for (int i = 0; i < frame.size; ++i)
        state.rxFrame[i] = frame.bytes[std::size_t(i)];
    state.frameReady = false;

    const Reply reply = interpretReply(std::span(frame.bytes).first(std::size_t(frame.size)));
    switch (reply.kind) {
    case ReplyKind::LinkAnswer:
        // The meter answered a probe or a link check. The reply is left in the buffer.
        Label3->setText(QStringLiteral("Yes"));
        if (!state.linkUp) {
            state.linkUp = true;
            Q_EMIT linkChanged(true);
        }
        state.deviceTag = qint16(reply.deviceTag);
        return;
    case ReplyKind::Reading:
        state.readingFlags = qint16(reply.flags);
        ShowReading(reply.value);
        Q_EMIT readingShown(reply.value, reply.flags);
        if (state.chartReady)
            AddTrendSample(reply.value);
        break;
    case ReplyKind::Record:
    case ReplyKind::EndOfRecords:
        ServiceRecordReply();
        break;
    case ReplyKind::TooShort:
    case ReplyKind::Other:
        // A reply too short for its fields carries no reading or record; the bytes past
        // its end are left over from older frames and must not be read as its own.
        break;
    }
    for (int i = 0; i <= 4; ++i)
        state.rxFrame[i] = 0;
}
