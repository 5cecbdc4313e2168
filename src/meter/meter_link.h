#pragma once

#include "meter/device_frame.h"
#include "meter/frame_receiver.h"
#include "meter/link_clock.h"
#include "meter/link_schedule.h"
#include "meter/meter_transport.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class PortMap;

// The link to the meter: it finds the meter among the ports that `ports` numbers, checks
// that it still answers, paces the requests and acts on every reply. It needs no display.
//
// The link keeps the next deadline of each of its duties (see LinkSchedule) and has the
// clock wake it only for the earliest. A wake runs one slot, in order: the period (every
// 510 ms: the periodic requests are raised unless polling is held, and a hold that has
// lasted long enough lapses), a probe while the meter is not found (every 200 ms), and then
// either a waiting request in a request slot (every 40 ms: a link check before a reading
// request) or the oldest reply that came in. Bytes are taken in as the transport hands them
// over, between wakes; a whole reply makes the next slot due. No wake ever runs the event
// loop itself, so clicks and the port's events are handled between wakes, as they come.
//
// The port is closed and reopened before every request: a device that has gone fails the
// reopen, which is how a pulled cable or a vanished adapter is noticed. A meter that stops
// answering is noticed by its unanswered link checks.
class MeterLink : public QObject {
    Q_OBJECT

public:
    // The ports must outlive the link.
    MeterLink(PortMap* ports, std::unique_ptr<MeterTransport> transport,
              std::unique_ptr<LinkClock> clock, QObject* parent = nullptr);
    ~MeterLink() override;

    // Starts the schedule: this moment is its start, and the first probe is due one probe
    // spacing later.
    void start();

public Q_SLOTS:
    // Lists the ports that open, closing the meter's port first.
    void scanPorts();
    // Asks the meter for its stored records and holds polling while they come.
    void downloadRecords();
    // Holds the periodic requests for a while (a view was chosen).
    void holdPolling();

Q_SIGNALS:
    // The meter answered and the link came up on the device, or the link was declared down.
    void linkChanged(bool up, const QString& device);
    // A live reading, decoded.
    void readingReceived(const Reading& reading);
    // Every period: the link lamp blinks.
    void periodElapsed();
    // A record download was asked for: the records of the last one no longer count.
    void downloadStarted();
    // A stored record arrived; recordsRead counts them since the download was asked for.
    void recordReceived(const StoredRecord& record, int recordsRead);
    // A stored record arrived that cannot be taken: its number lies beyond the meter's
    // store, it cannot be read, or too many came before it. It is dropped.
    void recordDropped();
    // The meter sent the end of its stored records.
    void recordsDownloaded();
    // The stored records stopped coming before their end: the hold on polling lapsed.
    void recordDownloadStopped(int recordsRead);
    // A port exists but this user may not open it.
    void portRefused(const QString& device);

private:
    void wake();
    void runSlot(qint64 slot);
    void periodStep(qint64 slot);
    bool probeNextPort(qint64 slot);
    void serviceSlot(qint64 slot);
    void takeReceivedBytes(const QByteArray& bytes);
    void armNextWake();

    bool setUpPort(int port);
    bool reopenPort();
    void sendLinkCheck();
    void sendRequest(const QByteArray& frame);
    void takeLinkDown();
    std::optional<ReplyKind> actOnOldestReply();
    bool actOnRecordReply(const Reply& reply);

    PortMap* ports_;
    std::unique_ptr<MeterTransport> transport_;
    std::unique_ptr<LinkClock> clock_;
    FrameReceiver receiver_;
    LinkSchedule schedule_;
    bool started_ = false;
    qint64 slot_ = 0;   // the slot that runs, or ran last
    qint64 wakeAt_ = 0; // the slot the clock is armed for

    bool linkUp_ = false;
    int deviceTag_ = 0; // byte 3 of the meter's latest link answer, echoed by link checks
    // Link checks sent since the last valid frame came in: a fourth is not sent, the link
    // is declared down instead, so that a meter that falls silent is noticed.
    int unansweredLinkChecks_ = 0;

    // The port numbers (1..10) that opened in the last scan, from element 1 upward, zeros
    // after them; element 0 is always 0. The probe slots read elements 1..10, then 0.
    std::array<int, 11> portList_{};
    int portCursor_ = 1; // the element of portList_ the next probe slot reads, 0..10
    int linkPort_ = 0;   // the port number of the last probe, which requests reopen

    bool wantLinkCheck_ = false;
    bool wantReading_ = false;
    // Periodic requests are held after a view button and while records arrive; the hold
    // lapses in the third period after it was last renewed.
    bool pollHold_ = false;

    // A record download was asked for and its end has not come yet; the records counted.
    bool downloadOpen_ = false;
    int recordsRead_ = 0;
};
