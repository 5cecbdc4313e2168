#pragma once

#include "common/frames.h"
#include "common/scripted_transport.h"
#include "common/test_clock.h"
#include "meter/timing.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// A scripted meter and user for sessions on a test clock: the link talks through a scripted
// transport, the meter's answers are handed to it at scripted times, and the clock of the
// test alone decides when things happen. Times are milliseconds since the link started.

// Silence: the meter answers nothing it is asked from this time to the next.
inline constexpr int kSilentFromMs = 60000;
inline constexpr int kSilentUntilMs = 74000;

// What the session does at a time: the meter's bytes arriving, or a click.
struct Step {
    QByteArray bytes;
    const char* click = nullptr;
};

// The scripted meter and user. The meter answers what it is asked 10 or 20 ms later;
// replies come whole, in two pieces 10 ms apart, or as a stream of records two every 10 ms.
class Script {
public:
    // The clicks of the long session: the views in turn and a download of records.
    static std::vector<std::pair<int, const char*>> longSessionClicks() {
        return {{15000, "Curve"},
                {27000, "Current"},
                {30000, "History"},
                {40000, "Curve"},
                {90000, "Current"}};
    }

    explicit Script(const std::vector<std::pair<int, const char*>>& clicks = longSessionClicks()) {
        for (const auto& [ms, click] : clicks)
            at(ms, click);
    }

    // The steps due at this time, in order; removes them.
    std::vector<Step> takeAt(int ms) {
        std::vector<Step> steps;
        const auto [first, last] = steps_.equal_range(ms);
        for (auto it = first; it != last; ++it)
            steps.push_back(it->second);
        steps_.erase(first, last);
        return steps;
    }

    // The earliest time with steps, or nothing.
    std::optional<int> nextMs() const {
        return steps_.empty() ? std::nullopt : std::optional(steps_.begin()->first);
    }

    // The requests the meter received at this time, 8 bytes each, as hex text; their
    // answers are scheduled.
    QString requestsSent(int ms, const QList<ScriptedTransport::Write>& writes) {
        QStringList names;
        for (const ScriptedTransport::Write& write : writes) {
            for (qsizetype at = 0; at + 8 <= write.bytes.size(); at += 8) {
                const QByteArray request = write.bytes.mid(at, 8);
                names.append(QString::fromLatin1(request.toHex(' ')));
                requestSent(ms, request);
            }
        }
        return names.join(QLatin1String(", "));
    }

private:
    static constexpr int kReadingFlags[] = {0x22, 0x61, 0x18};
    static constexpr int kSlotMs = int(kSlot.count());

    void at(int ms, const char* click) { steps_.insert({ms, Step{{}, click}}); }
    void send(int ms, const QByteArray& bytes) { steps_.insert({ms, Step{bytes, nullptr}}); }

    // The meter received a request at this time.
    void requestSent(int ms, const QByteArray& request) {
        if (ms >= kSilentFromMs && ms < kSilentUntilMs)
            return;
        switch (quint8(request[1])) {
        case 0xF0: // probe or link check
            send(ms + kSlotMs, linkAnswer(0x5A));
            break;
        case 0xF3: { // reading, in two pieces
            const int n = readings_++;
            const QByteArray reading = readingFrame(1000 + n % 9000, kReadingFlags[n % 3]);
            send(ms + kSlotMs, reading.left(4));
            send(ms + 2 * kSlotMs, reading.mid(4));
            break;
        }
        case 0xF1: // the stored records: a gap in the stream, a record without a slot,
                   // one split across a slot, then the end marker
            streamRecords(ms + kSlotMs);
            break;
        }
    }

    void streamRecords(int ms) {
        QByteArray pair;
        for (int n = 1; n <= 60; ++n) {
            const int recordNo = n == 17 ? 201 : n;
            pair += recordFrame(recordNo, n * 37, n % 2 ? 0x22 : 0x51);
            if (n % 2 == 0) {
                if (n == 40) {
                    send(ms, pair.left(15)); // a frame cut across two slots
                    pair = pair.mid(15);
                    ms += kSlotMs;
                }
                send(ms, pair);
                ms += kSlotMs;
                pair.clear();
            }
            if (n == 30)
                ms += 80 * kSlotMs;
        }
        send(ms, endOfRecords());
    }

    std::multimap<int, Step> steps_;
    int readings_ = 0;
};

// Runs the link on the test clock up to lastMs: the clock wakes the link at its deadlines,
// one at a time, and the script's steps come between them, half a slot after their time.
// observe(ms) follows every wake, with the time of the wake; stepsAt(ms) takes the steps of
// a time.
template <typename Observe, typename StepsAt>
void runOnTestClock(TestClock& clock, Script& script, int lastMs, Observe observe,
                    StepsAt stepsAt) {
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    const qint64 startNs = clock.nowNs();
    const qint64 halfSlotNs = nanoseconds(kSlot).count() / 2;
    const auto stepNs = [&](int ms) {
        return startNs + nanoseconds(milliseconds(ms)).count() + halfSlotNs;
    };
    clock.afterWake = [&] {
        observe(int(std::chrono::duration_cast<milliseconds>(nanoseconds(clock.nowNs() - startNs))
                        .count()));
    };
    const qint64 endNs = stepNs(lastMs);
    for (;;) {
        const std::optional<int> next = script.nextMs();
        const qint64 step = next ? stepNs(*next) : std::numeric_limits<qint64>::max();
        const qint64 wake = clock.armedNs().value_or(std::numeric_limits<qint64>::max());
        if (std::min(step, wake) > endNs)
            break;
        // A wake due at the same moment as a step comes first.
        clock.advanceTo(std::min(step, wake));
        if (step < wake)
            stepsAt(*next);
    }
    clock.afterWake = nullptr;
}
