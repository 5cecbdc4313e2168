#include "meter_sim.h"

#include <memory>

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#if __has_include(<pty.h>)
#include <pty.h>
#elif __has_include(<util.h>)
#include <util.h>
#elif __has_include(<libutil.h>)
#include <libutil.h>
#endif
#endif
#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#endif

namespace {

// The frame's bytes are written out here on purpose rather than taken from the program's
// own protocol code (src/meter/device_frame.h): the simulated meter is a second, separate
// reading of the protocol, so a slip on either side shows up as a meter that does not
// answer rather than as two halves that agree on the same mistake.
constexpr quint8 kFrameStart = 0xAA;
constexpr quint8 kFrameEnd = 0x0D;
constexpr int kRequestSize = 8;
constexpr quint8 kCodeLink = 0xF0;
constexpr quint8 kCodeRecord = 0xF1;
constexpr quint8 kCodeReading = 0xF3;

constexpr qint64 kNsPerMs = 1'000'000;
// Timers wake with millisecond resolution and a little late, so each wake-up writes the
// bytes whose time has come, up to this much of the past: a wake-up that comes later than
// that never sends faster than the line rate for more than four bytes.
constexpr qint64 kCatchUpNs = 2 * kNsPerMs;
// How soon to try again when the pseudo-terminal has no room for more output.
constexpr int kRetryMs = 10;

// A reply: 0xAA, code, length 5, six payload bytes, 0x0D.
QByteArray replyFrame(quint8 code, const std::array<int, 6>& payload) {
    QByteArray frame;
    frame.reserve(10);
    frame.append(char(kFrameStart));
    frame.append(char(code));
    frame.append(char(payload.size() - 1));
    for (int byte : payload)
        frame.append(char(byte & 0xFF));
    frame.append(char(kFrameEnd));
    return frame;
}

int highByte(int word) { return (word >> 8) & 0xFF; }
int lowByte(int word) { return word & 0xFF; }

QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

} // namespace

MeterSim::MeterSim(QObject* parent) : QObject(parent), writeTimer_(new QTimer(this)) {
    writeTimer_->setSingleShot(true);
    writeTimer_->setTimerType(Qt::PreciseTimer);
    connect(writeTimer_, &QTimer::timeout, this, &MeterSim::pump);
}

MeterSim::~MeterSim() { closeAll(); }

qint64 MeterSim::clockNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

Result<> MeterSim::start() {
    if (isRunning())
        return Failure{
            QStringLiteral("The simulated meter is already running on %1").arg(devicePath_)};
#ifdef Q_OS_UNIX
    int master = -1;
    int device = -1;
    if (::openpty(&master, &device, nullptr, nullptr, nullptr) != 0)
        return Failure{systemError("Cannot create a pseudo-terminal")};

    // The device side carries raw bytes: no echo, no line editing, no CR/LF translation
    // (0x0D ends every frame). The client applies its own settings when it opens, and a
    // serial-port class restores these at close.
    termios settings{};
    ::tcgetattr(device, &settings);
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B19200);
    ::cfsetospeed(&settings, B19200);
    ::tcsetattr(device, TCSANOW, &settings);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Child processes must not inherit the meter: a child holding the master would keep
    // the device alive after vanish().
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(device, F_SETFD, FD_CLOEXEC);

    const char* name = ::ttyname(device);
    if (!name) {
        const QString message = systemError("Cannot name the pseudo-terminal");
        ::close(master);
        ::close(device);
        return Failure{message};
    }
    devicePath_ = QString::fromLocal8Bit(name);
    masterFd_ = master;
    deviceFd_ = device;
    vanished_ = false;
    input_.clear();
    lineFreeNs_ = 0;
    lastWriteNs_ = 0;
    startedNs_ = clockNs();

    readNotifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &MeterSim::readRequests);

    openers_ = 0;
    openersKnown_ = false;
#ifdef Q_OS_LINUX
    // Opens and closes of the device node are reported by inotify; counting them tells
    // when the last client lets go of the port.
    watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd_ >= 0 && ::inotify_add_watch(watchFd_, name, IN_OPEN | IN_CLOSE) >= 0) {
        openersKnown_ = true;
        watchNotifier_ = new QSocketNotifier(watchFd_, QSocketNotifier::Read, this);
        connect(watchNotifier_, &QSocketNotifier::activated, this, &MeterSim::readOpenEvents);
    } else if (watchFd_ >= 0) {
        ::close(watchFd_);
        watchFd_ = -1;
    }
#endif
    return {};
#else
    return Failure{QStringLiteral("The simulated meter needs pseudo-terminals, which only Unix "
                                  "systems provide")};
#endif
}

bool MeterSim::isRunning() const { return masterFd_ >= 0; }

QString MeterSim::devicePath() const { return devicePath_; }

void MeterSim::setTag(int tag) { tag_ = tag & 0xFF; }

void MeterSim::setReading(int value, int flags) {
    reading_ = {value, flags};
    readingSource_ = nullptr;
}

