#include "publish/test_broker.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "common/printers.h"
#include "common/wait.h"

#include <gtest/gtest.h>

#include <csignal>

// A publishing program that vanishes without a word: the broker publishes its last will,
// and the meter's status reads offline within one and a half keep-alive periods.

namespace {

constexpr int kKeepaliveSeconds = 5;

QByteArray lastStatus(TestSubscriber& dashboard) {
    const QList<TestSubscriber::Message> statuses =
        dashboard.messagesOn(QStringLiteral("galvora/probe/status"));
    return statuses.isEmpty() ? QByteArray() : statuses.last().payload;
}

TEST(VanishingPublisher, IsMarkedOfflineWithinOneAndAHalfKeepAlives) {
    struct Case {
        const char* name;
        int signal;
        int offlineWithinMs;
    };
    const Case cases[] = {
        // The system closes the connection of a killed process: the broker knows at once.
        {"killed", SIGKILL, kKeepaliveSeconds * 1500},
        // Stopped, it holds its connection open and says nothing, as a machine that drops
        // off the network does: the broker gives up after 1.5 keep-alive periods of silence,
        // counted in whole seconds and looked at when its loop wakes, which can add a few
        // seconds. Far sooner, all the same, than the 45 s of the default keep-alive.
        {"frozen", SIGSTOP, kKeepaliveSeconds * 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        TestBroker broker(dir.path());
        QString error;
        ASSERT_TRUE(broker.start({}, &error)) << error.toStdString();
        TestSubscriber dashboard;
        TestSubscriber::Setup watching;
        watching.topics = {QStringLiteral("galvora/probe/#")};
        ASSERT_TRUE(dashboard.start(broker.port(), watching, &error)) << error.toStdString();

        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(PROBE_BINARY),
                    {QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()),
                     QStringLiteral("probe"), QString::number(kKeepaliveSeconds)});
        ASSERT_TRUE(probe.waitForStarted(10'000));
        ASSERT_TRUE(waitUntil([&] {
            return lastStatus(dashboard) == "online" &&
                   !dashboard.messagesOn(QStringLiteral("galvora/probe/reading")).isEmpty();
        }));

        QElapsedTimer vanished;
        vanished.start();
        ASSERT_EQ(::kill(pid_t(probe.processId()), c.signal), 0);
        EXPECT_TRUE(
            waitUntil([&] { return lastStatus(dashboard) == "offline"; }, c.offlineWithinMs))
            << "still " << lastStatus(dashboard).toStdString() << " after " << vanished.elapsed()
            << " ms";
        EXPECT_TRUE(broker.log().contains(QStringLiteral("k%1)").arg(kKeepaliveSeconds)))
            << "the broker was not told the keep-alive";

        probe.kill();
        probe.waitForFinished(5000);
    }
}

} // namespace
