// Start-up time and memory, measured from outside: the parent notes the monotonic time
// and starts a child (this program with `startup-child`) that does what the program does
// on a plain start, and prints the monotonic time once its window has been exposed and
// painted, with its peak resident memory at that moment.

#include "support.h"

#include "app/options.h"
#include "link/port_map.h"
#include "ui/form1.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMap>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr qint64 kGoalNs = 80'000'000;
constexpr qint64 kGoalKb = 50 * 1024;

// A field of /proc/self/status in kB, such as VmHWM.
qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Notes when the first window has been exposed: a queued call runs once the expose event,
// and the painting it sets off, have been handled.
class ExposeWatch : public QObject {
public:
    std::function<void()> onShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !fired_) {
            if (auto* window = qobject_cast<QWindow*>(watched); window && window->isExposed()) {
                fired_ = true;
                QMetaObject::invokeMethod(
                    this, [this] { onShown(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    bool fired_ = false;
};

// What the child printed, "name value" pairs: times on the monotonic clock and sizes in
// kB; "start" is the parent's time just before starting the child.
using ChildReport = QMap<QByteArray, qint64>;

std::optional<ChildReport> startChild() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

    QByteArray self = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    char childCommand[] = "startup-child";
    char* argv[] = {self.data(), childCommand, nullptr};
    pid_t pid = 0;
    const qint64 startNs = nowNs();
    const int spawned = posix_spawn(&pid, self.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }

    QByteArray output;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);

    ChildReport report{{"start", startNs}};
    const QList<QByteArray> fields = output.simplified().split(' ');
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        report.insert(fields[i], fields[i + 1].toLongLong());
    for (const char* name : {"main", "app", "ports", "form", "load", "show", "shown", "hwm_kb"}) {
        if (!report.contains(name))
            return std::nullopt;
    }
    return report;
}

} // namespace

int runStartUpChild(int /*argc*/, char** argv) {
    const qint64 mainNs = nowNs();
    // As the program starts without options: the command line is read, then the
    // application, the system's ports, the window, its load, show and the timer.
    const CommandLine commandLine = parseCommandLine({});
    int appArgc = 1;
    QApplication app(appArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Galvora"));
    QApplication::setApplicationVersion(QStringLiteral(GALVORA_VERSION));
    const qint64 appNs = nowNs();

    ExposeWatch watch;
    app.installEventFilter(&watch);
    PortMap ports(commandLine.ports, commandLine.ports.isEmpty());
    const qint64 portsNs = nowNs();
    Form1 window(&ports);
    const qint64 formNs = nowNs();
    window.Form_Load();
    const qint64 loadNs = nowNs();
    window.show();
    const qint64 showNs = nowNs();
    window.MainTimer1->start();

    watch.onShown = [&] {
        const qint64 shownNs = nowNs();
        std::printf("main %lld app %lld ports %lld form %lld load %lld show %lld shown %lld "
                    "hwm_kb %lld rss_kb %lld\n",
                    (long long)mainNs, (long long)appNs, (long long)portsNs, (long long)formNs,
                    (long long)loadNs, (long long)showNs, (long long)shownNs,
                    (long long)statusKb("VmHWM"), (long long)statusKb("VmRSS"));
        std::fflush(stdout);
        QCoreApplication::quit();
    };
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });
    return app.exec();
}

int runStartUp(const Options& options) {
    const std::optional<int> runs = options.integer(QStringLiteral("--runs"), 5);
    if (!runs || *runs < 1) {
        say(QStringLiteral("startup: --runs takes a positive number"));
        return 2;
    }
    say(QStringLiteral("== Start-up: process start -> window shown (%1 runs after a warm-up) "
                       "==")
            .arg(*runs));

    Durations shown, hwm;
    for (int i = 0; i <= *runs; ++i) {
        const std::optional<ChildReport> r = startChild();
        if (!r) {
            say(QStringLiteral("startup: the child did not report"));
            return 3;
        }
        const QString label = i == 0 ? QStringLiteral("warm-up") : QStringLiteral("run %1").arg(i);
        const ChildReport& t = *r;
        auto part = [&t](const char* from, const char* to) { return ms(t[to] - t[from]); };
        say(QStringLiteral("%1: shown after %2 ms  (exec+load %3, QApplication %4, PortMap %5, "
                           "Form1 %6, Form_Load %7, show %8, to exposed %9)  VmHWM %10 MB")
                .arg(label.leftJustified(7))
                .arg(part("start", "shown"), part("start", "main"), part("main", "app"),
                     part("app", "ports"), part("ports", "form"), part("form", "load"),
                     part("load", "show"), part("show", "shown"))
                .arg(double(t["hwm_kb"]) / 1024, 0, 'f', 1));
        if (i == 0)
            continue;
        shown.add(t["shown"] - t["start"]);
        hwm.add(t["hwm_kb"]);
    }
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const qint64 peakKb = std::max<qint64>(hwm.max(), usage.ru_maxrss);
    say(QStringLiteral("median %1 ms   longest %2 ms").arg(ms(shown.median()), ms(shown.max())));
    say(QStringLiteral("peak RSS  %1 MB (child VmHWM at shown, largest; children's ru_maxrss "
                       "%2 MB)")
            .arg(double(hwm.max()) / 1024, 0, 'f', 1)
            .arg(double(usage.ru_maxrss) / 1024, 0, 'f', 1));
    say(QStringLiteral("goal median <= 80 ms    %1").arg(goal(shown.median(), kGoalNs)));
    say(QStringLiteral("goal peak RSS <= 50 MB  %1")
            .arg(peakKb <= kGoalKb ? QStringLiteral("met")
                                   : QStringLiteral("MISSED by %1 MB")
                                         .arg(double(peakKb - kGoalKb) / 1024, 0, 'f', 1)));
    return shown.median() <= kGoalNs && peakKb <= kGoalKb ? 0 : 1;
}