void MeterSim::setReadings(const QList<SimReading>& readings) {
    if (readings.isEmpty())
        return;
    auto next = std::make_shared<qsizetype>(0);
    setReadingSource([readings, next] { return readings[(*next)++ % readings.size()]; });
}

void MeterSim::setReadingSource(ReadingSource source) { readingSource_ = std::move(source); }

void MeterSim::setRecords(const QList<SimRecord>& records) { records_ = records; }

void MeterSim::setEndMarkerFlags(int flags) { endMarkerFlags_ = flags & 0xFF; }

void MeterSim::setLineRatePacing(bool on) { pacing_ = on; }

void MeterSim::setRecordGapMs(int ms) { recordGapNs_ = std::max(ms, 0) * kNsPerMs; }

void MeterSim::setReplyDelayMs(int ms) { replyDelayNs_ = std::max(ms, 0) * kNsPerMs; }

void MeterSim::setReplySplit(int firstBytes, int gapMs) {
    splitFirst_ = std::max(firstBytes, 0);
    splitGapNs_ = std::max(gapMs, 0) * kNsPerMs;
}

void MeterSim::setJunkBeforeReplies(const QByteArray& junk) { junk_ = junk; }

void MeterSim::setKeepHistory(bool keep) {
    keepHistory_ = keep;
    if (!keep) {
        requests_.clear();
        replies_.clear();
    }
}

void MeterSim::setSilent(bool silent) { silent_ = silent; }

void MeterSim::setDropWhileClosed(bool on) { dropWhileClosed_ = on; }

void MeterSim::sendRaw(const QByteArray& bytes) { sendRaw(bytes, pacing_); }

void MeterSim::sendRaw(const QByteArray& bytes, bool paced) {
    if (!isRunning() || bytes.isEmpty())
        return;
    queue_.push_back({bytes, clockNs(), 0, paced, {}});
    pump();
}

qint64 MeterSim::pendingBytes() const {
    qint64 pending = -headOffset_;
    for (const Chunk& chunk : queue_)
        pending += chunk.bytes.size();
    return std::max<qint64>(pending, 0);
}

void MeterSim::vanish() {
    if (!isRunning())
        return;
    closeAll();
    vanished_ = true;
}

int MeterSim::openCount() const { return openersKnown_ ? openers_ : -1; }

