/*
 * Shared helpers of the end-to-end bench: timing statistics and text for results, a clock with
 * hooks around each wake of the link, a session wired as the program wires it but on a counted
 * line and a hooked clock, event-loop runs with a time limit, reading a number back from the
 * segment display, and starting child programs with their output through a pipe. runWakesUntil
 * puts its check in HookedClock::after and waits in an EventLoopRun, so the condition is tested at
 * the end of a wake. runToEnd chains startProcess, readUntilEnd and waitpid.
 */
#include "support.h"

#include "meter/meter_link.h"
#include "meter_sim.h"
#include "run/meter_session.h"
#include "ui/segment_display.h"
#include "ui/segment_layout.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so the child gets this process's environment.
extern char** environ;

qint64 nowNs() { return MeterSim::clockNs(); }

qint64 Durations::quantile(double q) const {
    if (values.empty())
        return 0;
    std::vector<qint64> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: for five values, q = 0.5 gives ceil(2.5) = 3, the third smallest; q = 0 gives
    // rank 0, clamped to 1, the smallest; q = 1 gives the largest.
    const auto rank = std::size_t(std::ceil(q * double(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

qint64 Durations::mean() const {
    if (values.empty())
        return 0;
    qint64 sum = 0;
    for (qint64 value : values)
        sum += value;
    // Integer division, so the mean drops any fraction of a nanosecond.
    return sum / qint64(values.size());
}

QString ms(qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 3); }

QString megabytes(qint64 kb) { return QString::number(double(kb) / 1024, 'f', 1); }

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString goal(qint64 ns, qint64 limitNs) {
    if (ns <= limitNs)
        return QStringLiteral("met");
    return QStringLiteral("MISSED by %1 ms").arg(ms(ns - limitNs));
}

void HookedClock::wake() {
    if (before)
        before();
    // `after` runs once the slot's work is done, so it sees that slot's results.
    SystemClock::wake();
    if (after)
        after();
}

MeterTransport::OpenResult CountedLine::open(const QString& device) {
    const OpenResult result = SerialLine::open(device);
    if (result == OpenResult::Opened)
        ++opened;
    return result;
}

BenchSession::BenchSession(const QStringList& devices, bool includeSystem) {
    auto countedLine = std::make_unique<CountedLine>();
    auto hookedClock = std::make_unique<HookedClock>();
    // The raw pointers are taken before the move, since the unique_ptrs are empty afterwards.
    line = countedLine.get();
    clock = hookedClock.get();
    session = MeterSession::withPorts(devices, includeSystem, std::move(countedLine),
                                      std::move(hookedClock));
    // Connected after the link's own receive handler: runs once the link has the bytes.
    QObject::connect(line, &SerialLine::bytesReceived, line,
                     [this](const QByteArray& bytes) { received.takeBytes(bytes); });
    QObject::connect(&link(), &MeterLink::linkChanged, line, [this](bool up) { linkUp = up; });
}

BenchSession::~BenchSession() = default;

MeterLink& BenchSession::link() const { return session->link(); }

bool runWakesUntil(HookedClock& clock, const std::function<bool()>& condition, int timeoutMs) {
    if (condition())
        return true;
    EventLoopRun run;
    // The hook already in place is kept and chained, so an outer `after`, such as a download's
    // queue count, still runs; it is put back when the wait ends.
    const std::function<void()> after = clock.after;
    clock.after = [&] {
        if (after)
            after();
        if (condition())
            run.quit();
    };
    const bool held = run.exec(timeoutMs);
    clock.after = after;
    return held;
}

bool EventLoopRun::exec(int timeoutMs) {
    QEventLoop loop;
    // Reset so that a quit from an earlier exec does not count for this one.
    quitCalled_ = false;
    quit_ = [&] {
        quitCalled_ = true;
        loop.quit();
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    // The deadline quits the loop without setting quitCalled_, so a timeout makes exec return
    // false.
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    loop.exec();
    // quit_ refers to the local loop, so it is cleared; quit() after exec returns does nothing.
    quit_ = nullptr;
    return quitCalled_;
}

void EventLoopRun::quit() {
    if (quit_)
        quit_();
}

std::optional<int> shownNumber(const SegmentDisplay& display) {
    int number = 0;
    for (int p = 0; p < kDigitPositions; ++p) {
        const quint8 pattern = display.litSegments(p);
        // Blanks are skipped anywhere, so blank, 1, 2 reads as 12.
        if (pattern == SegmentPatterns[kSymbolBlank])
            continue;
        const auto digit =
            std::find(SegmentPatterns.begin(), SegmentPatterns.begin() + 10, pattern);
        if (digit == SegmentPatterns.begin() + 10)
            return std::nullopt;
        // The digit is the index of its pattern among the first ten.
        number = number * 10 + int(digit - SegmentPatterns.begin());
    }
    return number;
}

QByteArray programBeside(const QString& name) {
    // /proc/self/exe links to the running executable, which gives its directory.
    const QDir dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).dir();
    return QFile::encodeName(dir.filePath(name));
}

std::optional<ChildProcess> startProcess(const QByteArray& program,
                                         const QList<QByteArray>& arguments, bool quietErrors) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout becomes the pipe's write end and both original ends are closed, so only
    // the child's stdout holds the write side.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    if (quietErrors)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    QList<QByteArray> words = {program};
    words += arguments;
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    return ChildProcess{pid, pipeFds[0]};
}

void readUntilEnd(int fd, QByteArray& output) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
}

std::optional<FinishedProcess> runToEnd(const QByteArray& program,
                                        const QList<QByteArray>& arguments, bool quietErrors) {
    const std::optional<ChildProcess> process = startProcess(program, arguments, quietErrors);
    if (!process)
        return std::nullopt;
    FinishedProcess finished;
    // The output is read to its end before waitpid, so a child that fills the pipe is not left
    // blocked.
    readUntilEnd(process->outputFd, finished.output);
    ::close(process->outputFd);
    int status = 0;
    ::waitpid(process->pid, &status, 0);
    // A child ended by a signal counts as not succeeded.
    finished.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return finished;
}

std::optional<int> Options::integer(const QString& name, int fallback) const {
    const qsizetype at = arguments.indexOf(name);
    if (at < 0)
        return fallback;
    // A name that is the last argument, with no value after it, is malformed.
    if (at + 1 >= arguments.size())
        return std::nullopt;
    bool ok = false;
    const int value = arguments[at + 1].toInt(&ok);
    // Text that is not a number, and any negative value, are malformed.
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}
