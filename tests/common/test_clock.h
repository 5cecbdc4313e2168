#pragma once

#include "meter/link_clock.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

// A clock that the test moves by hand. The link's wakes run while the test moves the clock
// past their deadlines, each at its own deadline and in order, so that the test alone decides
// when things happen.
class TestClock : public LinkClock {
public:
    static constexpr qint64 kOriginNs = 1'000'000'000'000;

    qint64 nowNs() const override { return nowNs_; }
    void wakeAt(qint64 deadlineNs) override { armedNs_ = deadlineNs; }

    // The deadline the link is armed for; nothing before it starts.
    std::optional<qint64> armedNs() const { return armedNs_; }
    // The time since the clock's origin.
    std::chrono::nanoseconds sinceOrigin() const {
        return std::chrono::nanoseconds(nowNs_ - kOriginNs);
    }

    // Moves the clock to t, waking the link at every deadline up to it; `afterWake` runs
    // after every wake.
    void advanceTo(qint64 t) {
        while (armedNs_ && *armedNs_ <= t) {
            nowNs_ = std::max(nowNs_, *armedNs_);
            armedNs_.reset();
            wake();
            if (afterWake)
                afterWake();
        }
        nowNs_ = std::max(nowNs_, t);
    }
    void advance(std::chrono::nanoseconds by) { advanceTo(nowNs_ + by.count()); }

    // Moves the clock on without waking the link, as when the program could not run; the
    // next advance wakes it late.
    void stall(std::chrono::nanoseconds by) { nowNs_ += by.count(); }

    std::function<void()> afterWake;

private:
    qint64 nowNs_ = kOriginNs;
    std::optional<qint64> armedNs_;
};