void MeterSim::readRequests() {
#ifdef Q_OS_UNIX
    ++readWakeups_;
    char buffer[512];
    for (;;) {
        const ssize_t count = ::read(masterFd_, buffer, sizeof buffer);
        if (count > 0) {
            input_.append(buffer, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of file or EIO: no descriptor of the device side is left. That cannot happen
        // while the meter holds its own, but a notifier left on would spin, so stop it.
        readNotifier_->setEnabled(false);
        break;
    }
    const qint64 now = clockNs();

    // A request is 0xAA, six bytes, 0x0D. Anything before a 0xAA is skipped; a 0xAA not
    // followed by a 0x0D seven bytes on is taken for junk, and the search goes on after it.
    while (!input_.isEmpty()) {
        const qsizetype start = input_.indexOf(char(kFrameStart));
        if (start < 0) {
            discardedBytes_ += input_.size();
            input_.clear();
            break;
        }
        discardedBytes_ += start;
        input_.remove(0, start);
        if (input_.size() < kRequestSize)
            break;
        if (quint8(input_.at(kRequestSize - 1)) != kFrameEnd) {
            ++discardedBytes_;
            input_.remove(0, 1);
            continue;
        }
        const QByteArray frame = input_.left(kRequestSize);
        input_.remove(0, kRequestSize);
        takeRequest(frame, now);
        if (!isRunning())
            return;
    }
#endif
}

void MeterSim::takeRequest(const QByteArray& frame, qint64 timestampNs) {
    if (keepHistory_)
        requests_.append({frame, timestampNs});
    Q_EMIT requestReceived(frame, timestampNs);
    if (silent_ || !isRunning())
        return;

    const qint64 readyNs = timestampNs + replyDelayNs_;
    switch (quint8(frame.at(1))) {
    case kCodeLink:
        queueReply(replyFrame(kCodeLink, {tag_, 0, 0, 0, 0, 0}), readyNs, 0);
        break;
    case kCodeReading: {
        const SimReading reading = readingSource_ ? readingSource_() : reading_;
        queueReply(replyFrame(kCodeReading, {highByte(reading.value), lowByte(reading.value),
                                             reading.flags, 0, 0, 0}),
                   readyNs, 0);
        break;
    }
    case kCodeRecord: {
        // The whole store goes out in one stream, then the end marker; the gap (if any)
        // separates every frame of the stream from the one before.
        qint64 gapNs = 0;
        for (const SimRecord& record : std::as_const(records_)) {
            queueReply(replyFrame(kCodeRecord,
                                  {highByte(record.value), lowByte(record.value), record.flags,
                                   highByte(record.recordNo), lowByte(record.recordNo), 0}),
                       readyNs, gapNs);
            gapNs = recordGapNs_;
        }
        queueReply(replyFrame(kCodeRecord, {0, 0, endMarkerFlags_, 0, 0, 0}), readyNs, gapNs);
        break;
    }
    default:
        break;
    }
    pump();
}

void MeterSim::queueReply(const QByteArray& frame, qint64 readyNs, qint64 gapNs) {
    if (!junk_.isEmpty()) {
        queue_.push_back({junk_, readyNs, gapNs, pacing_, {}});
        gapNs = 0;
    }
    if (splitFirst_ > 0 && splitFirst_ < frame.size()) {
        queue_.push_back({frame.left(splitFirst_), readyNs, gapNs, pacing_, {}});
        queue_.push_back({frame.mid(splitFirst_), readyNs, splitGapNs_, pacing_, frame});
    } else {
        queue_.push_back({frame, readyNs, gapNs, pacing_, frame});
    }
}

// Writes what is due of the queued output. A paced piece goes out byte by byte: byte k
// is written once its ten bit times have passed on the line, so that the client receives
// it no sooner than it would over a real cable.
void MeterSim::pump() {
#ifdef Q_OS_UNIX
    writeTimer_->stop();
    while (isRunning() && !queue_.empty()) {
        Chunk& chunk = queue_.front();
        const qint64 now = clockNs();
        if (!headStarted_) {
            qint64 start = std::max(chunk.readyNs, lineFreeNs_);
            if (chunk.gapNs > 0)
                start = std::max(start, std::max(lineFreeNs_, lastWriteNs_) + chunk.gapNs);
            lineFreeNs_ = start;
            headStarted_ = true;
        }

        const int left = int(chunk.bytes.size()) - headOffset_;
        int count = left;
        if (chunk.paced) {
            lineFreeNs_ = std::max(lineFreeNs_, now - kCatchUpNs);
            const qint64 firstDueNs = lineFreeNs_ + kByteTimeNs;
            if (firstDueNs > now) {
                scheduleAt(firstDueNs);
                return;
            }
            count = int(std::min<qint64>(left, (now - lineFreeNs_) / kByteTimeNs));
        } else if (lineFreeNs_ > now) {
            scheduleAt(lineFreeNs_);
            return;
        }

        ssize_t written = count;
        if (clientHasPort()) {
            written = ::write(masterFd_, chunk.bytes.constData() + headOffset_, size_t(count));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    qWarning("MeterSim: write to %s failed: %s", qPrintable(devicePath_),
                             strerror(errno));
                // No room in the pseudo-terminal (no client reads): try again shortly.
                writeTimer_->start(kRetryMs);
                return;
            }
        }
        const qint64 writtenNs = clockNs();
        lastWriteNs_ = writtenNs;
        lineFreeNs_ = chunk.paced ? lineFreeNs_ + written * kByteTimeNs : writtenNs;
        headOffset_ += int(written);
        if (headOffset_ < chunk.bytes.size()) {
            if (written < count) {
                writeTimer_->start(kRetryMs);
                return;
            }
            continue;
        }

        const QByteArray frame = chunk.completesFrame;
        queue_.pop_front();
        headOffset_ = 0;
        headStarted_ = false;
        if (!frame.isEmpty()) {
            if (keepHistory_)
                replies_.append({frame, writtenNs});
            Q_EMIT replySent(frame, writtenNs);
        }
    }
#endif
}

void MeterSim::scheduleAt(qint64 dueNs) {
    // Round up: a timer that fires early only comes back to schedule itself again.
    const qint64 waitNs = std::max<qint64>(dueNs - clockNs(), 0);
    writeTimer_->start(int((waitNs + kNsPerMs - 1) / kNsPerMs));
}

bool MeterSim::clientHasPort() {
    if (!dropWhileClosed_ || !openersKnown_)
        return true;
    // Opens and closes are queued by the time they return; reading them now, rather than
    // when the notifier next fires, keeps the count right for a request that follows an
    // open at once.
    readOpenEvents();
    return openers_ > 0;
}

void MeterSim::readOpenEvents() {
#ifdef Q_OS_LINUX
    if (watchFd_ < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(watchFd_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost, so the count is no longer known: stop dropping output.
                openersKnown_ = false;
            } else if (event->mask & IN_OPEN) {
                ++openers_;
            } else if (event->mask & IN_CLOSE) {
                openers_ = std::max(openers_ - 1, 0);
                if (openers_ == 0) {
                    // The last client let go. A real port forgets its exclusive lock and
                    // its unread input here; the pseudo-terminal, held open by the meter,
                    // would keep both for the next client.
                    ::ioctl(deviceFd_, TIOCNXCL);
                    if (dropWhileClosed_)
                        ::tcflush(deviceFd_, TCIFLUSH);
                }
            }
        }
    }
#endif
}

void MeterSim::closeAll() {
    writeTimer_->stop();
    delete readNotifier_;
    readNotifier_ = nullptr;
    delete watchNotifier_;
    watchNotifier_ = nullptr;
    queue_.clear();
    headOffset_ = 0;
    headStarted_ = false;
    input_.clear();
#ifdef Q_OS_UNIX
    for (int* fd : {&watchFd_, &masterFd_, &deviceFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
#endif
    openersKnown_ = false;
    openers_ = 0;
}
