#include "meter/meter_link.h"

#include "meter/port_map.h"
#include "meter/serial_line.h"
#include "meter/timing.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kHoldPeriods = 2;        // a hold lapses once this many periods have passed
constexpr int kLongestHoldAge = 32767; // the hold's age stops counting here
constexpr int kMaxUnansweredLinkChecks = 3;
constexpr int kMostRecordsCounted = 32767; // a record past this count is not taken
// Reading and record requests carry this index.
constexpr int kRequestIndex = 0;

qint64 monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A whole frame of one stored record, not the end marker.
bool isStoredRecord(const ReplyFrame* frame) {
    return frame != nullptr &&
           interpretReply(std::span(frame->bytes).first(std::size_t(frame->size))).kind ==
               ReplyKind::Record;
}

} // namespace

MeterLink::MeterLink(PortMap* ports, QObject* parent)
    : QObject(parent), ports_(ports), line_(new SerialLine(this)), timer_(new QTimer(this)) {
    connect(line_, &SerialLine::bytesReceived, this, &MeterLink::takeReceivedBytes);
    // Bytes of a frame cut short by a close can never be completed.
    connect(line_, &SerialLine::closed, this, [this] { receiver_.dropPendingBytes(); });

    // Armed afresh for every tick that has work; the first start() fires after one interval.
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setSingleShot(true);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &MeterLink::runDueTick);
}

MeterLink::~MeterLink() = default;

void MeterLink::start() { timer_->start(); }

qint64 MeterLink::bytesSent() const { return line_->bytesSent(); }

bool MeterLink::isTicking() const { return timer_->isActive(); }

bool MeterLink::isPortOpen() const { return line_->isOpen(); }

void MeterLink::runTick() {
    if (++state_.periodTick >= kPeriodTicks)
        periodStep();
    if (!probeNextPort())
        return;
    serviceProtocol();
}

void MeterLink::periodStep() {
    state_.periodTick = 0;
    Q_EMIT periodElapsed();
    // The hold is read before this period can release it, so requests resume one period
    // after the release.
    if (!state_.pollHold) {
        state_.wantReading = true;
        state_.wantLinkCheck = true;
    }
    if (state_.pollHoldAge < kLongestHoldAge)
        ++state_.pollHoldAge;
    if (state_.pollHoldAge > kHoldPeriods) {
        state_.pollHold = false;
        // Records stopped coming before their end marker.
        if (state_.downloadOpen) {
            state_.downloadOpen = false;
            Q_EMIT recordDownloadStopped(state_.recordsRead);
        }
    }
}

bool MeterLink::probeNextPort() {
    if (++state_.probeTick > kProbeTickWrap)
        state_.probeTick = 0;
    if (state_.probeTick < kProbeTicks || state_.linkUp)
        return true;
    state_.probeTick = 0;

    // The slots read list positions 1..10, then 0, then 1 again; the rescan runs in the
    // slot that reads position 10, after the read.
    const int port = state_.portList[std::size_t(state_.portCursor)];
    if (++state_.portCursor > PortMap::kPortCount) {
        state_.portCursor = 0;
        scanPorts();
    }
    if (port == 0)
        return true;

    // An open that fails here ends the tick: no probe, and the cursor has moved on.
    if (!setUpPort(port) || !line_->send(toBytes(probeRequest(port))))
        return false;

    // Let the answer, or a click, be handled before the tick goes on.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return true;
}

bool MeterLink::setUpPort(int port) {
    line_->close();
    // Frames from the port probed before must not bring the link up on this one.
    receiver_.clearFrames();
    linkPort_ = port;
    const QString device = ports_->device(port);
    return !device.isEmpty() && line_->open(device) == SerialLine::OpenResult::Opened;
}

