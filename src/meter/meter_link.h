#pragma once

#include "meter/device_frame.h"
#include "meter/frame_receiver.h"
#include "meter/link_state.h"
#include "meter/tick_schedule.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class PortMap;
class QTimer;
class SerialLine;

// The link to the meter: it owns the serial line, finds the meter among the ports that
// `ports` numbers, checks that it still answers, paces the requests on the tick schedule
// and acts on every reply. It needs no display.
//
// Everything happens in ticks of kTickMs. Each tick runs, in order: the period step (every
// 51st tick: a reading and a link check are asked for unless polling is held, and a hold
// that has lasted long enough lapses), a probe slot (every 20th tick while the link is
// down) and a request slot (every 4th tick: a waiting link check, else a waiting reading
// request), or else the oldest reply that came in. The timer wakes only for ticks that
// have work and counts the others (see tick_schedule.h).
//
// The port is closed and reopened before every request: a device that has gone fails the
// reopen, which is how a pulled cable or a vanished adapter is noticed. A meter that stops
// answering is noticed by its unanswered link checks.
class MeterLink : public QObject {
    Q_OBJECT

public:
    // The ports must outlive the link.
    explicit MeterLink(PortMap* ports, QObject* parent = nullptr);
    ~MeterLink() override;

    // Starts the ticks on the timer: its first timeout is tick 1.
    void start();

    const LinkState& state() const { return state_; }
    bool isLinkUp() const { return state_.linkUp; }
    // Whether the port of the meter (or of the port probed last) is open.
    bool isPortOpen() const;
    // The received frames waiting to be acted on.
    const FrameReceiver& receiver() const { return receiver_; }
    // Bytes written to the meter since the link was made.
    qint64 bytesSent() const;

    // One tick, as the timer runs it. Tests call it one tick at a time, with the timer off.
    void runTick();

    // The tick driver. runDueTick() is the timer's handler: it counts the ticks that had no
    // work and runs the one that has, at most one per call. scheduleNextTick() re-arms the
    // timer after something outside a tick made work (a reply frame arrived); it does
    // nothing while the ticks are not running. startTicks() starts them with this moment
    // as tick 0. The clock is the monotonic clock in nanoseconds; tests set their own
    // before starting.
    void runDueTick();
    void scheduleNextTick();
    void startTicks();
    void setTickClock(std::function<qint64()> nowNs);
    qint64 lastTick() const { return lastTick_; }
    qint64 nextTickDueNs() const { return timeline_.dueNs(nextWorkTick_); }
    bool isTicking() const;

    // The steps of a tick, each on its own for tests: a probe slot (false when opening the
    // probed port failed, which ends the tick), a request slot or reply, and the requests.
    bool probeNextPort();
    void serviceProtocol();
    void sendLinkCheck();
    void sendReadingRequest();
    void sendRecordRequest();

    // Puts the link into a state, for tests that start from one.
    void setStateForTest(const LinkState& state) { state_ = state; }

public Q_SLOTS:
    // Lists the ports that open, closing the meter's port first.
    void scanPorts();
    // Asks the meter for its stored records and holds polling while they come.
    void downloadRecords();
    // Holds the periodic requests for a while (a view was chosen).
    void holdPolling();
    // Bytes from the meter, as the port handed them over.
    void takeReceivedBytes(const QByteArray& bytes);

Q_SIGNALS:
    // The meter answered and the link came up on the device, or the link was declared down.
    void linkChanged(bool up, const QString& device);
    // A live reading, decoded.
    void readingReceived(const Reading& reading);
    // Every 51st tick: the link lamp blinks.
    void periodElapsed();
    // A record download was asked for: the records of the last one no longer count.
    void downloadStarted();
    // A stored record arrived; recordsRead counts them since the download was asked for.
    void recordReceived(const StoredRecord& record, int recordsRead);
    // The meter sent the end of its stored records.
    void recordsDownloaded();
    // The stored records stopped coming before their end: the hold on polling lapsed.
    void recordDownloadStopped(int recordsRead);
    // A port exists but this user may not open it.
    void portRefused(const QString& device);

private:
    void periodStep();
    bool setUpPort(int port);
    bool reopenPort();
    void sendRequest(const QByteArray& frame);
    void takeLinkDown();
    std::optional<ReplyKind> actOnOldestReply();
    bool actOnRecordReply(const Reply& reply);
    void armTimerFor(qint64 tick);
    void countTicksUpTo(qint64 tick);

    PortMap* ports_;
    SerialLine* line_;
    QTimer* timer_;
    FrameReceiver receiver_;
    LinkState state_;
    int linkPort_ = 0; // the port number of the last probe, which requests reopen

    std::function<qint64()> tickClock_;
    TickTimeline timeline_;
    bool ticksStarted_ = false;
    bool inTick_ = false;
    qint64 lastTick_ = 0;     // the latest tick run or counted
    qint64 nextWorkTick_ = 0; // the tick the timer is armed for
};
