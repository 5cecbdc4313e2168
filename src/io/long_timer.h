#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

// A single-shot timer for waits of any length the program accepts (up to a year): QTimer
// counts milliseconds in an int, which overflows after 24.8 days, so the wait is made in
// steps of at most a day towards a deadline on the monotonic clock.
class LongTimer : public QObject {
    Q_OBJECT

public:
    // The longest step of the underlying timer.
    static constexpr std::chrono::milliseconds kLongestStep = std::chrono::hours(24);

    explicit LongTimer(QObject* parent = nullptr);

    void start(std::chrono::milliseconds wait);
    void stop();
    bool isActive() const { return step_.isActive(); }
    // Until the deadline; 0 once it has passed.
    std::chrono::milliseconds remainingTime() const;
    // The wait of the step under way, for tests.
    std::chrono::milliseconds stepInterval() const { return step_.intervalAsDuration(); }

Q_SIGNALS:
    void timeout();

private:
    void takeStep();

    QTimer step_;
    QDeadlineTimer deadline_;
};