void MeterLink::scanPorts() {
    line_->close();
    ports_->refresh();

    // A port is usable when it opens, whatever is connected to it. A port that fails to
    // open, held by another program or missing, is simply left out.
    std::array<int, 11> list{};
    std::size_t listed = 1;
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        const QString device = ports_->device(n);
        if (device.isEmpty())
            continue;
        const SerialLine::OpenResult result = line_->open(device);
        line_->close();
        if (result == SerialLine::OpenResult::Opened)
            list[listed++] = n;
        else if (result == SerialLine::OpenResult::NoPermission)
            Q_EMIT portRefused(device);
    }
    state_.portList = list;
}

void MeterLink::serviceProtocol() {
    // Request slot: at most one request per four calls, a link check before a reading.
    if (++state_.requestTick >= kRequestSlotTicks) {
        state_.requestTick = 0;
        if (state_.wantLinkCheck) {
            sendLinkCheck();
            state_.wantLinkCheck = false;
            return;
        }
        if (state_.wantReading) {
            sendReadingRequest();
            state_.wantReading = false;
            return;
        }
    }

    // Otherwise act on the oldest received reply, once, whatever happens after.
    if (!receiver_.hasFrame())
        return;
    std::optional<ReplyKind> acted = actOnOldestReply();
    // The meter streams its stored records back to back, faster than the ticks come: the
    // records right behind a record are acted on in this same call, in order, up to the
    // first reply of another kind or a record that cannot be taken.
    while (acted == ReplyKind::Record && isStoredRecord(receiver_.oldestFrame()))
        acted = actOnOldestReply();
}

