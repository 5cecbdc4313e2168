// Memory of a headless run: `galvora --headless --port PTY --log FILE --samples N` against
// the simulated meter (galvora-meter-sim) on a pseudo-terminal, and the same run publishing
// to a broker (`--mqtt` to a port where none listens: the publisher is loaded and tries).
// galvora hands over to galvora-headless by exec, so the process id stays the same; from the
// exec on, the libraries the process maps are read from /proc/PID/maps and its peak
// resident memory (VmHWM) from /proc/PID/status, every 10 ms while it runs. The same is read
// of galvora-bare-poll, a QCoreApplication that polls the simulated meter over QSerialPort
// and does nothing else: what polling a serial port with Qt costs at the least.
//
// --programs DIR measures the galvora of another build (an older one, to compare).

#include "support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 kGoalKb = 11 * 1024;
constexpr int kSampleMs = 10;
// Libraries a run without a window must not map.
const QStringList kForbiddenLibraries = {QStringLiteral("libQt6Widgets"),
                                         QStringLiteral("libQt6Gui")};

QByteArray procFile(pid_t pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A field of /proc/PID/status in kB; -1 when it is not there (the process has ended).
qint64 statusKb(pid_t pid, const QByteArray& field) {
    const QByteArray prefix = field + ':';
    for (const QByteArray& line : procFile(pid, "status").split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The shared libraries in a maps listing, by file name.
QSet<QString> mappedLibraries(const QByteArray& maps) {
    QSet<QString> libraries;
    for (const QByteArray& line : maps.split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString name = QFileInfo(QString::fromLocal8Bit(line.mid(slash))).fileName();
        if (name.contains(QLatin1String(".so")))
            libraries.insert(name);
    }
    return libraries;
}

// What was seen of one run, from the moment its process was `program` on.
struct Watched {
    bool ran = false;        // the process became `program`
    int exitCode = -1;       // -1: it did not end normally
    qint64 hwmKb = -1;       // the last VmHWM read
    QSet<QString> libraries; // every shared library mapped at any sample
    QByteArray output;       // standard output
};

// Starts the program with its arguments, standard error to /dev/null, and samples it every
// kSampleMs until it ends or the time limit passes (then it is killed).
std::optional<Watched> watch(const QByteArray& path, const QList<QByteArray>& arguments,
                             const QString& program, int timeoutMs) {
    const std::optional<ChildProcess> process = startProcess(path, arguments, true);
    if (!process)
        return std::nullopt;
    const pid_t pid = process->pid;
    Watched seen;
    const qint64 deadline = nowNs() + qint64(timeoutMs) * 1'000'000;
    bool open = true;
    for (;;) {
        if (QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName() ==
            program) {
            seen.ran = true;
            seen.libraries.unite(mappedLibraries(procFile(pid, "maps")));
            if (const qint64 hwm = statusKb(pid, "VmHWM"); hwm >= 0)
                seen.hwmKb = hwm;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            seen.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (nowNs() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        pollfd readable{process->outputFd, POLLIN, 0};
        if (open && ::poll(&readable, 1, kSampleMs) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(process->outputFd, buffer, sizeof buffer);
            if (n > 0)
                seen.output.append(buffer, n);
            else if (n == 0)
                open = false;
        } else if (!open) {
            ::usleep(kSampleMs * 1000);
        }
    }
    if (open)
        readUntilEnd(process->outputFd, seen.output);
    ::close(process->outputFd);
    return seen;
}

QString qtLibraries(const QSet<QString>& libraries) {
    QStringList qt;
    for (const QString& name : libraries) {
        if (name.startsWith(QLatin1String("libQt6")))
            qt.append(name.section(QLatin1Char('.'), 0, 0));
    }
    qt.sort();
    return qt.join(QLatin1Char(' '));
}

// galvora-meter-sim with moving readings, and the device it answers on.
struct SimulatedMeter {
    ChildProcess process;
    QByteArray device;

    ~SimulatedMeter() {
        if (process.pid > 0) {
            ::kill(process.pid, SIGTERM);
            ::waitpid(process.pid, nullptr, 0);
            ::close(process.outputFd);
        }
    }
};

std::unique_ptr<SimulatedMeter> startSimulatedMeter() {
    const std::optional<ChildProcess> process =
        startProcess(programBeside(QStringLiteral("galvora-meter-sim")), {"--demo"}, true);
    if (!process)
        return nullptr;
    auto meter = std::make_unique<SimulatedMeter>();
    meter->process = *process;
    // The first line of its output is the device.
    char c = 0;
    while (::read(process->outputFd, &c, 1) == 1 && c != '\n')
        meter->device.append(c);
    if (meter->device.isEmpty())
        return nullptr;
    return meter;
}

// A port on 127.0.0.1 where nothing listens.
quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

int runHeadlessMemory(const Options& options) {
    const std::optional<int> samples = options.integer(QStringLiteral("--samples"), 20);
    if (!samples || *samples < 1) {
        say(QStringLiteral("headless: --samples takes a positive number"));
        return 2;
    }
    const QString command =
        QStringLiteral("galvora --headless --port PTY --log FILE --samples %1").arg(*samples);
    say(QStringLiteral("== Headless run: libraries mapped and peak RSS of `%1` ==").arg(command));

    const QString programs = options.value(QStringLiteral("--programs"));
    const QByteArray galvora =
        programs.isEmpty()
            ? programBeside(QStringLiteral("galvora"))
            : QFile::encodeName(QDir(programs).absoluteFilePath(QStringLiteral("galvora")));
    const QByteArray barePoll = programBeside(QStringLiteral("galvora-bare-poll"));
    for (const QByteArray& program : {galvora, barePoll}) {
        if (::access(program.constData(), X_OK) != 0) {
            say(QStringLiteral("headless: %1 not found; build it").arg(QFile::decodeName(program)));
            return 3;
        }
    }

    // A reading comes every 0.51 s once the link is up; allow for the probes before it.
    const int timeoutMs = *samples * 1000 + 20000;
    const QByteArray count = QByteArray::number(*samples);
    const std::unique_ptr<SimulatedMeter> meter = startSimulatedMeter();
    QTemporaryDir dir;
    if (!meter || !dir.isValid()) {
        say(QStringLiteral("headless: cannot start galvora-meter-sim"));
        return 3;
    }
    const QByteArray log = QFile::encodeName(dir.filePath(QStringLiteral("run.csv")));
    const QList<QByteArray> logging{"--headless", "--port",    meter->device, "--log",
                                    log,          "--samples", count};
    const std::optional<Watched> run =
        watch(galvora, logging, QStringLiteral("galvora-headless"), timeoutMs);
    const QByteArray broker = "mqtt://127.0.0.1:" + QByteArray::number(freePort());
    const QList<QByteArray> publishingArguments{
        "--headless",
        "--port",
        meter->device,
        "--log",
        QFile::encodeName(dir.filePath(QStringLiteral("published.csv"))),
        "--samples",
        count,
        "--mqtt",
        broker};
    const std::optional<Watched> publishing =
        watch(galvora, publishingArguments, QStringLiteral("galvora-headless"), timeoutMs);
    const std::optional<Watched> bare =
        watch(barePoll, {"--replies", count}, QStringLiteral("galvora-bare-poll"), timeoutMs);
    if (!run || !run->ran || run->hwmKb < 0) {
        say(QStringLiteral("headless: galvora did not hand over to galvora-headless"));
        return 3;
    }
    if (!bare || !bare->ran || bare->hwmKb < 0) {
        say(QStringLiteral("headless: galvora-bare-poll did not run"));
        return 3;
    }

    QFile written(QFile::decodeName(log));
    const QByteArray rows = written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    int readingRows = 0;
    for (const QByteArray& row : rows.split('\n')) {
        static const QList<QByteArray> kReadingStatus = {"ok", "overload", "out-of-range"};
        const QList<QByteArray> fields = row.trimmed().split(',');
        if (fields.size() == 7 && kReadingStatus.contains(fields[6]))
            ++readingRows;
    }
    QStringList forbidden;
    for (const QString& library : kForbiddenLibraries) {
        for (const QString& name : run->libraries) {
            if (name.startsWith(library + QLatin1Char('.')))
                forbidden.append(name);
        }
    }

    say(QStringLiteral("galvora-headless    exit %1, %2 reading rows, %3 libraries mapped")
            .arg(run->exitCode)
            .arg(readingRows)
            .arg(run->libraries.size()));
    say(QStringLiteral("  Qt libraries      %1").arg(qtLibraries(run->libraries)));
    say(QStringLiteral("  peak RSS          %1 MB (VmHWM)").arg(megabytes(run->hwmKb)));
    if (publishing && publishing->ran) {
        say(QStringLiteral("with --mqtt         exit %1, %2 libraries mapped, peak RSS %3 MB")
                .arg(publishing->exitCode)
                .arg(publishing->libraries.size())
                .arg(megabytes(publishing->hwmKb)));
    }
    say(QStringLiteral("galvora-bare-poll   exit %1, %2, %3 libraries mapped")
            .arg(bare->exitCode)
            .arg(QString::fromLocal8Bit(bare->output.trimmed()))
            .arg(bare->libraries.size()));
    say(QStringLiteral("  Qt libraries      %1").arg(qtLibraries(bare->libraries)));
    say(QStringLiteral("  peak RSS          %1 MB (VmHWM)").arg(megabytes(bare->hwmKb)));
    say(QStringLiteral("headless - bare     %1 MB").arg(megabytes(run->hwmKb - bare->hwmKb)));
    say(QStringLiteral("goal no libQt6Widgets, no libQt6Gui   %1")
            .arg(forbidden.isEmpty()
                     ? QStringLiteral("met")
                     : QStringLiteral("MISSED: %1").arg(forbidden.join(QLatin1Char(' ')))));
    say(QStringLiteral("goal peak RSS <= 11 MB                %1")
            .arg(run->hwmKb <= kGoalKb
                     ? QStringLiteral("met")
                     : QStringLiteral("MISSED by %1 MB").arg(megabytes(run->hwmKb - kGoalKb))));
    if (run->exitCode != 0 || readingRows != *samples)
        return 3;
    return forbidden.isEmpty() && run->hwmKb <= kGoalKb ? 0 : 1;
}
