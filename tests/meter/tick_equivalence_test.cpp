// One long scripted session run twice: once with a tick for every timer interval, as the
// tests drive the link, and once on the tick driver, which wakes only for the ticks that
// have work. What reaches the meter and when, what is acted on, and what the link tells
// must be the same tick for tick.

#include "app/meter_session.h"
#include "meter/meter_link.h"
#include "meter/timing.h"
#include "records/record_book.h"

#include "common/frames.h"
#include "common/meter_codes.h"
#include "common/printers.h"
#include "common/scripted_meter.h"

#include <gtest/gtest.h>

namespace {

constexpr int kSessionTicks = 12000;

// One run of the session on the link, the records and the log as the program wires them,
// recording a line for every tick that sent something, acted on a reply or told anything,
// and for every click.
class Session {
public:
    explicit Session(bool skipIdleTicks) : skip_(skipIdleTicks) {
        EXPECT_FALSE(device_.path().isEmpty());
        session_ = MeterSession::withPorts({device_.path()}, false);
        listen();
        link().setTickClock([this] { return clockNs_; });
        link().scanPorts();
    }

    QStringList run() {
        if (!skip_) {
            for (int tick = 1; tick <= kSessionTicks; ++tick) {
                link().runTick();
                observe(tick);
                stepsAfter(tick);
            }
        } else {
            const qint64 startNs = clockNs_;
            runOnTestClock(
                link(), script_, clockNs_, kSessionTicks, [this](int tick) { observe(tick); },
                [this](int tick) { stepsAfter(tick); });
            // The ticks after the last one with work, counted.
            clockNs_ = startNs + kSessionTicks * kTickNs + kTickNs / 2;
            link().scheduleNextTick();
            EXPECT_EQ(link().lastTick(), kSessionTicks);
        }
        trace_.append(QStringLiteral("end %1").arg(counters()));
        return trace_;
    }

    int ticksRun() const { return ticksRun_; }

private:
    MeterLink& link() const { return session_->link(); }

    // Everything the link tells, in order, as a line each, until the next look.
    void listen() {
        MeterLink* source = &link();
        QObject::connect(
            source, &MeterLink::linkChanged, source, [this](bool up, const QString& device) {
                EXPECT_EQ(device, up ? device_.path() : QString());
                told_.append(up ? QStringLiteral("link up") : QStringLiteral("link down"));
            });
        QObject::connect(source, &MeterLink::readingReceived, source, [this](const Reading& r) {
            told_.append(QStringLiteral("reading %1/%2").arg(r.digits()).arg(meterFlags(r), 0, 16));
        });
        QObject::connect(source, &MeterLink::periodElapsed, source,
                         [this] { told_.append(QStringLiteral("blink")); });
        QObject::connect(source, &MeterLink::downloadStarted, source,
                         [this] { told_.append(QStringLiteral("download")); });
        QObject::connect(source, &MeterLink::recordReceived, source,
                         [this](const StoredRecord& record, int recordsRead) {
                             told_.append(QStringLiteral("record %1=%2/%3 #%4")
                                              .arg(record.number)
                                              .arg(record.reading.digits())
                                              .arg(meterFlags(record.reading), 0, 16)
                                              .arg(recordsRead));
                         });
        QObject::connect(source, &MeterLink::recordsDownloaded, source,
                         [this] { told_.append(QStringLiteral("records done")); });
        QObject::connect(source, &MeterLink::recordDownloadStopped, source, [this](int read) {
            told_.append(QStringLiteral("records stopped at %1").arg(read));
        });
        QObject::connect(source, &MeterLink::portRefused, source, [this](const QString& device) {
            told_.append(QStringLiteral("refused ") + device);
        });
    }

    QString takeTold() {
        const QString told = told_.join(QLatin1String(", "));
        told_.clear();
        return told;
    }

    void observe(int tick) {
        ++ticksRun_;
        const QString sent = requests(tick);
        const FrameReceiver& receiver = link().receiver();
        const qint64 taken =
            receiver.receivedFrames() - receiver.queuedFrames() - receiver.droppedFrames();
        const QString told = takeTold();
        if (sent.isEmpty() && taken == taken_ && told.isEmpty())
            return;
        trace_.append(QStringLiteral("tick %1 sent [%2] took %3 | told [%4] | %5")
                          .arg(tick)
                          .arg(sent)
                          .arg(taken - taken_)
                          .arg(told, counters()));
        taken_ = taken;
    }

    void stepsAfter(int tick) {
        for (const Step& step : script_.takeAfter(tick)) {
            if (!step.click) {
                link().takeReceivedBytes(step.bytes);
                continue;
            }
            // What the view buttons ask of the link.
            const QString click = QString::fromLatin1(step.click);
            if (click == QLatin1String("History"))
                link().downloadRecords();
            else
                link().holdPolling();
            // The counters are left out: the driver counts the idle ticks when it next wakes.
            trace_.append(QStringLiteral("after tick %1 click %2 sent [%3] | told [%4]")
                              .arg(tick)
                              .arg(click, requests(tick), takeTold()));
        }
    }

    // The requests written since the last look, and the meter's answers to them scheduled.
    QString requests(int tick) {
        return script_.requestsSent(tick, device_.takeWritten(link().bytesSent()));
    }

    QString counters() const {
        const LinkState& s = link().state();
        return QStringLiteral("period %1 request %2 probe %3 cursor %4 hold %5/%6 want %7%8 "
                              "link %9 unanswered %10 read %11 open %12 kept %13")
            .arg(s.periodTick)
            .arg(s.requestTick)
            .arg(s.probeTick)
            .arg(s.portCursor)
            .arg(s.pollHold)
            .arg(s.pollHoldAge)
            .arg(s.wantLinkCheck)
            .arg(s.wantReading)
            .arg(s.linkUp)
            .arg(s.unansweredLinkChecks)
            .arg(s.recordsRead)
            .arg(s.downloadOpen)
            .arg(session_->records().downloadedCount());
    }

    const bool skip_;
    SinkDevice device_;
    QStringList told_;
    std::unique_ptr<MeterSession> session_;
    Script script_;
    qint64 clockNs_ = 1'000'000'000'000;
    qint64 taken_ = 0;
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
    EXPECT_TRUE(all.contains(
        QLatin1String("click History sent [aa f1 03 00 00 00 00 0d] | told [download]")));
    EXPECT_TRUE(all.contains(QLatin1String("record 60=2220/51 #59"))); // 201 has no slot
    EXPECT_TRUE(all.contains(QLatin1String("records done")));
    EXPECT_TRUE(all.contains(QLatin1String("kept 59")));
    EXPECT_FALSE(all.contains(QLatin1String("records stopped")));
    EXPECT_TRUE(all.contains(QLatin1String("click Curve")));
    EXPECT_TRUE(all.contains(QLatin1String("link down"))); // the silent meter noticed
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
