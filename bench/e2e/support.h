#pragma once

#include "meter/frame_receiver.h"
#include "meter/link_clock.h"
#include "meter/serial_line.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MeterLink;
class MeterSession;
class SegmentDisplay;

// Times are nanoseconds on the monotonic clock, MeterSim::clockNs().
qint64 nowNs();

// Order statistics of a set of durations in nanoseconds (nearest rank).
struct Durations {
    std::vector<qint64> values;

    void add(qint64 ns) { values.push_back(ns); }
    bool empty() const { return values.empty(); }
    std::size_t size() const { return values.size(); }
    // The value at fraction q (0..1) of the sorted set: 0.5 the median, 0.95 the 95th
    // percentile, 1 the largest.
    qint64 quantile(double q) const;
    qint64 median() const { return quantile(0.5); }
    qint64 max() const { return quantile(1.0); }
    qint64 min() const { return quantile(0.0); }
    qint64 mean() const;
};

// "12.345" for a duration in nanoseconds, in milliseconds.
QString ms(qint64 ns);
// "12.3" for a size in kB, in MB.
QString megabytes(qint64 kb);
// One line on standard output.
void say(const QString& line);
// "met" or "MISSED by ...".
QString goal(qint64 ns, qint64 limitNs);

// The system's clock, with hooks around every wake of the link: `before` runs right before
// the link's work and `after` right after it. A wake runs one slot.
class HookedClock : public SystemClock {
public:
    std::function<void()> before;
    std::function<void()> after;

protected:
    void wake() override;
};

// The serial line, counting the devices it opened.
class CountedLine : public SerialLine {
public:
    OpenResult open(const QString& device) override;

    int opened = 0;
};

// The objects of a run on these devices, as the program wires them, with the link on a
// counted serial line and a hooked clock, both kept here for a look. `received` holds the
// frames that came in on the line, found as the link finds them, and `linkUp` follows the
// link.
struct BenchSession {
    BenchSession(const QStringList& devices, bool includeSystem);
    ~BenchSession();

    MeterLink& link() const;

    std::unique_ptr<MeterSession> session;
    CountedLine* line = nullptr;
    HookedClock* clock = nullptr;
    FrameReceiver received;
    bool linkUp = false;
};

// Runs the event loop until the condition holds at the end of a wake of the link, or the
// time limit passes; returns whether it held.
bool runWakesUntil(HookedClock& clock, const std::function<bool()>& condition, int timeoutMs);

// Runs the event loop until quit() is called or the time limit passes; returns whether
// quit() was called.
class EventLoopRun {
public:
    bool exec(int timeoutMs);
    void quit();

private:
    std::function<void()> quit_;
    bool quitCalled_ = false;
};

// The number the display shows: its digits read back from the lit segments left to right,
// blanks skipped; nothing when a position shows no digit pattern.
std::optional<int> shownNumber(const SegmentDisplay& display);

// A program beside this one, in the build directory.
QByteArray programBeside(const QString& name);

// A child process whose standard output comes through a pipe.
struct ChildProcess {
    int pid = 0;
    int outputFd = -1;
};
// Starts a program with its arguments, its standard output to a pipe, its standard error
// where ours goes or, when quietErrors is set, to /dev/null.
std::optional<ChildProcess> startProcess(const QByteArray& program,
                                         const QList<QByteArray>& arguments, bool quietErrors);
// Appends what is left to read from a descriptor, up to its end, to `output`.
void readUntilEnd(int fd, QByteArray& output);
// Runs a program to its end, as startProcess() starts it: its standard output, and whether
// it exited with 0. Nothing when it cannot be started.
struct FinishedProcess {
    QByteArray output;
    bool succeeded = false;
};
std::optional<FinishedProcess> runToEnd(const QByteArray& program,
                                        const QList<QByteArray>& arguments, bool quietErrors);

// The options of a subcommand: "--name value" pairs.
struct Options {
    QStringList arguments;

    // The integer after --name, the fallback when absent; nothing when malformed.
    std::optional<int> integer(const QString& name, int fallback) const;
    bool has(const QString& name) const { return arguments.contains(name); }
    // The text after --name; empty when absent.
    QString value(const QString& name) const {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 ? arguments.value(at + 1) : QString();
    }
};
