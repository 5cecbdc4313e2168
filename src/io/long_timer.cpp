/*
 * Waits towards a deadline on the monotonic clock by restarting a single-shot QTimer for at most a
 * day at a time; each step checks the deadline and emits timeout only once it has passed.
 */
#include "io/long_timer.h"

#include <algorithm>

LongTimer::LongTimer(QObject* parent) : QObject(parent) {
    step_.setSingleShot(true);
    // A wait this long need not be exact to the millisecond; coarse timers wake less.
    step_.setTimerType(Qt::CoarseTimer);
    connect(&step_, &QTimer::timeout, this, &LongTimer::takeStep);
}

void LongTimer::start(std::chrono::milliseconds wait) {
    deadline_ = QDeadlineTimer(wait);
    step_.start(std::min(remainingTime(), kLongestStep));
}

void LongTimer::stop() { step_.stop(); }

std::chrono::milliseconds LongTimer::remainingTime() const {
    return std::chrono::milliseconds(std::max<qint64>(0, deadline_.remainingTime()));
}

void LongTimer::takeStep() {
    if (deadline_.hasExpired()) {
        Q_EMIT timeout();
        return;
    }
    // Not yet due: a 30-day wait runs 24-hour steps until a last step of 6 hours.
    step_.start(std::min(remainingTime(), kLongestStep));
}
