// Start-up time and memory, measured from outside: the parent notes the monotonic time and
// starts a child that prints the monotonic time once its window has been exposed and
// painted, with its peak resident memory at that moment. Two children take turns:
// galvora-startup-child, which does what galvora does on a plain start and links what galvora
// links, so that it maps the same libraries, and
// galvora-bare-window, a bare Qt Widgets + Charts window in the same CJK face, the
// yardstick for what any such window costs on this machine.

#include "support.h"

#include "start_up_child.h"

#include <QFile>
#include <QMap>

#include <algorithm>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr qint64 kGoalNs = 80'000'000;
constexpr qint64 kGoalKb = 50 * 1024;
// The start-up of galvora against the bare window's, medians of runs taken in turns.
constexpr double kGoalRatio = 1.2;

// What a child printed, "name value" pairs: times on the monotonic clock and sizes in kB;
// "start" is the parent's time just before starting the child.
using ChildReport = QMap<QByteArray, qint64>;

// A child program: its executable, its arguments, and the times its report must hold.
struct Child {
    QByteArray program;
    QList<QByteArray> arguments;
    QList<QByteArray> times;
};

std::optional<ChildReport> startChild(const Child& child) {
    const qint64 startNs = nowNs();
    const std::optional<FinishedProcess> finished = runToEnd(child.program, child.arguments, false);
    if (!finished)
        return std::nullopt;

    ChildReport report{{"start", startNs}};
    const QList<QByteArray> fields = finished->output.simplified().split(' ');
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        report.insert(fields[i], fields[i + 1].toLongLong());
    for (const QByteArray& name : child.times + QList<QByteArray>{"shown", "hwm_kb"}) {
        if (!report.contains(name))
            return std::nullopt;
    }
    return report;
}

// "name a.bc" for each step, from the time before it (the parent's start first) to its own.
QString steps(const ChildReport& t, const QList<std::pair<QByteArray, QString>>& names) {
    QStringList parts;
    QByteArray from = "start";
    for (const auto& [key, label] : names) {
        parts.append(QStringLiteral("%1 %2").arg(label, ms(t[key] - t[from])));
        from = key;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

int runStartUp(const Options& options) {
    const std::optional<int> runs = options.integer(QStringLiteral("--runs"), 5);
    if (!runs || *runs < 1) {
        say(QStringLiteral("startup: --runs takes a positive number"));
        return 2;
    }
    say(QStringLiteral("== Start-up: process start -> window shown (%1 runs of galvora and of a "
                       "bare Widgets + Charts window, in turns, after a warm-up of each) ==")
            .arg(*runs));

    const Child galvora{programBeside(QStringLiteral("galvora-startup-child")),
                        {},
                        {"main", "app", "session", "window", "load", "scan", "show"}};
    const QByteArray bareProgram = programBeside(QStringLiteral("galvora-bare-window"));
    const Child bare{bareProgram, {}, {"main", "app", "window", "show"}};
    if (::access(bareProgram.constData(), X_OK) != 0) {
        say(QStringLiteral("startup: %1 not found; build it").arg(QFile::decodeName(bareProgram)));
        return 3;
    }

    Durations shown, bareShown, hwm, bareHwm;
    std::vector<double> runRatios;
    for (int i = 0; i <= *runs; ++i) {
        const QString label = i == 0 ? QStringLiteral("warm-up") : QStringLiteral("run %1").arg(i);
        const std::optional<ChildReport> g = startChild(galvora);
        const std::optional<ChildReport> b = startChild(bare);
        if (!g || !b) {
            say(QStringLiteral("startup: the %1 child did not report")
                    .arg(g ? QStringLiteral("bare window") : QStringLiteral("galvora")));
            return 3;
        }
        const ChildReport& t = *g;
        say(QStringLiteral("%1 galvora: shown after %2 ms  (%3)  VmHWM %4 MB")
                .arg(label.leftJustified(7), ms(t["shown"] - t["start"]),
                     steps(t, {{"main", QStringLiteral("exec+load")},
                               {"app", QStringLiteral("QApplication")},
                               {"session", QStringLiteral("MeterSession")},
                               {"window", QStringLiteral("MainWindow")},
                               {"load", QStringLiteral("load")},
                               {"scan", QStringLiteral("scanPorts")},
                               {"show", QStringLiteral("show")},
                               {"shown", QStringLiteral("to exposed")}}),
                     megabytes(t["hwm_kb"])));
        const ChildReport& u = *b;
        const double runRatio = double(t["shown"] - t["start"]) / double(u["shown"] - u["start"]);
        say(QStringLiteral("%1 bare:    shown after %2 ms  (%3)  VmHWM %4 MB   galvora / bare %5")
                .arg(QString().leftJustified(7), ms(u["shown"] - u["start"]),
                     steps(u, {{"main", QStringLiteral("exec+load")},
                               {"app", QStringLiteral("QApplication")},
                               {"window", QStringLiteral("window")},
                               {"show", QStringLiteral("show")},
                               {"shown", QStringLiteral("to exposed")}}),
                     megabytes(u["hwm_kb"]))
                .arg(runRatio, 0, 'f', 3));
        if (i == 0)
            continue;
        runRatios.push_back(runRatio);
        shown.add(t["shown"] - t["start"]);
        hwm.add(t["hwm_kb"]);
        bareShown.add(u["shown"] - u["start"]);
        bareHwm.add(u["hwm_kb"]);
    }
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    // The bare window peaks far lower, so the children's largest is galvora's.
    const qint64 peakKb = std::max<qint64>(hwm.max(), usage.ru_maxrss);
    const double ratio = double(shown.median()) / double(bareShown.median());
    say(QStringLiteral("galvora     median %1 ms   longest %2 ms   peak RSS %3 MB (VmHWM at "
                       "shown, largest)")
            .arg(ms(shown.median()), ms(shown.max()), megabytes(hwm.max())));
    say(QStringLiteral("bare window median %1 ms   longest %2 ms   peak RSS %3 MB")
            .arg(ms(bareShown.median()), ms(bareShown.max()), megabytes(bareHwm.max())));
    // The ratio of each run too: a machine that other work slows for a while slows both of
    // a run alike, but not two runs apart.
    std::sort(runRatios.begin(), runRatios.end());
    say(QStringLiteral("galvora / bare window  %1 (medians); of the runs' ratios: median %2, "
                       "lowest %3, highest %4")
            .arg(ratio, 0, 'f', 3)
            .arg(runRatios[runRatios.size() / 2], 0, 'f', 3)
            .arg(runRatios.front(), 0, 'f', 3)
            .arg(runRatios.back(), 0, 'f', 3));
    say(QStringLiteral("children's ru_maxrss   %1 MB").arg(megabytes(usage.ru_maxrss)));
    say(QStringLiteral("goal median <= 80 ms             %1").arg(goal(shown.median(), kGoalNs)));
    say(QStringLiteral("goal galvora / bare <= %1       %2")
            .arg(kGoalRatio, 0, 'f', 2)
            .arg(ratio <= kGoalRatio
                     ? QStringLiteral("met")
                     : QStringLiteral("MISSED by %1").arg(ratio - kGoalRatio, 0, 'f', 3)));
    say(QStringLiteral("goal peak RSS <= 50 MB           %1")
            .arg(peakKb <= kGoalKb
                     ? QStringLiteral("met")
                     : QStringLiteral("MISSED by %1 MB").arg(megabytes(peakKb - kGoalKb))));
    return shown.median() <= kGoalNs && ratio <= kGoalRatio && peakKb <= kGoalKb ? 0 : 1;
}
