#pragma once

#include "io/result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <functional>

class QSocketNotifier;
class QTimer;

// A live reading as the meter sends it: the raw value (10000 shows "OL") and the flags
// byte (bits 0-1 decimals, 0x08 negative, 0x10 amperes, 0x20 milliamperes, 0x40 DC).
struct SimReading {
    int value = 0;
    int flags = 0;
};

// A stored record: its number (records are numbered from 1), raw value and flags byte.
struct SimRecord {
    int recordNo = 0;
    int value = 0;
    int flags = 0;
};

// A request as received, stamped when its last byte was read (MeterSim::clockNs()).
struct SimRequest {
    QByteArray frame;
    qint64 timestampNs = 0;
};

// A reply frame, stamped when its last byte was written (MeterSim::clockNs()).
struct SimReply {
    QByteArray frame;
    qint64 timestampNs = 0;
};

// A meter that speaks the meter's protocol on a pseudo-terminal.
//
// start() creates the pseudo-terminal; a client (the program, a test) opens
// devicePath() as it would open a serial port. Every frame is 0xAA, code, length L,
// L + 1 payload bytes, 0x0D. The meter reads 8-byte requests and answers:
//   - a probe or link check (code 0xF0) with its tag:  AA F0 05 tag 00 00 00 00 00 0D
//   - a reading request (0xF3) with the reading:        AA F3 05 vh vl flags 00 00 00 0D
//   - a record request (0xF1) with one frame a record,  AA F1 05 vh vl flags nh nl 00 0D
//     then the end marker                               AA F1 05 00 00 ef 00 00 00 0D
// Bytes that do not make a request (no 0xAA, no 0x0D at index 7) are skipped; requests
// with other codes are logged and left unanswered.
//
// A pseudo-terminal has no baud rate, so the meter paces what it writes itself: a byte is
// written once its 10 bit times at 19200 baud have passed (1920 bytes a second; the last
// byte of a 10-byte frame leaves 5.2 ms after the frame starts). Timers have millisecond
// resolution, so bytes go out one to four at a time, never ahead of the line.
//
// The meter keeps its own descriptor of the device side open for its whole life: the
// client may close and reopen the port between requests without the meter ever seeing a
// hang-up. On Linux it also watches who has the device open, and behaves like a real
// port at the last close: bytes sent while no client has the port open are lost, unread
// bytes are forgotten, and an exclusive lock (TIOCEXCL) the client left behind is lifted.
//
// Everything runs in the caller's thread on its Qt event loop; there are no threads.
// Times are nanoseconds on clockNs(), the monotonic clock.
class MeterSim : public QObject {
    Q_OBJECT

public:
    static constexpr int kBaudRate = 19200;
    static constexpr int kBitsPerByte = 10; // start bit, 8 data bits, stop bit
    static constexpr qint64 kByteTimeNs = 1'000'000'000LL * kBitsPerByte / kBaudRate;
    static constexpr int kDefaultTag = 0x5A;
    static constexpr int kOverload = 10000; // the reading value the meter shows as "OL"

    explicit MeterSim(QObject* parent = nullptr);
    ~MeterSim() override;

    // Nanoseconds on the monotonic clock: std::chrono::steady_clock, which on Linux reads
    // CLOCK_MONOTONIC, the clock of QElapsedTimer and QDeadlineTimer. A time taken in the
    // same process with steady_clock::now(), QDeadlineTimer::current().deadlineNSecs()
    // or QElapsedTimer::msecsSinceReference() (milliseconds) compares directly with the
    // meter's stamps.
    static qint64 clockNs();

    // Creates the pseudo-terminal and starts answering. Fails when it is already running
    // or the system has no pseudo-terminals, saying why. After vanish(), start() brings the
    // meter back on a new device (whose path may differ).
    Result<> start();
    bool isRunning() const;
    // The device a client opens, such as /dev/pts/5; after vanish() the path it had.
    QString devicePath() const;
    // When start() last succeeded, on clockNs().
    qint64 startedNs() const { return startedNs_; }

    // --- What the meter answers ---
    void setTag(int tag);
    int tag() const { return tag_; }
    // A fixed reading; replaces any reading source.
    void setReading(int value, int flags);
    // Readings answered in turn, one per reading request, starting again after the last.
    void setReadings(const QList<SimReading>& readings);
    // A source asked once per reading request, for a reading that moves.
    using ReadingSource = std::function<SimReading()>;
    void setReadingSource(ReadingSource source);
    // Records are sent in list order. Values and numbers go out as 16 bits, high byte
    // first; the meter itself stores values 0..32767.
    void setRecords(const QList<SimRecord>& records);
    QList<SimRecord> records() const { return records_; }
    // The flags byte of the end marker; the program takes any byte with (flags & 0x37)
    // == 0 as the end. 0x00 by default.
    void setEndMarkerFlags(int flags);

