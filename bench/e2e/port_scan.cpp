// The longest tick while the link looks for a meter on ten ports that open but never
// answer, with the window shown on it. Every 20th tick probes one port; one probe slot in eleven
// rescans all ten ports (opens and closes each), so a probe cycle is 220 ticks. With --system-ports
// the port map also takes the system's list afresh at every rescan, as it does on a plain start;
// the ten meters still fill ports 1..10.

#include "support.h"

#include "app/meter_session.h"
#include "meter/meter_link.h"
#include "meter/port_map.h"
#include "meter_sim.h"
#include "ui/main_window.h"

#include <QTimer>

#include <memory>
#include <vector>

namespace {

constexpr qint64 kGoalNs = 15'000'000;
constexpr int kPorts = 10;
constexpr int kCycleTicks = 220;

} // namespace

int runPortScan(const Options& options) {
    const std::optional<int> cycles = options.integer(QStringLiteral("--cycles"), 3);
    if (!cycles || *cycles < 2) {
        say(QStringLiteral("scan: --cycles takes a number of at least 2"));
        return 2;
    }
    const bool systemPorts = options.has(QStringLiteral("--system-ports"));
    say(QStringLiteral("== Ticks while probing %1 silent ports (%2 probe cycles of %3 ticks)%4 ==")
            .arg(kPorts)
            .arg(*cycles)
            .arg(kCycleTicks)
            .arg(systemPorts ? QStringLiteral(", system's list taken at every rescan")
                             : QString()));

    std::vector<std::unique_ptr<MeterSim>> meters;
    QStringList devices;
    for (int i = 0; i < kPorts; ++i) {
        auto meter = std::make_unique<MeterSim>();
        meter->setSilent(true);
        QString error;
        if (!meter->start(&error)) {
            say(QStringLiteral("scan: cannot start simulated meter %1: %2").arg(i + 1).arg(error));
            return 3;
        }
        devices.append(meter->devicePath());
        meters.push_back(std::move(meter));
    }

    const std::unique_ptr<MeterSession> session = MeterSession::withPorts(devices, systemPorts);
    MeterLink& link = session->link();
    MainWindow window(link, session->records(), session->log());
    TickHooks hooks(link);
    qint64 t0 = nowNs();
    window.load();
    const qint64 loadNs = nowNs() - t0;
    t0 = nowNs();
    link.scanPorts(); // the scan at start-up
    const qint64 firstScanNs = nowNs() - t0;
    window.show();

    Durations all, rescans, probes, idle, intervals;
    int cursorBefore = 0;
    qint64 startNs = 0;
    qint64 lastStartNs = 0;
    EventLoopRun run;
    const int tickCount = *cycles * kCycleTicks + 40;
    hooks.before = [&] {
        startNs = nowNs();
        if (lastStartNs != 0)
            intervals.add(startNs - lastStartNs);
        lastStartNs = startNs;
        cursorBefore = link.state().portCursor;
    };
    hooks.after = [&] {
        const qint64 length = nowNs() - startNs;
        all.add(length);
        if (link.state().probeTick != 0)
            idle.add(length);
        else if (cursorBefore == kPorts && link.state().portCursor == 0)
            rescans.add(length);
        else
            probes.add(length);
        if (link.lastTick() >= tickCount)
            run.quit();
    };
    link.start();
    const bool done = run.exec(tickCount * 30 + 5000);
    const qint64 ticksPassed = link.lastTick();
    tickTimer(link)->stop();
    hooks.before = nullptr;
    hooks.after = nullptr;

    // The rescan alone, outside the timer.
    Durations scanAlone;
    for (int i = 0; i < 20; ++i) {
        t0 = nowNs();
        link.scanPorts();
        scanAlone.add(nowNs() - t0);
    }
    int usable = 0;
    for (int i = 1; i <= kPorts; ++i)
        usable += link.state().portList[std::size_t(i)] != 0;

    say(QStringLiteral("ticks run                %1 of %2 that passed (%3 rescans, %4 probes, "
                       "%5 others); the rest only counted")
            .arg(all.size())
            .arg(ticksPassed)
            .arg(rescans.size())
            .arg(probes.size())
            .arg(idle.size()));
    say(QStringLiteral("tick           median %1 ms   p95 %2 ms   longest %3 ms")
            .arg(ms(all.median()), ms(all.quantile(0.95)), ms(all.max())));
    say(QStringLiteral("rescan tick    median %1 ms   longest %2 ms")
            .arg(ms(rescans.median()), ms(rescans.max())));
    say(QStringLiteral("probe tick     median %1 ms   longest %2 ms")
            .arg(ms(probes.median()), ms(probes.max())));
    say(QStringLiteral("other tick     median %1 ms   longest %2 ms")
            .arg(ms(idle.median()), ms(idle.max())));
    say(QStringLiteral("wake interval  median %1 ms   mean %2 ms   longest %3 ms")
            .arg(ms(intervals.median()), ms(intervals.mean()), ms(intervals.max())));
    say(QStringLiteral("window load()            %1 ms").arg(ms(loadNs)));
    say(QStringLiteral("scanPorts() at start-up  %1 ms").arg(ms(firstScanNs)));
    say(QStringLiteral("scanPorts() alone (20x)  median %1 ms   longest %2 ms   %3 ports usable")
            .arg(ms(scanAlone.median()), ms(scanAlone.max()))
            .arg(usable));
    say(QStringLiteral("goal longest tick <= 15 ms   %1").arg(goal(all.max(), kGoalNs)));
    if (!done || int(rescans.size()) < *cycles || usable != kPorts)
        return 3;
    return all.max() <= kGoalNs ? 0 : 1;
}
