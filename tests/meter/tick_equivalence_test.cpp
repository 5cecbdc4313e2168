// One long scripted session run twice: once with a tick for every timer interval, as the
// tests drive the window, and once on the tick driver, which wakes only for the ticks that
// have work. What reaches the meter and when, what is acted on, and what the window shows
// must be the same tick for tick.

#include "app/timing.h"
#include "chart/chart_control.h"
#include "link/comm_control.h"
#include "ui/controls.h"

#include "common/frames.h"
#include "common/printers.h"
#include "common/scripted_meter.h"

#include "link/port_map.h"
#include "ui/form1.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace {

constexpr int kSessionTicks = 12000;

// One run of the session, recording a line for every tick that sent something, acted on a
// reply or changed what the window shows, and for every click.
class Session {
public:
    explicit Session(bool skipIdleTicks) : skip_(skipIdleTicks) {
        EXPECT_FALSE(device_.path().isEmpty());
        ports_ = std::make_unique<PortMap>(QStringList{device_.path()}, false);
        form_ = std::make_unique<Form1>(ports_.get());
        form_->setTickClock([this] { return clockNs_; });
        form_->Form_Load();
    }

    QStringList run() {
        shown_ = shown();
        if (!skip_) {
            for (int tick = 1; tick <= kSessionTicks; ++tick) {
                form_->MainTimer1_Timer();
                observe(tick);
                stepsAfter(tick);
            }
        } else {
            form_->startTicks();
            const qint64 startNs = clockNs_;
            const auto due = [&](qint64 tick) { return startNs + tick * kTickNs; };
            for (;;) {
                const qint64 wakeNs = form_->nextTickDueNs();
                const std::optional<int> stepTick = script_.nextTick();
                // Steps come between ticks, half an interval after the tick they follow.
                const qint64 stepNs =
                    stepTick ? due(*stepTick) + kTickNs / 2 : std::numeric_limits<qint64>::max();
                if (std::min(wakeNs, stepNs) > due(kSessionTicks) + kTickNs / 2)
                    break;
                if (stepNs < wakeNs) {
                    clockNs_ = stepNs;
                    stepsAfter(*stepTick);
                } else {
                    clockNs_ = wakeNs;
                    form_->runDueTick();
                    observe(int(form_->lastTick()));
                }
            }
            // The ticks after the last one with work, counted.
            clockNs_ = due(kSessionTicks) + kTickNs / 2;
            form_->scheduleNextTick();
            EXPECT_EQ(form_->lastTick(), kSessionTicks);
        }
        trace_.append(QStringLiteral("end %1").arg(counters()));
        return trace_;
    }

    int ticksRun() const { return ticksRun_; }

private:
    void observe(int tick) {
        ++ticksRun_;
        const QString sent = requests(tick);
        const qint64 taken = form_->frameReceiver.receivedFrames() -
                             form_->frameReceiver.queuedFrames() -
                             form_->frameReceiver.droppedFrames();
        const QString now = shown();
        if (sent.isEmpty() && taken == taken_ && now == shown_)
            return;
        trace_.append(QStringLiteral("tick %1 sent [%2] took %3 | %4 | %5")
                          .arg(tick)
                          .arg(sent)
                          .arg(taken - taken_)
                          .arg(now, counters()));
        taken_ = taken;
        shown_ = now;
    }

    void stepsAfter(int tick) {
        for (const Step& step : script_.takeAfter(tick)) {
            if (!step.click) {
                form_->takeReceivedBytes(step.bytes);
                continue;
            }
            const QString click = QString::fromLatin1(step.click);
            if (click == QLatin1String("Curve"))
                form_->Command2_Click();
            else if (click == QLatin1String("Current"))
                form_->Command1_Click();
            else if (click == QLatin1String("History"))
                form_->Command3_Click();
            // The counters are left out: the driver counts the idle ticks when it next wakes.
            shown_ = shown();
            trace_.append(QStringLiteral("after tick %1 click %2 sent [%3] | %4")
                              .arg(tick)
                              .arg(click, requests(tick), shown_));
        }
    }