    // --- How it sends ---
    // Paces everything written at 19200 baud (on by default). Off, each piece is written
    // in one go, for tests that want bursts.
    void setLineRatePacing(bool on);
    bool lineRatePacing() const { return pacing_; }
    // Idle time between stored-record frames; 0 streams them back to back.
    void setRecordGapMs(int ms);
    // Idle time between a request and the start of its reply.
    void setReplyDelayMs(int ms);
    // Writes every reply frame in two pieces: its first firstBytes bytes, then, after
    // gapMs, the rest. 0 (or a whole frame) writes frames whole.
    void setReplySplit(int firstBytes, int gapMs = 10);
    // Bytes written before every reply frame (including each record frame).
    void setJunkBeforeReplies(const QByteArray& junk);
    // Reads and logs requests but never answers.
    void setSilent(bool silent);
    bool isSilent() const { return silent_; }
    // Bytes sent while no client has the device open are lost, and bytes the last client
    // left unread are forgotten when it closes, as on a real port (on by default; Linux
    // only). Off, the pseudo-terminal keeps them for the next client.
    void setDropWhileClosed(bool on);

    // Queues bytes to send after anything already queued; paced as lineRatePacing() or as
    // asked.
    void sendRaw(const QByteArray& bytes);
    void sendRaw(const QByteArray& bytes, bool paced);
    // Bytes queued and not yet written.
    qint64 pendingBytes() const;

    // Closes both sides of the pseudo-terminal: the device node disappears and a client
    // that still has it open reads end-of-file (a hang-up) and fails to write. Queued
    // output is dropped.
    void vanish();
    bool isVanished() const { return vanished_; }

    // --- What happened ---
    // Every request and reply is kept for tests to read. A meter that runs for hours (the
    // demonstration meter) keeps none: its history would grow without end.
    void setKeepHistory(bool keep);
    bool keepsHistory() const { return keepHistory_; }
    QList<SimRequest> requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    QList<SimReply> replies() const { return replies_; }
    void clearReplies() { replies_.clear(); }
    // Bytes read that made no request.
    qint64 discardedBytes() const { return discardedBytes_; }
    // How often the meter woke up to read requests; a meter that spins on a hung-up
    // descriptor would count thousands a second.
    qint64 readWakeups() const { return readWakeups_; }
    // How many clients have the device open, or -1 where that is not known.
    int openCount() const;

Q_SIGNALS:
    // A request has been read (before it is answered). A slot may take the frame alone.
    void requestReceived(const QByteArray& frame, qint64 timestampNs);
    // The last byte of a reply frame has been written (or, with no client, has left).
    void replySent(const QByteArray& frame, qint64 timestampNs);

private:
    // A piece of output. It starts at readyNs at the earliest, after the line has been
    // idle gapNs (measured from the last byte actually written).
    struct Chunk {
        QByteArray bytes;
        qint64 readyNs = 0;
        qint64 gapNs = 0;
        bool paced = true;
        QByteArray completesFrame; // set on the piece that ends a reply frame
    };

    void readRequests();
    void takeRequest(const QByteArray& frame, qint64 timestampNs);
    void queueReply(const QByteArray& frame, qint64 readyNs, qint64 gapNs);
    void pump();
    void scheduleAt(qint64 dueNs);
    bool clientHasPort();
    void readOpenEvents();
    void closeAll();

    int masterFd_ = -1;
    int deviceFd_ = -1;
    int watchFd_ = -1; // inotify descriptor watching the device node, Linux only
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* watchNotifier_ = nullptr;
    QTimer* writeTimer_ = nullptr;
    QString devicePath_;
    qint64 startedNs_ = 0;
    bool vanished_ = false;

    int tag_ = kDefaultTag;
    SimReading reading_;
    ReadingSource readingSource_;
    QList<SimRecord> records_;
    int endMarkerFlags_ = 0;

    bool pacing_ = true;
    qint64 recordGapNs_ = 0;
    qint64 replyDelayNs_ = 0;
    int splitFirst_ = 0;
    qint64 splitGapNs_ = 0;
    QByteArray junk_;
    bool silent_ = false;
    bool dropWhileClosed_ = true;
    int openers_ = 0;
    bool openersKnown_ = false;

    QByteArray input_;
    std::deque<Chunk> queue_;
    int headOffset_ = 0;
    bool headStarted_ = false;
    qint64 lineFreeNs_ = 0;  // when the line finishes the last byte given to it
    qint64 lastWriteNs_ = 0; // when the last byte was actually written

    bool keepHistory_ = true;
    QList<SimRequest> requests_;
    QList<SimReply> replies_;
    qint64 discardedBytes_ = 0;
    qint64 readWakeups_ = 0;
};
