#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class Form1;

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
// One line on standard output.
void say(const QString& line);
// "met" or "MISSED by ...".
QString goal(qint64 ns, qint64 limitNs);

// Hooks around every wake of the window's own timer. The window's handler is connected
// again between two of ours, so that `before` runs right before runDueTick() and `after`
// right after it, on the real timer. A wake runs at most one tick (MainTimer1_Timer()),
// and the timer wakes only for ticks with work.
class TickHooks : public QObject {
public:
    explicit TickHooks(Form1& form);

    std::function<void()> before;
    std::function<void()> after;

private:
    Form1& form_;
};

// Runs the event loop until the condition holds at the end of a wake of the window's
// timer, or the time limit passes; returns whether it held. The timer must be running.
bool runTicksUntil(Form1& form, const std::function<bool()>& condition, int timeoutMs);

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

// The number the display shows: its digits read back from the segments left to right,
// blanks skipped; nothing when a position shows no digit pattern.
std::optional<int> shownNumber(const Form1& form);

// The options of a subcommand: "--name value" pairs.
struct Options {
    QStringList arguments;

    // The integer after --name, the fallback when absent; nothing when malformed.
    std::optional<int> integer(const QString& name, int fallback) const;
    bool has(const QString& name) const { return arguments.contains(name); }
};
