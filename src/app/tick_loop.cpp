#include "app/tick_schedule.h"
#include "app/timing.h"
#include "ui/controls.h"
#include "ui/form1.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

constexpr qint16 kHoldPeriods = 2; // a hold lapses once this many periods have passed
constexpr quint32 kLampGreen = 0x00FF00;
constexpr quint32 kLampBlack = 0x000000;

// The window's outer size, title bar and borders included, in twips.
constexpr int kOuterWidth = 12435;
constexpr int kOuterHeight = 9540;

qint64 monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void Form1::MainTimer1_Timer() {
    // A failure in any step ends this tick silently; the next tick runs normally.
    try {
        ++state.lampTick;
        if (state.lampTick >= kPeriodTicks) {
            state.lampTick = 0;
            BlinkLinkLamp();
            // The hold is read before this period can release it, so requests resume one
            // period after the release.
            if (!state.pollHold) {
                state.wantReading = true;
                state.wantLinkCheck = true;
            }
            if (state.pollHoldAge < std::numeric_limits<qint16>::max())
                ++state.pollHoldAge;
            if (state.pollHoldAge > kHoldPeriods) {
                state.pollHold = false;
                // Records stopped coming before their end marker.
                if (state.recordStreamOpen) {
                    state.recordStreamOpen = false;
                    Q_EMIT recordDownloadStopped(state.recordsRead);
                }
            }
        }
        TickWork();
    } catch (...) {
    }
}

void Form1::TickWork() {
    ProbeNextPort();
    ServiceProtocol();
}

void Form1::BlinkLinkLamp() {
    // Link down: black and unlit in turn; link up: green and unlit.
    const quint32 lit = Label3->text() == QLatin1String("No") ? kLampBlack : kLampGreen;
    Shape1->setFillColor(Shape1->fillColor() == lit ? kButtonFace : lit);
}

void Form1::HoldWindowSize() {
    // The frame's extent is known only once the window manager has decorated the window.
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    const QSize client =
        QSize(twipsToPixels(kOuterWidth), twipsToPixels(kOuterHeight)) - frameExtra;
    if (size() != client)
        resize(client);
}

// The window is held at its size whenever it is resized, and when it moves, which is when
// a window manager that has just decorated it tells the frame's extent.
void Form1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    HoldWindowSize();
}

void Form1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    HoldWindowSize();
}

void Form1::setTickClock(std::function<qint64()> nowNs) { tickClock_ = std::move(nowNs); }

void Form1::startTicks() {
    if (!tickClock_)
        tickClock_ = monotonicNs;
    timeline_.setDue(0, tickClock_());
    ticksStarted_ = true;
    lastTick_ = 0;
    armTimerFor(ticksToNextWork(state, frameReceiver.hasFrame()));
}

void Form1::runDueTick() {
    // A timeout during the yields of a probe: the tick under way re-arms the timer when it
    // ends, and a tick never runs inside another.
    if (inTick_)
        return;
    if (!ticksStarted_) {
        // MainTimer1 was started with its interval: this timeout is tick 1.
        if (!tickClock_)
            tickClock_ = monotonicNs;
        timeline_.setDue(1, tickClock_());
        ticksStarted_ = true;
        lastTick_ = 0;
        nextWorkTick_ = ticksToNextWork(state, frameReceiver.hasFrame());
    }
    const qint64 now = tickClock_();
    if (timeline_.latestDue(now) < nextWorkTick_) {
        // Early: count what has passed and wait for the tick with work.
        countTicksUpTo(timeline_.latestDue(now));
        armTimerFor(nextWorkTick_);
        return;
    }

    // Only the tick with work runs, however many have come since; ticks missed while the
    // program could not run are dropped, as a plain timer drops them.
    countTicksUpTo(nextWorkTick_ - 1);
    lastTick_ = nextWorkTick_;
    inTick_ = true;
    MainTimer1_Timer();
    inTick_ = false;

    // After a stall, or a tick that outlasted the interval, the schedule starts afresh from
    // now, so that the work that was due follows at the normal spacing instead of in a burst.
    const qint64 end = tickClock_();
    if (timeline_.latestDue(end) > lastTick_)
        timeline_.setDue(lastTick_, end);
    armTimerFor(lastTick_ + ticksToNextWork(state, frameReceiver.hasFrame()));
}

void Form1::scheduleNextTick() {
    // Not while the ticks are stopped (tests drive them by hand), and not inside a tick,
    // which schedules the next one when it ends.
    if (!ticksStarted_ || inTick_ || !MainTimer1->isActive())
        return;
    // The ticks that have come and gone only counted; the next one with work is reckoned
    // from the latest.
    countTicksUpTo(std::min(timeline_.latestDue(tickClock_()), nextWorkTick_ - 1));
    armTimerFor(lastTick_ + ticksToNextWork(state, frameReceiver.hasFrame()));
}

void Form1::countTicksUpTo(qint64 tick) {
    if (tick <= lastTick_)
        return;
    countIdleTicks(state, int(tick - lastTick_));
    lastTick_ = tick;
}

void Form1::armTimerFor(qint64 tick) {
    nextWorkTick_ = tick;
    // Whole milliseconds, rounded up: the timer must not fire before the tick is due.
    const qint64 waitNs = std::max<qint64>(0, timeline_.dueNs(tick) - tickClock_());
    MainTimer1->start(int((waitNs + 999'999) / 1'000'000));
}