// Takes the oldest received reply and acts on it; returns what it was, or nothing when it
// was a record that could not be taken.
std::optional<ReplyKind> MeterLink::actOnOldestReply() {
    const ReplyFrame frame = *receiver_.takeFrame();
    const Reply reply = interpretReply(std::span(frame.bytes).first(std::size_t(frame.size)));
    switch (reply.kind) {
    case ReplyKind::LinkAnswer:
        // The meter answered a probe or a link check.
        state_.deviceTag = reply.deviceTag;
        if (!state_.linkUp) {
            state_.linkUp = true;
            Q_EMIT linkChanged(true, ports_->device(linkPort_));
        }
        break;
    case ReplyKind::Reading:
        Q_EMIT readingReceived(Reading::fromMeter(reply.value, reply.flags));
        break;
    case ReplyKind::EndOfRecords:
        state_.pollHold = false;
        state_.downloadOpen = false;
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
    if (!record || state_.recordsRead == kMostRecordsCounted)
        return false;
    state_.pollHoldAge = 0;
    ++state_.recordsRead;
    Q_EMIT recordReceived(*record, state_.recordsRead);
    return true;
}

void MeterLink::sendLinkCheck() {
    if (!state_.linkUp)
        return;
    if (state_.unansweredLinkChecks < kMaxUnansweredLinkChecks && line_->isOpen() && reopenPort()) {
        // A check whose write fails still counts as unanswered.
        ++state_.unansweredLinkChecks;
        line_->send(toBytes(linkCheckRequest(state_.deviceTag)));
        return;
    }
    takeLinkDown();
}

void MeterLink::sendReadingRequest() { sendRequest(toBytes(readingRequest(kRequestIndex))); }

void MeterLink::sendRecordRequest() { sendRequest(toBytes(recordRequest(kRequestIndex))); }

// Sends a reading or record request; nothing while the link is down, or when the port is
// closed or will not reopen. A failed write is passed over: the next request follows when
// its turn comes.
void MeterLink::sendRequest(const QByteArray& frame) {
    if (!state_.linkUp || !line_->isOpen() || !reopenPort())
        return;
    line_->send(frame);
}

// Every request goes out on a freshly reopened port: a port whose device has gone fails
// here, which is how a pulled cable is noticed.
bool MeterLink::reopenPort() {
    line_->close();
    const QString device = ports_->device(linkPort_);
    return !device.isEmpty() && line_->open(device) == SerialLine::OpenResult::Opened;
}

void MeterLink::takeLinkDown() {
    line_->close();
    state_.linkUp = false;
    state_.portCursor = 0;
    state_.unansweredLinkChecks = 0;
    receiver_.clearFrames();
    Q_EMIT linkChanged(false, QString());
    scanPorts();
}

void MeterLink::downloadRecords() {
    // A link check or reading request still pending from the last period would reopen the
    // port in the middle of the record stream and lose the records waiting in the buffers.
    state_.wantLinkCheck = false;
    state_.wantReading = false;
    Q_EMIT downloadStarted();
    sendRecordRequest();
    // No periodic requests while records arrive; each record renews the hold and the end
    // of the stream releases it.
    state_.pollHold = true;
    state_.pollHoldAge = 0;
    state_.recordsRead = 0;
    state_.downloadOpen = true;
}

void MeterLink::holdPolling() { state_.pollHold = true; }

void MeterLink::takeReceivedBytes(const QByteArray& bytes) {
    // Any valid frame shows the meter is alive, whatever its code; a whole frame is acted
    // on at the next tick, while the bytes of an unfinished one wait without waking it.
    if (receiver_.takeBytes(bytes) > 0) {
        state_.unansweredLinkChecks = 0;
        scheduleNextTick();
    }
}

void MeterLink::setTickClock(std::function<qint64()> nowNs) { tickClock_ = std::move(nowNs); }

void MeterLink::startTicks() {
    if (!tickClock_)
        tickClock_ = monotonicNs;
    timeline_.setDue(0, tickClock_());
    ticksStarted_ = true;
    lastTick_ = 0;
    armTimerFor(ticksToNextWork(state_, receiver_.hasFrame()));
}

void MeterLink::runDueTick() {
    // A timeout during the yields of a probe: the tick under way re-arms the timer when it
    // ends, and a tick never runs inside another.
    if (inTick_)
        return;
    if (!ticksStarted_) {
        // The timer was started with its interval: this timeout is tick 1.
        if (!tickClock_)
            tickClock_ = monotonicNs;
        timeline_.setDue(1, tickClock_());
        ticksStarted_ = true;
        lastTick_ = 0;
        nextWorkTick_ = ticksToNextWork(state_, receiver_.hasFrame());
    }
    const qint64 now = tickClock_();
    if (timeline_.latestDue(now) < nextWorkTick_) {
        // Early: count what has passed and wait for the tick with work.
        countTicksUpTo(timeline_.latestDue(now));
        armTimerFor(nextWorkTick_);
        return;
    }

    // Only the tick with work runs, however many have come since; ticks missed while the
    // program could not run are dropped, as a plain timer drops them.
    countTicksUpTo(nextWorkTick_ - 1);
    lastTick_ = nextWorkTick_;
    inTick_ = true;
    runTick();
    inTick_ = false;

    // After a stall, or a tick that outlasted the interval, the schedule starts afresh from
    // now, so that the work that was due follows at the normal spacing instead of in a burst.
    const qint64 end = tickClock_();
    if (timeline_.latestDue(end) > lastTick_)
        timeline_.setDue(lastTick_, end);
    armTimerFor(lastTick_ + ticksToNextWork(state_, receiver_.hasFrame()));
}

void MeterLink::scheduleNextTick() {
    // Not while the ticks are stopped (tests drive them by hand), and not inside a tick,
    // which schedules the next one when it ends.
    if (!ticksStarted_ || inTick_ || !timer_->isActive())
        return;
    // The ticks that have come and gone only counted; the next one with work is reckoned
    // from the latest.
    countTicksUpTo(std::min(timeline_.latestDue(tickClock_()), nextWorkTick_ - 1));
    armTimerFor(lastTick_ + ticksToNextWork(state_, receiver_.hasFrame()));
}

void MeterLink::countTicksUpTo(qint64 tick) {
    if (tick <= lastTick_)
        return;
    countIdleTicks(state_, int(tick - lastTick_));
    lastTick_ = tick;
}

void MeterLink::armTimerFor(qint64 tick) {
    nextWorkTick_ = tick;
    // Whole milliseconds, rounded up: the timer must not fire before the tick is due.
    const qint64 waitNs = std::max<qint64>(0, timeline_.dueNs(tick) - tickClock_());
    timer_->start(int((waitNs + 999'999) / 1'000'000));
}
