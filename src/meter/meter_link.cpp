#include "meter/meter_link.h"

#include "meter/port_map.h"
#include "meter/timing.h"

#include <QLoggingCategory>

// Every reply the link takes, as it acts on it, for a look at the traffic:
// QT_LOGGING_RULES="galvora.link.debug=true".
Q_LOGGING_CATEGORY(linkLog, "galvora.link", QtInfoMsg)

namespace {

constexpr int kMaxUnansweredLinkChecks = 3;
constexpr int kMostRecordsCounted = 32767; // a record past this count is not taken
// Reading and record requests carry this index.
constexpr int kRequestIndex = 0;

constexpr qint64 kSlotNs = std::chrono::nanoseconds(kSlot).count();

// A whole frame of one stored record, not the end marker.
bool isStoredRecord(const ReplyFrame* frame) {
    return frame != nullptr &&
           interpretReply(std::span(frame->bytes).first(std::size_t(frame->size))).kind ==
               ReplyKind::Record;
}

} // namespace

MeterLink::MeterLink(PortMap* ports, std::unique_ptr<MeterTransport> transport,
                     std::unique_ptr<LinkClock> clock, QObject* parent)
    : QObject(parent), ports_(ports), transport_(std::move(transport)), clock_(std::move(clock)) {
    // The schedule starts now, and start() moves it to the moment the link starts.
    slot_ = clock_->nowNs();
    schedule_ = LinkSchedule(slot_);
    connect(transport_.get(), &MeterTransport::bytesReceived, this, &MeterLink::takeReceivedBytes);
    // Bytes of a frame cut short by a close can never be completed.
    connect(transport_.get(), &MeterTransport::closed, this,
            [this] { receiver_.dropPendingBytes(); });
    clock_->setWakeHandler([this] { wake(); });
}

MeterLink::~MeterLink() {
    clock_->setWakeHandler({});
    disconnect(transport_.get(), nullptr, this, nullptr);
}

void MeterLink::start() {
    // The schedule made with the link moves to this moment, with anything asked of it since.
    const qint64 now = clock_->nowNs();
    schedule_.shift(now - slot_);
    slot_ = now;
    started_ = true;
    armNextWake();
}

void MeterLink::wake() {
    const qint64 slot = wakeAt_;
    runSlot(slot);
    // After a stall, or a slot whose work outlasted a slot, the schedule starts afresh from
    // now, so that the work that was due follows at the normal spacing rather than in a
    // burst. Slots that passed meanwhile are not made up.
    const qint64 lateNs = clock_->nowNs() - slot;
    if (lateNs >= kSlotNs) {
        schedule_.shift(lateNs);
        slot_ += lateNs;
    }
    armNextWake();
}

void MeterLink::armNextWake() {
    wakeAt_ =
        schedule_.nextWake(slot_, {!linkUp_, wantLinkCheck_ || wantReading_, receiver_.hasFrame()});
    clock_->wakeAt(wakeAt_);
}

void MeterLink::runSlot(qint64 slot) {
    slot_ = slot;
    if (slot >= schedule_.periodDue())
        periodStep(slot);
    // A probe whose port does not open ends the slot.
    if (!linkUp_ && slot >= schedule_.probeDue() && !probeNextPort(slot))
        return;
    serviceSlot(slot);
}

void MeterLink::periodStep(qint64 slot) {
    schedule_.periodRan();
    Q_EMIT periodElapsed();
    // The hold is read before this period can release it, so requests resume one period
    // after the release.
    if (!pollHold_) {
        wantReading_ = true;
        wantLinkCheck_ = true;
    }
    if (schedule_.holdLapsesAt(slot)) {
        pollHold_ = false;
        // Records stopped coming before their end marker.
        if (downloadOpen_) {
            downloadOpen_ = false;
            Q_EMIT recordDownloadStopped(recordsRead_);
        }
    }
}

bool MeterLink::probeNextPort(qint64 slot) {
    schedule_.probeRan(slot);
    // The slots read list positions 1..10, then 0, then 1 again; the rescan runs in the
    // slot that reads position 10, after the read.
    const int port = portList_[std::size_t(portCursor_)];
    if (++portCursor_ > PortMap::kPortCount) {
        portCursor_ = 0;
        scanPorts();
    }
    if (port == 0)
        return true;
    // An open that fails here ends the slot: no probe, and the cursor has moved on.
    return setUpPort(port) && transport_->send(toBytes(probeRequest(port)));
}

bool MeterLink::setUpPort(int port) {
    transport_->close();
    // Frames from the port probed before must not bring the link up on this one.
    receiver_.clearFrames();
    linkPort_ = port;
    const QString device = ports_->device(port);
    return !device.isEmpty() && transport_->open(device) == MeterTransport::OpenResult::Opened;
}

void MeterLink::scanPorts() {
    transport_->close();
    ports_->refresh();

    // A port is usable when it opens, whatever is connected to it. A port that fails to
    // open, held by another program or missing, is simply left out.
    std::array<int, 11> list{};
    std::size_t listed = 1;
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        const QString device = ports_->device(n);
        if (device.isEmpty())
            continue;
        const MeterTransport::OpenResult result = transport_->open(device);
        transport_->close();
        if (result == MeterTransport::OpenResult::Opened)
            list[listed++] = n;
        else if (result == MeterTransport::OpenResult::NoPermission)
            Q_EMIT portRefused(device);
    }
    portList_ = list;
}