    // The requests written since the last look, and the meter's answers to them scheduled.
    QString requests(int tick) {
        const qint64 written = form_->MSComm1->outputCount();
        const QByteArray bytes = device_.take(written - written_);
        EXPECT_EQ(bytes.size(), written - written_) << "tick " << tick;
        written_ = written;
        QStringList names;
        for (qsizetype at = 0; at + 8 <= bytes.size(); at += 8) {
            const QByteArray request = bytes.mid(at, 8);
            names.append(QString::fromLatin1(request.toHex(' ')));
            script_.requestSent(tick, request);
        }
        return names.join(QLatin1String(", "));
    }

    // What the window shows.
    QString shown() const {
        quint32 segments = 0;
        for (std::size_t p = 0; p < 4; ++p) {
            for (PictureBox* box :
                 {form_->lcd_a[p], form_->lcd_b[p], form_->lcd_c[p], form_->lcd_d[p],
                  form_->lcd_e[p], form_->lcd_f[p], form_->lcd_g[p]})
                segments = segments << 1 | (box->fillColor() == kWindowFrame ? 1 : 0);
        }
        const char* view = !form_->Frame5->isHidden()     ? "Current"
                           : !form_->Frame6->isHidden()   ? "History"
                           : !form_->MSChart1->isHidden() ? "Curve"
                                                          : "none";
        const ChartSample newest = form_->state.chartPoints[0];
        return QStringLiteral("lamp %1 link %2 view %3 display %4 %5%6 %7 chart %8 "
                              "records '%9' '%10' save %11")
            .arg(form_->Shape1->fillColor(), 0, 16)
            .arg(form_->Label3->text(), QLatin1String(view))
            .arg(segments, 0, 16)
            .arg(!form_->Picture3->isHidden() ? QLatin1String("-") : QLatin1String(""),
                 form_->UnitDisplay->text(), form_->Label8->text())
            .arg(newest ? QString::number(*newest) : QStringLiteral("empty"))
            .arg(form_->Label6->text(), form_->Label7->text())
            .arg(form_->Command5->isEnabled());
    }

    QString counters() const {
        const MeterState& s = form_->state;
        return QStringLiteral("lamp %1 proto %2 probe %3 cursor %4 hold %5/%6 want %7%8 "
                              "link %9 unanswered %10 read %11")
            .arg(s.lampTick)
            .arg(s.protoTick)
            .arg(s.probeTick)
            .arg(s.portCursor)
            .arg(s.pollHold)
            .arg(s.pollHoldAge)
            .arg(s.wantLinkCheck)
            .arg(s.wantReading)
            .arg(s.linkUp)
            .arg(s.unansweredLinkChecks)
            .arg(s.recordsRead);
    }

    const bool skip_;
    SinkDevice device_;
    std::unique_ptr<PortMap> ports_;
    std::unique_ptr<Form1> form_;
    Script script_;
    qint64 clockNs_ = 1'000'000'000'000;
    qint64 written_ = 0;
    qint64 taken_ = 0;
    QString shown_;
    QStringList trace_;
    int ticksRun_ = 0;
};

TEST(TickEquivalence, SkippingIdleTicksChangesNothingThatCountsInTicks) {
    Session everyTick(false);
    const QStringList expected = everyTick.run();
    Session workOnly(true);
    const QStringList actual = workOnly.run();

    // The session went where it was meant to go.
    const QString all = expected.join(QLatin1Char('\n'));
    EXPECT_TRUE(
        expected.first().startsWith(QLatin1String("tick 20 sent [aa f0 03 01 01 01 01 0d]")))
        << expected.first().toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("click History sent [aa f1 03 00 00 00 00 0d]")));
    EXPECT_TRUE(all.contains(QLatin1String("save 1")));
    EXPECT_TRUE(all.contains(QLatin1String("records 'Read....' 'Read:59Number'")));
    EXPECT_TRUE(all.contains(QLatin1String("view Curve")));
    EXPECT_TRUE(all.contains(QLatin1String("link No view Curve"))); // the silent meter noticed
    EXPECT_TRUE(all.contains(QLatin1String("unanswered 3")));
    EXPECT_TRUE(expected.last().contains(QLatin1String("link 1"))); // and back

    // Tick for tick the same, while far fewer ticks ran.
    const qsizetype common = std::min(expected.size(), actual.size());
    for (qsizetype i = 0; i < common; ++i)
        ASSERT_EQ(actual[i], expected[i]) << "line " << i;
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_EQ(everyTick.ticksRun(), kSessionTicks);
    EXPECT_LT(workOnly.ticksRun(), kSessionTicks / 5);
}

} // namespace
