#pragma once

#include "common/frames.h"
#include "meter/meter_link.h"
#include "meter/timing.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <map>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <unistd.h>
#include <utility>
#include <vector>

// A scripted meter and user for sessions driven tick by tick on a test clock: the window's
// port is the slave side of a pseudo-terminal that nothing is ever written back through,
// the test reads what the window wrote from the master side, and the meter's answers are
// handed to the window at scripted ticks, so the clock of the test alone decides when
// things happen.

// Silence: the meter answers nothing from this tick to the next.
inline constexpr int kSilentFrom = 6000;
inline constexpr int kSilentUntil = 7400;

// A device that opens like a serial port and swallows what is written to it.
class SinkDevice {
public:
    SinkDevice() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            return;
        path_ = QString::fromLocal8Bit(name);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~SinkDevice() {
        // The test's own descriptor of the slave side keeps the device from hanging up while
        // the window closes and reopens its port.
        for (int fd : {slave_, master_}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    SinkDevice(const SinkDevice&) = delete;
    SinkDevice& operator=(const SinkDevice&) = delete;

    QString path() const { return path_; }

    // What the window wrote since the last call, given how many bytes it has written in all.
    QByteArray takeWritten(qint64 writtenInAll) {
        const QByteArray bytes = take(writtenInAll - taken_);
        EXPECT_EQ(bytes.size(), writtenInAll - taken_) << "bytes written that never arrived";
        taken_ = writtenInAll;
        return bytes;
    }

    // The next `count` bytes the window wrote. The system hands them to the master side a
    // moment after the write, so this waits for them, within a time limit.
    QByteArray take(qint64 count) {
        QByteArray bytes;
        while (bytes.size() < count) {
            pollfd readable{master_, POLLIN, 0};
            if (::poll(&readable, 1, 5000) <= 0)
                break;
            char buffer[256];
            const ssize_t n =
                ::read(master_, buffer, std::min<qint64>(sizeof buffer, count - bytes.size()));
            if (n < 0 && errno != EAGAIN && errno != EIO)
                break;
            if (n > 0)
                bytes.append(buffer, n);
        }
        return bytes;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
    qint64 taken_ = 0;
};

// What the session does after a tick: the meter's bytes arriving, or a click.
struct Step {
    QByteArray bytes;
    const char* click = nullptr;
};

// The scripted meter and user. The meter answers what it is asked a tick or two later;
// replies come whole, in two pieces across a tick, or as a stream of records two a tick.
class Script {
public:
    // The clicks of the long session: the views in turn and a download of records.
    static std::vector<std::pair<int, const char*>> longSessionClicks() {
        return {{1500, "Curve"},
                {2700, "Current"},
                {3000, "History"},
                {4000, "Curve"},
                {9000, "Current"}};
    }

    explicit Script(const std::vector<std::pair<int, const char*>>& clicks = longSessionClicks()) {
        for (const auto& [tick, click] : clicks)
            at(tick, click);
    }

    // The steps due after this tick, in order; removes them.
    std::vector<Step> takeAfter(int tick) {
        std::vector<Step> steps;
        const auto [first, last] = steps_.equal_range(tick);
        for (auto it = first; it != last; ++it)
            steps.push_back(it->second);
        steps_.erase(first, last);
        return steps;
    }

    // The earliest tick with steps, or nothing.
    std::optional<int> nextTick() const {
        return steps_.empty() ? std::nullopt : std::optional(steps_.begin()->first);
    }

    // The requests the meter received after this tick, 8 bytes each, as hex text; their
    // answers are scheduled.
    QString requestsSent(int tick, const QByteArray& bytes) {
        QStringList names;
        for (qsizetype at = 0; at + 8 <= bytes.size(); at += 8) {
            const QByteArray request = bytes.mid(at, 8);
            names.append(QString::fromLatin1(request.toHex(' ')));
            requestSent(tick, request);
        }
        return names.join(QLatin1String(", "));
    }

    // The meter received a request after this tick.
    void requestSent(int tick, const QByteArray& request) {
        if (tick >= kSilentFrom && tick < kSilentUntil)
            return;
        switch (quint8(request[1])) {
        case 0xF0: // probe or link check
            send(tick + 1, linkAnswer(0x5A));
            break;
        case 0xF3: { // reading, in two pieces
            const int n = readings_++;
            const QByteArray reading = readingFrame(1000 + n % 9000, kReadingFlags[n % 3]);
            send(tick + 1, reading.left(4));
            send(tick + 2, reading.mid(4));
            break;
        }
        case 0xF1: // the stored records: a gap in the stream, a record without a slot,
                   // one split across a tick, then the end marker
            streamRecords(tick + 1);
            break;
        }
    }

private:
    static constexpr int kReadingFlags[] = {0x22, 0x61, 0x18};

    void at(int tick, const char* click) { steps_.insert({tick, Step{{}, click}}); }
    void send(int tick, const QByteArray& bytes) { steps_.insert({tick, Step{bytes, nullptr}}); }

    void streamRecords(int tick) {
        QByteArray pair;
        for (int n = 1; n <= 60; ++n) {
            const int recordNo = n == 17 ? 201 : n;
            pair += recordFrame(recordNo, n * 37, n % 2 ? 0x22 : 0x51);
            if (n % 2 == 0) {
                if (n == 40) {
                    send(tick, pair.left(15)); // a frame cut across two ticks
                    pair = pair.mid(15);
                    ++tick;
                }
                send(tick++, pair);
                pair.clear();
            }
            if (n == 30)
                tick += 80;
        }
        send(tick, endOfRecords());
    }

    std::multimap<int, Step> steps_;
    int readings_ = 0;
};

// Runs the link on the test clock up to lastTick as its timer does: only the ticks that have
// work, each when it is due, and the script's steps between ticks, half an interval after the
// tick they follow. observe(tick) follows every tick run, stepsAfter(tick) takes a tick's
// steps.
template <typename Observe, typename StepsAfter>
void runOnTestClock(MeterLink& link, const Script& script, qint64& clockNs, int lastTick,
                    Observe observe, StepsAfter stepsAfter) {
    link.startTicks();
    const qint64 startNs = clockNs;
    const auto due = [&](qint64 tick) { return startNs + tick * kTickNs; };
    for (;;) {
        const qint64 wakeNs = link.nextTickDueNs();
        const std::optional<int> stepTick = script.nextTick();
        const qint64 stepNs =
            stepTick ? due(*stepTick) + kTickNs / 2 : std::numeric_limits<qint64>::max();
        if (std::min(wakeNs, stepNs) > due(lastTick) + kTickNs / 2)
            break;
        if (stepNs < wakeNs) {
            clockNs = stepNs;
            stepsAfter(*stepTick);
        } else {
            clockNs = wakeNs;
            link.runDueTick();
            observe(int(link.lastTick()));
        }
    }
}