void MeterLink::serviceSlot(qint64 slot) {
    // A request slot with a request waiting sends that one request, a link check before a
    // reading, and does nothing else.
    if (schedule_.isRequestSlot(slot)) {
        if (wantLinkCheck_) {
            sendLinkCheck();
            wantLinkCheck_ = false;
            return;
        }
        if (wantReading_) {
            sendRequest(toBytes(readingRequest(kRequestIndex)));
            wantReading_ = false;
            return;
        }
    }

    // Otherwise the oldest received reply is acted on, once, whatever happens after.
    if (!receiver_.hasFrame())
        return;
    std::optional<ReplyKind> acted = actOnOldestReply();
    // The meter streams its stored records back to back, faster than the slots come: the
    // records right behind a record are acted on in this same slot, in order, up to the
    // first reply of another kind or a record that cannot be taken.
    while (acted == ReplyKind::Record && isStoredRecord(receiver_.oldestFrame()))
        acted = actOnOldestReply();
}

// Takes the oldest received reply and acts on it; returns what it was, or nothing when it
// was a record that could not be taken.
std::optional<ReplyKind> MeterLink::actOnOldestReply() {
    const ReplyFrame frame = *receiver_.takeFrame();
    const std::span<const quint8> bytes = std::span(frame.bytes).first(std::size_t(frame.size));
    qCDebug(linkLog, "reply %s",
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))
                .toHex(' ')
                .constData());
    const Reply reply = interpretReply(bytes);
    switch (reply.kind) {
    case ReplyKind::LinkAnswer:
        // The meter answered a probe or a link check.
        deviceTag_ = reply.deviceTag;
        if (!linkUp_) {
            linkUp_ = true;
            Q_EMIT linkChanged(true, ports_->device(linkPort_));
        }
        break;
    case ReplyKind::Reading:
        Q_EMIT readingReceived(Reading::fromMeter(reply.value, reply.flags));
        break;
    case ReplyKind::EndOfRecords:
        pollHold_ = false;
        downloadOpen_ = false;
        Q_EMIT recordsDownloaded();
        break;
    case ReplyKind::Record:
        if (!actOnRecordReply(reply))
            return std::nullopt;
        break;
    case ReplyKind::TooShort:
    case ReplyKind::Other:
        // A reply too short for its fields carries no reading or record.
        break;
    }
    return reply.kind;
}

// A record that does not fit the meter's store, or one past the most that are counted, is
// dropped whole: every check comes before anything of it is taken.
bool MeterLink::actOnRecordReply(const Reply& reply) {
    const std::optional<StoredRecord> record = storedRecord(reply);
    if (!record || recordsRead_ == kMostRecordsCounted) {
        Q_EMIT recordDropped();
        return false;
    }
    schedule_.renewHold();
    ++recordsRead_;
    Q_EMIT recordReceived(*record, recordsRead_);
    return true;
}

void MeterLink::sendLinkCheck() {
    if (!linkUp_)
        return;
    if (unansweredLinkChecks_ < kMaxUnansweredLinkChecks && transport_->isOpen() && reopenPort()) {
        // A check whose write fails still counts as unanswered.
        ++unansweredLinkChecks_;
        transport_->send(toBytes(linkCheckRequest(deviceTag_)));
        return;
    }
    takeLinkDown();
}

// Sends a reading or record request; nothing while the link is down, or when the port is
// closed or will not reopen. A failed write is passed over: the next request follows when
// its turn comes.
void MeterLink::sendRequest(const QByteArray& frame) {
    if (!linkUp_ || !transport_->isOpen() || !reopenPort())
        return;
    transport_->send(frame);
}

// Every request goes out on a freshly reopened port: a port whose device has gone fails
// here, which is how a pulled cable is noticed.
bool MeterLink::reopenPort() {
    transport_->close();
    const QString device = ports_->device(linkPort_);
    return !device.isEmpty() && transport_->open(device) == MeterTransport::OpenResult::Opened;
}

void MeterLink::takeLinkDown() {
    transport_->close();
    linkUp_ = false;
    portCursor_ = 0;
    unansweredLinkChecks_ = 0;
    receiver_.clearFrames();
    schedule_.probingResumes(slot_);
    Q_EMIT linkChanged(false, QString());
    scanPorts();
}

void MeterLink::downloadRecords() {
    // A link check or reading request still pending from the last period would reopen the
    // port in the middle of the record stream and lose the records waiting in the buffers.
    wantLinkCheck_ = false;
    wantReading_ = false;
    Q_EMIT downloadStarted();
    sendRequest(toBytes(recordRequest(kRequestIndex)));
    // No periodic requests while records arrive; each record renews the hold and the end
    // of the stream releases it.
    pollHold_ = true;
    schedule_.renewHold();
    recordsRead_ = 0;
    downloadOpen_ = true;
}

void MeterLink::holdPolling() { pollHold_ = true; }

void MeterLink::takeReceivedBytes(const QByteArray& bytes) {
    // Any valid frame shows the meter is alive, whatever its code. A whole reply is acted
    // on at the first slot after it arrived, while the bytes of an unfinished one wait
    // without making any slot due.
    if (receiver_.takeBytes(bytes) == 0)
        return;
    unansweredLinkChecks_ = 0;
    if (!started_)
        return;
    const qint64 replySlot = schedule_.slotAfter(clock_->nowNs());
    if (replySlot < wakeAt_) {
        wakeAt_ = replySlot;
        clock_->wakeAt(wakeAt_);
    }
}
