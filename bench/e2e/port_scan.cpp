// The longest wake of the link while it looks for a meter on ten ports that open but never
// answer, with the window shown on it. A port is probed every 200 ms; one probe slot in eleven
// rescans all ten ports (opens and closes each), so a probe cycle is 2.2 s. With
// --system-ports the port map also takes the system's list afresh at every rescan, as it does
// on a plain start; the ten meters still fill ports 1..10.

#include "support.h"

#include "meter/meter_link.h"
#include "meter/port_map.h"
#include "meter/timing.h"
#include "meter_sim.h"
#include "run/meter_session.h"
#include "ui/main_window.h"

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kGoalNs = 15'000'000;
constexpr int kPorts = 10;
constexpr qint64 kCycleNs = 11 * std::chrono::nanoseconds(kProbeSpacing).count();

} // namespace

int runPortScan(const Options& options) {
    const std::optional<int> cycles = options.integer(QStringLiteral("--cycles"), 3);
    if (!cycles || *cycles < 2) {
        say(QStringLiteral("scan: --cycles takes a number of at least 2"));
        return 2;
    }
    const bool systemPorts = options.has(QStringLiteral("--system-ports"));
    say(QStringLiteral("== Wakes while probing %1 silent ports (%2 probe cycles of %3 ms)%4 ==")
            .arg(kPorts)
            .arg(*cycles)
            .arg(kCycleNs / 1'000'000)
            .arg(systemPorts ? QStringLiteral(", system's list taken at every rescan")
                             : QString()));

    std::vector<std::unique_ptr<MeterSim>> meters;
    QStringList devices;
    for (int i = 0; i < kPorts; ++i) {
        auto meter = std::make_unique<MeterSim>();
        meter->setSilent(true);
        if (const Result<> started = meter->start(); !started.ok()) {
            say(QStringLiteral("scan: cannot start simulated meter %1: %2")
                    .arg(i + 1)
                    .arg(started.error()));
            return 3;
        }
        devices.append(meter->devicePath());
        meters.push_back(std::move(meter));
    }

    BenchSession bench(devices, systemPorts);
    MeterSession* session = bench.session.get();
    MeterLink& link = bench.link();
    MainWindow window(link, session->records(), session->log());
    HookedClock& hooks = *bench.clock;
    qint64 t0 = nowNs();
    window.load();
    const qint64 loadNs = nowNs() - t0;
    t0 = nowNs();
    link.scanPorts(); // the scan at start-up
    const qint64 firstScanNs = nowNs() - t0;
    window.show();

    // A wake that opens more than the probed port rescans; one that writes probes.
    Durations all, rescans, probes, idle, intervals;
    int openedBefore = 0;
    qint64 sentBefore = 0;
    qint64 startNs = 0;
    qint64 lastStartNs = 0;
    EventLoopRun run;
    const qint64 runNs = *cycles * kCycleNs + 4 * kCycleNs / 22;
    qint64 linkStartNs = 0;
    hooks.before = [&] {
        startNs = nowNs();
        if (lastStartNs != 0)
            intervals.add(startNs - lastStartNs);
        lastStartNs = startNs;
        openedBefore = bench.line->opened;
        sentBefore = bench.line->bytesSent();
    };
    hooks.after = [&] {
        const qint64 length = nowNs() - startNs;
        all.add(length);
        if (bench.line->opened - openedBefore > 1)
            rescans.add(length);
        else if (bench.line->bytesSent() > sentBefore)
            probes.add(length);
        else
            idle.add(length);
        if (nowNs() - linkStartNs >= runNs)
            run.quit();
    };
    linkStartNs = nowNs();
    link.start();
    const bool done = run.exec(int(runNs / 1'000'000) * 3 + 5000);
    const qint64 slotsPassed = (nowNs() - linkStartNs) / std::chrono::nanoseconds(kSlot).count();
    hooks.before = nullptr;
    hooks.after = nullptr;

    // The rescan alone, outside the timer.
    Durations scanAlone;
    int usable = 0;
    for (int i = 0; i < 20; ++i) {
        const int openedBeforeScan = bench.line->opened;
        t0 = nowNs();
        link.scanPorts();
        scanAlone.add(nowNs() - t0);
        usable = bench.line->opened - openedBeforeScan;
    }

    say(QStringLiteral("wakes                    %1 in %2 slots of 10 ms (%3 rescans, %4 probes, "
                       "%5 others)")
            .arg(all.size())
            .arg(slotsPassed)
            .arg(rescans.size())
            .arg(probes.size())
            .arg(idle.size()));
    say(QStringLiteral("wake           median %1 ms   p95 %2 ms   longest %3 ms")
            .arg(ms(all.median()), ms(all.quantile(0.95)), ms(all.max())));
    say(QStringLiteral("rescan wake    median %1 ms   longest %2 ms")
            .arg(ms(rescans.median()), ms(rescans.max())));
    say(QStringLiteral("probe wake     median %1 ms   longest %2 ms")
            .arg(ms(probes.median()), ms(probes.max())));
    say(QStringLiteral("other wake     median %1 ms   longest %2 ms")
            .arg(ms(idle.median()), ms(idle.max())));
    say(QStringLiteral("wake interval  median %1 ms   mean %2 ms   longest %3 ms")
            .arg(ms(intervals.median()), ms(intervals.mean()), ms(intervals.max())));
    say(QStringLiteral("window load()            %1 ms").arg(ms(loadNs)));
    say(QStringLiteral("scanPorts() at start-up  %1 ms").arg(ms(firstScanNs)));
    say(QStringLiteral("scanPorts() alone (20x)  median %1 ms   longest %2 ms   %3 ports usable")
            .arg(ms(scanAlone.median()), ms(scanAlone.max()))
            .arg(usable));
    say(QStringLiteral("goal longest wake <= 15 ms   %1").arg(goal(all.max(), kGoalNs)));
    if (!done || int(rescans.size()) < *cycles || usable != kPorts)
        return 3;
    return all.max() <= kGoalNs ? 0 : 1;
}
