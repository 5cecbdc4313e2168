#include "app/timing.h"
#include "link/device_frame.h"
#include "ui/form1.h"

#include <QLabel>

namespace {

// A whole frame of one stored record, not the end marker.
bool isStoredRecord(const ReplyFrame* frame) {
    return frame != nullptr &&
           interpretReply(std::span(frame->bytes).first(std::size_t(frame->size))).kind ==
               ReplyKind::Record;
}

} // namespace

void Form1::ServiceProtocol() {
    // Request slot: at most one request per four calls, a link check before a reading.
    ++state.protoTick;
    if (state.protoTick >= kRequestSlotTicks) {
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
    ReplyKind acted = ActOnOldestReply();
    // The meter streams its stored records back to back, faster than the ticks come: the
    // records right behind a record are acted on in this same call, in order, up to the
    // first reply of another kind.
    while (acted == ReplyKind::Record && isStoredRecord(frameReceiver.oldestFrame()))
        acted = ActOnOldestReply();
}

ReplyKind Form1::ActOnOldestReply() {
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
        return reply.kind;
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
    return reply.kind;
}
