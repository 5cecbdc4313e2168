// Reading latency: from the last byte of a reading reply leaving the simulated meter to
// the reading shown on the display, with the window on its real timer.
//
// Each reading the meter sends is one more than the one before, so the display changes
// with every reading. The display is read back right after every wake of the link; a
// reading that shows up anywhere else (while the link takes in received bytes) counts as
// shown outside a wake, which must never happen: replies are acted on in the slot after
// they arrive.
//
// With --mqtt URL the run also publishes every reading to that broker, as `galvora --mqtt`
// does; a broker that accepts no connection shows whether its retries ever hold a wake.

#include "support.h"

#include "meter/meter_link.h"
#include "meter/serial_line.h"
#include "meter_sim.h"
#include "plugin/publish/mqtt_reading_publisher.h"
#include "publish/broker_settings.h"
#include "run/meter_session.h"
#include "ui/main_window.h"

#include <map>
#include <memory>

namespace {

constexpr qint64 kGoalP95Ns = 15'000'000;
// With a broker: no wake at all may take longer.
constexpr qint64 kGoalWakeNs = 15'000'000;
constexpr int kFirstValue = 1000; // four digits on the display, whatever the count
constexpr int kLastValue = 9999;
constexpr int kFlags = 0x22; // mA AC, two decimals

struct Sent {
    qint64 sentNs = 0;
    qint64 receivedNs = 0; // the link took its bytes in
    qint64 framesBefore = 0;
};

} // namespace

