#pragma once

#include <QTimer>
#include <QtGlobal>

#include <functional>

// The clock the link reads and the one timer it arms. The program uses the system's
// monotonic clock with a QTimer; a test moves a clock of its own by hand.
class LinkClock {
public:
    virtual ~LinkClock() = default;

    // Nanoseconds on a monotonic clock.
    virtual qint64 nowNs() const = 0;
    // Wakes the link once, at deadlineNs or as soon after it as the event loop allows, never
    // before; a later call replaces the deadline.
    virtual void wakeAt(qint64 deadlineNs) = 0;

    // What a wake runs.
    void setWakeHandler(std::function<void()> handler) { handler_ = std::move(handler); }

protected:
    // Runs the wake handler: the clock calls it once the armed deadline has come.
    virtual void wake() {
        if (handler_)
            handler_();
    }

private:
    std::function<void()> handler_;
};

// The system's monotonic clock, and a precise single-shot QTimer armed for each deadline.
class SystemClock : public LinkClock {
public:
    SystemClock();

    qint64 nowNs() const override;
    void wakeAt(qint64 deadlineNs) override;

private:
    void timeout();

    QTimer timer_;
    qint64 deadlineNs_ = 0;
};
