#include "meter/link_clock.h"

#include <algorithm>
#include <chrono>

SystemClock::SystemClock() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { timeout(); });
}

qint64 SystemClock::nowNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SystemClock::wakeAt(qint64 deadlineNs) {
    deadlineNs_ = deadlineNs;
    // Whole milliseconds, rounded up: the timer must not fire before the deadline.
    const qint64 waitNs = std::max<qint64>(0, deadlineNs - nowNs());
    timer_.start(int((waitNs + 999'999) / 1'000'000));
}

void SystemClock::timeout() {
    // A timer may still fire a little early; it then waits out the rest.
    if (nowNs() < deadlineNs_) {
        wakeAt(deadlineNs_);
        return;
    }
    wake();
}