int runReadingLatency(const Options& options) {
    const std::optional<int> readings = options.integer(QStringLiteral("--readings"), 200);
    if (!readings || *readings < 1) {
        say(QStringLiteral("latency: --readings takes a positive number"));
        return 2;
    }
    std::optional<BrokerSettings> broker;
    if (const qsizetype at = options.arguments.indexOf(QStringLiteral("--mqtt")); at >= 0) {
        const Result<BrokerUrl> url = parseBrokerUrl(options.arguments.value(at + 1));
        if (!url.ok()) {
            say(QStringLiteral("latency: --mqtt: %1").arg(url.error()));
            return 2;
        }
        broker.emplace();
        broker->broker = *url;
        broker->meterId = QStringLiteral("latency-bench");
        say(QStringLiteral("publishing to %1:%2").arg(url->host).arg(url->port));
    }
    say(QStringLiteral("== Reading latency: reply sent -> reading shown (%1 readings) ==")
            .arg(*readings));

    MeterSim meter;
    int next = kFirstValue;
    meter.setReadingSource([&next] {
        const SimReading reading{next, kFlags};
        next = next == kLastValue ? kFirstValue : next + 1;
        return reading;
    });
    if (const Result<> started = meter.start(); !started.ok()) {
        say(QStringLiteral("latency: cannot start the simulated meter: %1").arg(started.error()));
        return 3;
    }

    BenchSession bench({meter.devicePath()}, false);
    MeterSession* session = bench.session.get();
    MeterLink& link = bench.link();
    MainWindow window(link, session->records(), session->log());
    HookedClock& hooks = *bench.clock;
    MqttReadingPublisher* publisher = nullptr;
    if (broker) {
        auto made =
            std::make_unique<MqttReadingPublisher>(*broker, QStringLiteral(GALVORA_VERSION));
        publisher = made.get();
        session->startPublishing(std::move(made));
    }
    window.load();
    link.scanPorts();
    window.show();
    link.start();
    const auto linked = [&] { return bench.linkUp; };
    if (!runWakesUntil(hooks, linked, 10000)) {
        say(QStringLiteral("latency: the link did not come up"));
        return 3;
    }

    std::map<int, Sent> inFlight; // by reading value
    QObject::connect(&meter, &MeterSim::replySent, &window,
                     [&](const QByteArray& frame, qint64 timestampNs) {
                         if (frame.size() < 5 || quint8(frame[1]) != 0xF3)
                             return;
                         const int value = quint8(frame[3]) << 8 | quint8(frame[4]);
                         inFlight[value] = {timestampNs, 0, bench.received.receivedFrames()};
                     });

    const SegmentDisplay& display = window.display();
    std::optional<int> lastShown = shownNumber(display);
    int shownOutsideWake = 0;
    // Connected after the link's own receive handler: runs once it has taken the bytes.
    QObject::connect(bench.line, &SerialLine::bytesReceived, &window, [&] {
        const qint64 now = nowNs();
        for (auto& [value, sent] : inFlight) {
            if (sent.receivedNs == 0 && bench.received.receivedFrames() > sent.framesBefore)
                sent.receivedNs = now;
        }
        if (shownNumber(display) != lastShown)
            ++shownOutsideWake;
    });

    Durations latency, receive, wakeWait, wakeWork, writingWakes, otherWakes;
    int unmatched = 0;
    qint64 wakeStartNs = 0;
    EventLoopRun run;
    qint64 outputBefore = 0;
    hooks.before = [&] {
        outputBefore = bench.line->bytesSent();
        wakeStartNs = nowNs();
    };
    hooks.after = [&] {
        const qint64 now = nowNs();
        // Wakes that write (a probe, or a request on a reopened port) apart from the rest.
        (bench.line->bytesSent() > outputBefore ? writingWakes : otherWakes).add(now - wakeStartNs);
        const std::optional<int> shown = shownNumber(display);
        if (shown == lastShown)
            return;
        lastShown = shown;
        const auto sent = shown ? inFlight.find(*shown) : inFlight.end();
        if (sent == inFlight.end()) {
            ++unmatched;
            return;
        }
        latency.add(now - sent->second.sentNs);
        wakeWait.add(wakeStartNs - sent->second.sentNs);
        wakeWork.add(now - wakeStartNs);
        if (sent->second.receivedNs != 0)
            receive.add(sent->second.receivedNs - sent->second.sentNs);
        inFlight.erase(sent);
        if (int(latency.size()) == *readings)
            run.quit();
    };
    // A reading comes every period, 0.51 s; allow half as much again.
    const bool done = run.exec(*readings * 770 + 5000);
    hooks.before = nullptr;
    hooks.after = nullptr;

    say(QStringLiteral("readings shown           %1 of %2").arg(latency.size()).arg(*readings));
    if (latency.empty()) {
        say(QStringLiteral("latency: no reading was shown"));
        return 3;
    }
    say(QStringLiteral("latency        p50 %1 ms   p95 %2 ms   min %3 ms   max %4 ms")
            .arg(ms(latency.median()), ms(latency.quantile(0.95)), ms(latency.min()),
                 ms(latency.max())));
    say(QStringLiteral("  sent -> bytes taken in   p50 %1 ms   p95 %2 ms")
            .arg(ms(receive.median()), ms(receive.quantile(0.95))));
    say(QStringLiteral("  sent -> wake starts      p50 %1 ms   p95 %2 ms")
            .arg(ms(wakeWait.median()), ms(wakeWait.quantile(0.95))));
    say(QStringLiteral("  wake start -> shown      p50 %1 ms   p95 %2 ms   max %3 ms")
            .arg(ms(wakeWork.median()), ms(wakeWork.quantile(0.95)), ms(wakeWork.max())));
    say(QStringLiteral("wakes that write (%1)    median %2 ms   max %3 ms")
            .arg(writingWakes.size())
            .arg(ms(writingWakes.median()), ms(writingWakes.max())));
    say(QStringLiteral("other wakes (%1)        median %2 ms   max %3 ms")
            .arg(otherWakes.size())
            .arg(ms(otherWakes.median()), ms(otherWakes.max())));
    say(QStringLiteral("shown outside a wake     %1").arg(shownOutsideWake));
    say(QStringLiteral("display changes not matching a reply  %1").arg(unmatched));
    const QString verdict = goal(latency.quantile(0.95), kGoalP95Ns);
    say(QStringLiteral("goal p95 <= 15 ms        %1").arg(verdict));
    bool met = latency.quantile(0.95) <= kGoalP95Ns;
    if (publisher) {
        say(QStringLiteral("broker                   %1; %2 readings published, %3 queued")
                .arg(publisher->isConnected() ? QStringLiteral("connected")
                                              : QStringLiteral("never reached"))
                .arg(publisher->readingsPublished())
                .arg(publisher->readingsQueued()));
        const qint64 longest = std::max(writingWakes.max(), otherWakes.max());
        say(QStringLiteral("goal every wake <= 15 ms %1").arg(goal(longest, kGoalWakeNs)));
        met = met && longest <= kGoalWakeNs;
    }
    if (!done || shownOutsideWake > 0 || unmatched > 0)
        return 3;
    return met ? 0 : 1;
}
