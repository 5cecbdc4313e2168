// Reading latency: from the last byte of a reading reply leaving the simulated meter to
// the reading shown on the display, with the window on its real timer.
//
// Each reading the meter sends is one more than the one before, so the display changes
// with every reading. The display is read back right after every tick; a reading that
// shows up anywhere else (while the link takes in received bytes) counts as shown outside
// a tick, which must never happen: frames are acted on in the tick.
//
// With --mqtt URL the run also publishes every reading to that broker, as `galvora --mqtt`
// does; a broker that accepts no connection shows whether its retries ever hold a tick.

#include "support.h"

#include "app/meter_session.h"
#include "meter/meter_link.h"
#include "meter/serial_line.h"
#include "meter_sim.h"
#include "publish/broker_settings.h"
#include "publish/mqtt_publisher.h"
#include "ui/main_window.h"

#include <QTimer>

#include <map>
#include <memory>

namespace {

constexpr qint64 kGoalP95Ns = 15'000'000;
// With a broker: no tick at all may take longer.
constexpr qint64 kGoalTickNs = 15'000'000;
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
    QString error;
    if (!meter.start(&error)) {
        say(QStringLiteral("latency: cannot start the simulated meter: %1").arg(error));
        return 3;
    }

    const std::unique_ptr<MeterSession> session =
        MeterSession::withPorts({meter.devicePath()}, false);
    MeterLink& link = session->link();
    MainWindow window(link, session->records(), session->log());
    TickHooks hooks(link);
    if (broker)
        session->startPublishing(*broker);
    window.load();
    link.scanPorts();
    window.show();
    link.start();
    const auto linked = [&] { return link.isLinkUp(); };
    if (!runTicksUntil(link, linked, 10000)) {
        say(QStringLiteral("latency: the link did not come up"));
        return 3;
    }

    std::map<int, Sent> inFlight; // by reading value
    QObject::connect(&meter, &MeterSim::replySent, &window,
                     [&](const QByteArray& frame, qint64 timestampNs) {
                         if (frame.size() < 5 || quint8(frame[1]) != 0xF3)
                             return;
                         const int value = quint8(frame[3]) << 8 | quint8(frame[4]);
                         inFlight[value] = {timestampNs, 0, link.receiver().receivedFrames()};
                     });

    const SegmentDisplay& display = window.display();
    std::optional<int> lastShown = shownNumber(display);
    int shownOutsideTick = 0;
    // Connected after the link's own receive handler: runs once it has taken the bytes.
    QObject::connect(link.findChild<SerialLine*>(), &SerialLine::bytesReceived, &window, [&] {
        const qint64 now = nowNs();
        for (auto& [value, sent] : inFlight) {
            if (sent.receivedNs == 0 && link.receiver().receivedFrames() > sent.framesBefore)
                sent.receivedNs = now;
        }
        if (shownNumber(display) != lastShown)
            ++shownOutsideTick;
    });

    Durations latency, receive, tickWait, tickWork, writingTicks, otherTicks;
    int unmatched = 0;
    qint64 tickStartNs = 0;
    EventLoopRun run;
    qint64 outputBefore = 0;
    hooks.before = [&] {
        outputBefore = link.bytesSent();
        tickStartNs = nowNs();
    };
    hooks.after = [&] {
        const qint64 now = nowNs();
        // Ticks that write (a probe, or a request on a reopened port) apart from the rest.
        (link.bytesSent() > outputBefore ? writingTicks : otherTicks).add(now - tickStartNs);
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
        tickWait.add(tickStartNs - sent->second.sentNs);
        tickWork.add(now - tickStartNs);
        if (sent->second.receivedNs != 0)
            receive.add(sent->second.receivedNs - sent->second.sentNs);
        inFlight.erase(sent);
        if (int(latency.size()) == *readings)
            run.quit();
    };
    // A reading comes every 51 ticks, 0.51 s; allow half as much again.
    const bool done = run.exec(*readings * 770 + 5000);
    tickTimer(link)->stop();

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
    say(QStringLiteral("  sent -> tick starts      p50 %1 ms   p95 %2 ms")
            .arg(ms(tickWait.median()), ms(tickWait.quantile(0.95))));
    say(QStringLiteral("  tick start -> shown      p50 %1 ms   p95 %2 ms   max %3 ms")
            .arg(ms(tickWork.median()), ms(tickWork.quantile(0.95)), ms(tickWork.max())));
    say(QStringLiteral("ticks that write (%1)    median %2 ms   max %3 ms")
            .arg(writingTicks.size())
            .arg(ms(writingTicks.median()), ms(writingTicks.max())));
    say(QStringLiteral("other ticks (%1)        median %2 ms   max %3 ms")
            .arg(otherTicks.size())
            .arg(ms(otherTicks.median()), ms(otherTicks.max())));
    say(QStringLiteral("shown outside a tick     %1").arg(shownOutsideTick));
    say(QStringLiteral("display changes not matching a reply  %1").arg(unmatched));
    const QString verdict = goal(latency.quantile(0.95), kGoalP95Ns);
    say(QStringLiteral("goal p95 <= 15 ms        %1").arg(verdict));
    bool met = latency.quantile(0.95) <= kGoalP95Ns;
    if (broker) {
        const MqttPublisher* publisher = session->publisher();
        say(QStringLiteral("broker                   %1; %2 readings published, %3 queued")
                .arg(publisher->isConnected() ? QStringLiteral("connected")
                                              : QStringLiteral("never reached"))
                .arg(publisher->readingsPublished())
                .arg(publisher->readingsQueued()));
        const qint64 longest = std::max(writingTicks.max(), otherTicks.max());
        say(QStringLiteral("goal every tick <= 15 ms %1").arg(goal(longest, kGoalTickNs)));
        met = met && longest <= kGoalTickNs;
    }
    if (!done || shownOutsideTick > 0 || unmatched > 0)
        return 3;
    return met ? 0 : 1;
}
