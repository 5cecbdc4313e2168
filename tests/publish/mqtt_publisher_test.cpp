/*
 * Runs MqttPublisher in this process against a broker started for each test and checks, through
 * subscribers, what arrives and which notices the publisher emits. That covers the retained
 * status, link and alarm, the numbered readings, ended events and discovery configs. The
 * Publishing fixture owns a temporary directory, the broker built on it, the publisher and the
 * notices it collects. A test starts the broker, subscribes, starts the publisher, publishes, and
 * ends with finishPublisher, which waits for the finished signal. Failures are staged by stopping,
 * freezing or restarting the broker, by closed ports, an unknown host name, a resetting server, a
 * silent server and a relay that records each connection's bytes.
 */
#include "publish/mqtt_publisher.h"
#include "publish/test_broker.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "common/file_bytes.h"
#include "common/wait.h"

#include "common/printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sys/socket.h>

// The publisher in this process against a Mosquitto broker of the test's own, watched by
// mosquitto_sub as a dashboard would watch it.

namespace {

// These all follow from settingsFor's prefix "galvora" and meter id "board7"; the wildcard in
// kTopics covers every topic below the meter.
const QString kMeter = QStringLiteral("board7");
const QString kTopics = QStringLiteral("galvora/board7/#");
const QString kStatusTopic = QStringLiteral("galvora/board7/status");
const QString kLinkTopic = QStringLiteral("galvora/board7/link");
const QString kReadingTopic = QStringLiteral("galvora/board7/reading");
const QString kAlarmTopic = QStringLiteral("galvora/board7/alarm");
const QString kEventTopic = QStringLiteral("galvora/board7/event");

// Readings of every kind in turn, as the log writes them: mA and A, a negative one, an
// overload, no valid reading, and readings judged against a limit.
PublishedReading sampleReading(int n) {
    // Six kinds, picked in turn by n modulo 6: reading n = 7 is the second kind, the negative DC
    // one.
    static const PublishedReading kinds[] = {
        {{},
         QStringLiteral("12.34"),
         QStringLiteral("mA"),
         QStringLiteral("AC"),
         QStringLiteral("0.01234"),
         QStringLiteral("ok"),
         {},
         {}},
        {{},
         QStringLiteral("-0.5"),
         QStringLiteral("A"),
         QStringLiteral("DC"),
         QStringLiteral("-0.5"),
         QStringLiteral("ok"),
         {},
         {}},
        {{},
         QStringLiteral("OL"),
         QStringLiteral("mA"),
         QStringLiteral("AC"),
         {},
         QStringLiteral("overload"),
         {},
         {}},
        {{},
         {},
         QStringLiteral("mA"),
         QStringLiteral("DC"),
         {},
         QStringLiteral("out-of-range"),
         {},
         {}},
        {{},
         QStringLiteral("0.50"),
         QStringLiteral("mA"),
         QStringLiteral("AC"),
         QStringLiteral("0.0005"),
         QStringLiteral("ok"),
         QStringLiteral("0.03"),
         QStringLiteral("pass")},
        {{},
         QStringLiteral("31.00"),
         QStringLiteral("mA"),
         QStringLiteral("AC"),
         QStringLiteral("0.031"),
         QStringLiteral("ok"),
         QStringLiteral("0.03"),
         QStringLiteral("fail")},
    };
    // The static table is copied, so setting the time never changes it.
    PublishedReading reading = kinds[n % std::size(kinds)];
    // n % 60 padded to two digits gives the seconds: n = 7 gives "…14:03:07.250…". Times repeat
    // every 60 readings, so only seq tells reading 1 from reading 61.
    reading.time = QStringLiteral("2026-12-13T14:03:%1.250+01:00").arg(n % 60, 2, 10, QChar(u'0'));
    return reading;
}

// A payload that is not a JSON object yields an empty object, whose missing seq then reads as 0.
QJsonObject jsonOf(const QByteArray& payload) { return QJsonDocument::fromJson(payload).object(); }

QList<qint64> seqsOf(const QList<TestSubscriber::Message>& messages) {
    QList<qint64> seqs;
    for (const TestSubscriber::Message& message : messages)
        seqs.append(jsonOf(message.payload).value(u"seq").toInteger());
    return seqs;
}

QList<QByteArray> payloadsOf(const QList<TestSubscriber::Message>& messages) {
    QList<QByteArray> payloads;
    for (const TestSubscriber::Message& message : messages)
        payloads.append(message.payload);
    return payloads;
}

// True when every seq from 1 to last is present; duplicates, extra values and order don't matter,
// and a last below 1 is always covered.
bool coversOneTo(const QList<qint64>& seqs, qint64 last) {
    const std::set<qint64> seen(seqs.begin(), seqs.end());
    for (qint64 seq = 1; seq <= last; ++seq) {
        if (!seen.count(seq))
            return false;
    }
    return true;
}

// A subscriber to the topics; the rest of its setup is changed where a test needs it.
TestSubscriber::Setup watching(const QStringList& topics) {
    TestSubscriber::Setup setup;
    setup.topics = topics;
    return setup;
}

// A dashboard whose session the broker keeps, so that it misses nothing while away.
TestSubscriber::Setup watchingAlways(const QStringList& topics) {
    TestSubscriber::Setup setup = watching(topics);
    // A fixed client id and a kept session, used together with keepingSessions in the tests that
    // stop, freeze or restart the broker.
    setup.clientId = QStringLiteral("dashboard");
    setup.keepSession = true;
    return setup;
}

// Broker persistence on, for the tests whose broker is stopped, frozen or restarted while a
// dashboard keeps its session.
TestBroker::Setup keepingSessions() {
    TestBroker::Setup setup;
    setup.persistence = true;
    return setup;
}

class Publishing : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    // An ASSERT in a void helper only leaves the helper: the calling test carries on after a
    // failed start, and its later waits fail instead.
    void startBroker(const TestBroker::Setup& setup = {}) {
        QString error;
        ASSERT_TRUE(broker.start(setup, &error)) << error.toStdString();
    }

    void restartBroker() {
        QString error;
        ASSERT_TRUE(broker.restart(&error)) << error.toStdString();
    }

    void subscribe(TestSubscriber& subscriber, quint16 port, TestSubscriber::Setup setup) {
        QString error;
        ASSERT_TRUE(subscriber.start(port, setup, &error)) << error.toStdString();
    }

    // Plain TCP to the loopback address under the prefix "galvora"; broker holds tls, host, port
    // and prefix in that order, and every other setting keeps its default.
    BrokerSettings settingsFor(quint16 port) const {
        BrokerSettings settings;
        settings.broker = {false, QStringLiteral("127.0.0.1"), port, QStringLiteral("galvora")};
        settings.meterId = kMeter;
        return settings;
    }

    // The notices and the flag are reset before the new publisher exists, and the assignment
    // destroys any earlier one, so the cases of a loop never mix notices. The signals are
    // connected before start, so a notice sent while starting is caught.
    MqttPublisher& startPublisher(const BrokerSettings& settings) {
        notices.clear();
        finished = false;
        publisher = std::make_unique<MqttPublisher>(settings, QStringLiteral("1.0.0"));
        QObject::connect(publisher.get(), &MqttPublisher::notice,
                         [this](const QString& message) { notices.append(message); });
        QObject::connect(publisher.get(), &MqttPublisher::finished, [this] { finished = true; });
        publisher->start();
        return *publisher;
    }

    // The index comes from readingsTaken, so calls in a row continue the sample sequence: the
    // reading with seq n was built from sampleReading(n − 1), which the first test relies on.
    void publishReadings(int count) {
        for (int i = 0; i < count; ++i)
            publisher->publishReading(sampleReading(int(publisher->readingsTaken())));
    }

    // Waits the finish and close times plus a second of slack; false if finished never came.
    bool finishPublisher() {
        publisher->finish();
        return waitUntil([&] { return finished; },
                         MqttPublisher::kFinishTimeMs + MqttPublisher::kCloseTimeMs + 1000);
    }

    QStringList noticesWith(const QString& part) const { return notices.filter(part); }

    // Member order matters: dir comes before the broker built on its path, and on destruction the
    // publisher goes first, then the broker, then the directory.
    QTemporaryDir dir;
    TestBroker broker{dir.path()};
    std::unique_ptr<MqttPublisher> publisher;
    QStringList notices;
    bool finished = false;
};

// A second publisher beside the fixture's, with its own notices.
struct OtherPublisher {
    // Wired like the fixture's startPublisher, signals before start.
    explicit OtherPublisher(const BrokerSettings& settings)
        : publisher(settings, QStringLiteral("1.0.0")) {
        QObject::connect(&publisher, &MqttPublisher::notice,
                         [this](const QString& message) { notices.append(message); });
        QObject::connect(&publisher, &MqttPublisher::finished, [this] { finished = true; });
        publisher.start();
    }
    // The same bound as finishPublisher.
    bool finish() {
        publisher.finish();
        return waitUntil([&] { return finished; },
                         MqttPublisher::kFinishTimeMs + MqttPublisher::kCloseTimeMs + 1000);
    }

    MqttPublisher publisher;
    QStringList notices;
    bool finished = false;
};

// One run from connecting to a clean end: the status goes "online" then "offline", the link and
// status stay retained for later subscribers, and readings arrive numbered and never retained.
TEST_F(Publishing, PublishesStatusLinkAndNumberedReadingsAndLeavesOfflineAtACleanEnd) {
    startBroker();
    TestSubscriber dashboard;
    subscribe(dashboard, broker.port(), watching({kTopics}));
    startPublisher(settingsFor(broker.port()));
    // Waiting for the connection first puts this "up" after the link state sent on connecting, the
    // first "down" in the expected link list.
    ASSERT_TRUE(waitUntil([&] { return publisher->isConnected(); }));
    publisher->publishLinkChange(true);
    // Taken and ended at once: the end sends everything first.
    constexpr int kReadings = 200;
    publishReadings(kReadings);
    ASSERT_TRUE(finishPublisher());
    // Messages can still be on their way after finished, so the test waits for both statuses and
    // all readings.
    ASSERT_TRUE(waitUntil([&] {
        return dashboard.messagesOn(kStatusTopic).size() >= 2 &&
               dashboard.messagesOn(kReadingTopic).size() >= kReadings;
    }));

    // All 200 went and none waited or were dropped, though finish came right after the last
    // publishReading.
    EXPECT_EQ(publisher->readingsPublished(), kReadings);
    EXPECT_EQ(publisher->readingsQueued(), 0);
    EXPECT_EQ(publisher->readingsDropped(), 0);
    EXPECT_EQ(payloadsOf(dashboard.messagesOn(kStatusTopic)),
              (QList<QByteArray>{"online", "offline"}));
    // "online" first; at the end the link "down", then "offline" last.
    EXPECT_EQ(dashboard.messages().first().topic, kStatusTopic);
    EXPECT_EQ(dashboard.messages().last().topic, kStatusTopic);
    EXPECT_EQ(dashboard.messages().at(dashboard.messages().size() - 2).topic, kLinkTopic);
    EXPECT_EQ(payloadsOf(dashboard.messagesOn(kLinkTopic)),
              (QList<QByteArray>{"down", "up", "down"}));
    const QList<TestSubscriber::Message> readings = dashboard.messagesOn(kReadingTopic);
    ASSERT_EQ(readings.size(), kReadings);
    // Reading i is compared with sampleReading(i) and with seq i + 1, which checks both each
    // payload and that the order was kept.
    for (int i = 0; i < kReadings; ++i) {
        SCOPED_TRACE(testing::Message()
                     << "reading " << i + 1 << ": " << readings[i].payload.toStdString());
        const PublishedReading sent = sampleReading(i);
        const QJsonObject json = jsonOf(readings[i].payload);
        EXPECT_FALSE(readings[i].retained);
        EXPECT_EQ(json.value(u"seq").toInteger(), i + 1);
        EXPECT_EQ(json.value(u"time").toString(), sent.time);
        EXPECT_EQ(json.value(u"reading").toString(), sent.reading);
        EXPECT_EQ(json.value(u"unit").toString(), sent.unit);
        EXPECT_EQ(json.value(u"mode").toString(), sent.mode);
        EXPECT_EQ(json.value(u"status").toString(), sent.status);
        // The payload's amperes text is parsed back as a double, so it is compared as a number.
        if (sent.amperes.isEmpty())
            EXPECT_TRUE(json.value(u"amperes").isNull());
        else
            EXPECT_DOUBLE_EQ(json.value(u"amperes").toDouble(), sent.amperes.toDouble());
        // limit_a and verdict are both present exactly when a limit was given; the verdict key
        // depends on the limit, not on the verdict's own text.
        EXPECT_EQ(json.contains(u"limit_a"), !sent.limitA.isEmpty());
        EXPECT_EQ(json.contains(u"verdict"), !sent.limitA.isEmpty());
        if (!sent.limitA.isEmpty()) {
            EXPECT_DOUBLE_EQ(json.value(u"limit_a").toDouble(), sent.limitA.toDouble());
            EXPECT_EQ(json.value(u"verdict").toString(), sent.verdict);
        }
    }

    // A dashboard that starts now finds the meter offline and its link down; a reading is
    // never kept.
    TestSubscriber later;
    subscribe(later, broker.port(), watching({kTopics}));
    // Two retained messages are expected, the status and the link.
    ASSERT_TRUE(waitUntil([&] { return later.messages().size() >= 2; }));
    for (const TestSubscriber::Message& message : later.messages())
        EXPECT_TRUE(message.retained) << message.topic.toStdString();
    EXPECT_EQ(payloadsOf(later.messagesOn(kStatusTopic)), QList<QByteArray>{"offline"});
    EXPECT_EQ(payloadsOf(later.messagesOn(kLinkTopic)), QList<QByteArray>{"down"});
    EXPECT_TRUE(later.messagesOn(kReadingTopic).isEmpty());
}

// A leakage event ended by a pass, as the run reports it.
LeakageEvent sampleEvent(int second) {
    // at(s, ms) makes a time at second s: sampleEvent(5) starts at 02:14:05 and 5000 ms, peaks at
    // 06 and 6000 ms, and ends at 07 and 7000 ms. A second above 57 would push the end past :59.
    const auto at = [](int s, qint64 ms) {
        return EventTime{QStringLiteral("2026-12-13T02:14:%1.000+01:00").arg(s, 2, 10, QChar(u'0')),
                         0, ms};
    };
    LeakageEvent event;
    event.start = at(second, second * 1000);
    event.end = at(second + 2, second * 1000 + 2000);
    event.readings = 4;
    event.peak = {QStringLiteral("12.00"),
                  QStringLiteral("mA"),
                  QStringLiteral("AC"),
                  QStringLiteral("0.012"),
                  at(second + 1, second * 1000 + 1000),
                  0.012};
    event.endedBy = EventEnd::Pass;
    event.limitA = QStringLiteral("0.009");
    return event;
}

// The alarm is "off" from the connection on, "on" while an event is under way and "off"
// again at its end and at a clean end, always retained; each ended event goes to the event
// topic once, not retained, with the fields of its row in the events file.
TEST_F(Publishing, TheAlarmFollowsTheEventsAndEachEndedEventIsPublishedOnce) {
    startBroker();
    TestSubscriber dashboard;
    subscribe(dashboard, broker.port(), watching({kTopics}));
    startPublisher(settingsFor(broker.port()));
    ASSERT_TRUE(waitUntil([&] { return publisher->isConnected(); }));
    // The "off" sent on connecting is awaited first, so every expected list starts with it.
    ASSERT_TRUE(waitUntil([&] { return !dashboard.messagesOn(kAlarmTopic).isEmpty(); }));
    const std::vector<LeakageEvent> events = {sampleEvent(5), sampleEvent(20)};
    // For each event: alarm on, one reading, alarm off, then the ended event.
    for (const LeakageEvent& event : events) {
        publisher->publishAlarm(true);
        publishReadings(1);
        publisher->publishAlarm(false);
        publisher->publishEvent(event);
    }
    // An event under way when the run ends cleanly: its end reaches the broker before the
    // alarm is put out.
    publisher->publishAlarm(true);
    ASSERT_TRUE(finishPublisher());
    ASSERT_TRUE(waitUntil([&] { return dashboard.messagesOn(kStatusTopic).size() >= 2; }));

    const QList<TestSubscriber::Message> alarms = dashboard.messagesOn(kAlarmTopic);
    // Seven in all: the "off" on connecting, an "on" and "off" for each event, the "on" of the
    // last publishAlarm, and the "off" sent at the clean end.
    EXPECT_EQ(payloadsOf(alarms),
              (QList<QByteArray>{"off", "on", "off", "on", "off", "on", "off"}));
    const QList<TestSubscriber::Message> ended = dashboard.messagesOn(kEventTopic);
    ASSERT_EQ(ended.size(), qsizetype(events.size()));
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(ended[i].retained);
        // Byte for byte what eventPayload gives for the same event.
        EXPECT_EQ(ended[i].payload, eventPayload(events[i]));
        EXPECT_EQ(jsonOf(ended[i].payload).value(u"start").toString(), events[i].start.text);
    }
    // Each event's message follows the alarm's "off" for it.
    QStringList order;
    for (const TestSubscriber::Message& message : dashboard.messages()) {
        if (message.topic == kAlarmTopic || message.topic == kEventTopic)
            order.append(message.topic == kEventTopic ? "event" : message.payload);
    }
    // The last "on" and "off" have no event after them, since publishEvent was never called for
    // that one.
    EXPECT_EQ(order, (QStringList{"off", "on", "off", "event", "on", "off", "event", "on", "off"}));
    // A dashboard that comes later finds the alarm off, retained, and no event.
    TestSubscriber later;
    subscribe(later, broker.port(), watching({kTopics}));
    ASSERT_TRUE(waitUntil([&] { return !later.messagesOn(kAlarmTopic).isEmpty(); }));
    EXPECT_EQ(payloadsOf(later.messagesOn(kAlarmTopic)), QList<QByteArray>{"off"});
    EXPECT_TRUE(later.messagesOn(kAlarmTopic).first().retained);
    // Events are never retained, so a subscriber that comes later gets none.
    EXPECT_TRUE(later.messagesOn(kEventTopic).isEmpty());
}

// Readings taken while the broker is down wait in memory and all arrive once it is back. Discovery
// and status are published again on the new connection.
TEST_F(Publishing, SendsEveryReadingAfterTheBrokerWasStoppedAndStartedAgain) {
    startBroker(keepingSessions());
    TestSubscriber dashboard;
    // homeassistant/# too, to count the discovery configs sent on each connection.
    subscribe(dashboard, broker.port(),
              watchingAlways({kTopics, QStringLiteral("homeassistant/#")}));
    BrokerSettings settings = settingsFor(broker.port());
    settings.discovery = true;
    startPublisher(settings);
    publisher->publishLinkChange(true);
    publishReadings(5);
    ASSERT_TRUE(waitUntil([&] { return publisher->readingsPublished() == 5; }));

    broker.stop();
    // The publisher must see the loss before the next readings, so they are the ones that wait.
    ASSERT_TRUE(waitUntil([&] { return !publisher->isConnected(); }));
    // Eight wait while the broker is down and four more may come before or after reconnecting: 5 +
    // 8 + 4 = 17 in all. The 30 s give the back-off room to reach the restarted broker.
    publishReadings(8);
    restartBroker();
    publishReadings(4);
    ASSERT_TRUE(waitUntil([&] { return publisher->readingsPublished() == 17; }, 30'000))
        << notices.join(u'\n').toStdString();
    // The dashboard, through its kept session, must have seen every seq from 1 to 17, duplicates
    // allowed.
    ASSERT_TRUE(waitUntil(
        [&] { return coversOneTo(seqsOf(dashboard.messagesOn(kReadingTopic)), 17); }, 10'000))
        << "seqs seen: "
        << QDebug::toString(seqsOf(dashboard.messagesOn(kReadingTopic))).toStdString();

    EXPECT_EQ(publisher->readingsQueued(), 0);
    // One loss, one notice of it.
    EXPECT_EQ(noticesWith(QStringLiteral("lost the connection")).size(), 1)
        << notices.join(u'\n').toStdString();
    // The connection was lost soon after it was made: the new one counts once it holds.
    EXPECT_TRUE(waitUntil([&] { return !noticesWith(QStringLiteral("again")).isEmpty(); },
                          MqttPublisher::kHoldMs + 2000));
    EXPECT_EQ(noticesWith(QStringLiteral("again")).size(), 1) << notices.join(u'\n').toStdString();
    // Discovery and the status again on the new connection.
    EXPECT_GE(dashboard
                  .messagesOn(discoveryTopic(QStringLiteral("homeassistant"),
                                             QStringLiteral("galvora"), kMeter))
                  .size(),
              2);
    // The last status is "online", so nothing from the old connection came after the new one's.
    EXPECT_EQ(payloadsOf(dashboard.messagesOn(kStatusTopic)).last(), QByteArray("online"));
    ASSERT_TRUE(finishPublisher());
}

// A broker that keeps the connection open but stops answering: the keep-alive finds the silence,
// the publisher gives up on it, and every reading still arrives after the broker thaws.
TEST_F(Publishing, GivesUpOnABrokerThatStopsAnsweringAndSendsEverythingOnceItIsBack) {
    startBroker(keepingSessions());
    TestSubscriber dashboard;
    subscribe(dashboard, broker.port(), watchingAlways({kTopics}));
    BrokerSettings settings = settingsFor(broker.port());
    // A 5 s keep-alive keeps the detection within the wait below, 2 × 5000 + 2000 = 12 000 ms.
    settings.keepaliveSeconds = 5;
    startPublisher(settings);
    publishReadings(2);
    ASSERT_TRUE(waitUntil([&] { return publisher->readingsPublished() == 2; }));

    broker.freeze();
    publishReadings(3);
    // Silence is noticed within two keep-alive periods: a ping after one, no answer by the
    // next. The keep-alive is looked after every second.
    EXPECT_TRUE(waitUntil(
        [&] { return !noticesWith(QStringLiteral("the broker stopped answering")).isEmpty(); },
        2 * 5000 + 2000))
        << notices.join(u'\n').toStdString();
    // Three more after the publisher gave up, so 2 + 3 + 3 = 8 in all; the middle three were
    // handed to the silent connection.
    publishReadings(3);
    broker.thaw();
    // 40 s leaves room for the back-off, which never waits more than 30 s.
    ASSERT_TRUE(waitUntil([&] { return publisher->readingsPublished() == 8; }, 40'000))
        << notices.join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil(
        [&] { return coversOneTo(seqsOf(dashboard.messagesOn(kReadingTopic)), 8); }, 10'000));
    // The old connection's will, if the broker sent it, came before the new "online".
    ASSERT_TRUE(waitUntil(
        [&] { return payloadsOf(dashboard.messagesOn(kStatusTopic)).last() == "online"; }));
    ASSERT_TRUE(finishPublisher());
}

TEST_F(Publishing, DropsTheOldestReadingsWhenTheQueueIsFullAndSaysHowManyOnce) {
    startBroker(keepingSessions());
    TestSubscriber dashboard;
    subscribe(dashboard, broker.port(), watchingAlways({kTopics}));
    // Stopped before the publisher starts, so nothing leaves before the queue fills.
    broker.stop();

    BrokerSettings settings = settingsFor(broker.port());
    settings.queueLimit = 5;
    startPublisher(settings);
    // Readings are taken only after the first connection attempt has failed.
    ASSERT_TRUE(waitUntil([&] { return !noticesWith(QStringLiteral("cannot connect")).isEmpty(); }))
        << notices.join(u'\n').toStdString();
    publishReadings(12);
    // 12 − 5 = 7 dropped, the five newest held.
    EXPECT_EQ(publisher->readingsDropped(), 7);
    EXPECT_EQ(publisher->readingsQueued(), 5);

    restartBroker();
    ASSERT_TRUE(waitUntil([&] { return publisher->readingsPublished() == 5; }, 40'000))
        << notices.join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return dashboard.messagesOn(kReadingTopic).size() >= 5; }, 10'000));
    // A subscriber sees the gap in seq.
    EXPECT_EQ(seqsOf(dashboard.messagesOn(kReadingTopic)), (QList<qint64>{8, 9, 10, 11, 12}));
    // Exactly one notice with the count, and the count is of readings only.
    EXPECT_EQ(noticesWith(QStringLiteral("dropped")),
              QStringList{QStringLiteral("MQTT: the queue was full (5 messages) while the broker "
                                         "was away; the 7 oldest readings were dropped")});
    ASSERT_TRUE(finishPublisher());
}

TEST_F(Publishing, EndsAtOnceWithoutABrokerAndCountsWhatWaits) {
    // freePort gives a port nothing listens on.
    startPublisher(settingsFor(freePort()));
    publisher->publishLinkChange(true);
    publishReadings(3);
    // Without a broker, finish ends at once; the link change is no reading, so three readings
    // remain queued.
    ASSERT_TRUE(finishPublisher());
    EXPECT_EQ(publisher->readingsPublished(), 0);
    EXPECT_EQ(publisher->readingsQueued(), 3);
    // Nothing is taken after the end.
    publishReadings(1);
    EXPECT_EQ(publisher->readingsQueued(), 3);
}

TEST_F(Publishing, RefusedLoginSaysSoOnceAndPublishesNothing) {
    const QString password = QStringLiteral("right-pass-4711");
    const TestBroker::Login watcher{QStringLiteral("watcher"), QStringLiteral("watch-pass")};
    TestBroker::Setup logins;
    // The broker requires a login; the watcher's lets the dashboard subscribe in both cases.
    logins.logins = {{QStringLiteral("meter"), password}, watcher};
    startBroker(logins);
    struct Case {
        const char* name;
        QString password;
        bool accepted;
    };
    const Case cases[] = {
        {"the right password", password, true},
        {"a wrong password", QStringLiteral("wrong-pass-0815"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSubscriber::Setup watcherSetup = watching({kTopics});
        watcherSetup.login = watcher;
        TestSubscriber dashboard;
        subscribe(dashboard, broker.port(), watcherSetup);
        BrokerSettings settings = settingsFor(broker.port());
        settings.user = QStringLiteral("meter");
        settings.password = c.password;
        // Read before starting, so the retries of a refused login can be counted.
        const int connectionsBefore = broker.connectionsSeen();
        startPublisher(settings);
        publisher->publishLinkChange(true);
        publishReadings(3);
        if (c.accepted) {
            EXPECT_TRUE(waitUntil([&] { return dashboard.messagesOn(kReadingTopic).size() == 3; }));
        } else {
            ASSERT_TRUE(waitUntil(
                [&] { return !noticesWith(QStringLiteral("refused the login")).isEmpty(); }));
            // Tried again after a second, and again not told twice.
            ASSERT_TRUE(
                waitUntil([&] { return broker.connectionsSeen() >= connectionsBefore + 2; }));
            EXPECT_EQ(noticesWith(QStringLiteral("refused the login")).size(), 1);
            EXPECT_EQ(noticesWith(QStringLiteral("refused the login")).first(),
                      QStringLiteral("MQTT: 127.0.0.1:%1 refused the login of user meter: "
                                     "Connection Refused: not authorised; check --mqtt-user and "
                                     "the password (GALVORA_MQTT_PASSWORD or "
                                     "--mqtt-password-file); readings wait in memory")
                          .arg(broker.port()));
            // The readings go on being taken.
            publishReadings(2);
            // 3 + 2 = 5 readings queued, none published.
            EXPECT_EQ(publisher->readingsQueued(), 5);
            EXPECT_EQ(publisher->readingsPublished(), 0);
            // Only what the broker kept from before: nothing new.
            for (const TestSubscriber::Message& message : dashboard.messages())
                EXPECT_TRUE(message.retained) << message.topic.toStdString();
        }
        // In neither case does the password appear in any notice.
        for (const QString& notice : notices)
            EXPECT_FALSE(notice.contains(c.password)) << notice.toStdString();
        // Each case's publisher is finished before the next startPublisher replaces it.
        ASSERT_TRUE(finishPublisher());
    }
}

// TLS through a recording relay: the broker must be verified against the given CA and under the
// host's name, and the relay shows what crossed the wire.
TEST_F(Publishing, TlsVerifiesTheBrokerAndSendsNothingInTheClear) {
    QString error;
    // Writes the ca.crt and other-ca.crt files the cases use into the test directory.
    ASSERT_TRUE(TestBroker::makeCertificates(dir.path(), &error)) << error.toStdString();
    const QString password = QStringLiteral("tls-pass-2718");
    const TestBroker::Login watcher{QStringLiteral("watcher"), QStringLiteral("watch-pass")};
    TestBroker::Setup tls;
    tls.logins = {{QStringLiteral("meter"), password}, watcher};
    tls.tls = true;
    startBroker(tls);
    TestSubscriber::Setup watcherSetup = watching({kTopics});
    watcherSetup.login = watcher;
    // The dashboard goes over TLS straight to the broker, checking it with the test CA.
    watcherSetup.caFile = path(QStringLiteral("ca.crt"));

    struct Case {
        const char* name;
        const char* host;
        const char* caFile;
        const char* notice;     // what the notice says; the connection works when it is "connected"
        const char* serverName; // the name the handshake asks for, if any
        RecordingRelay::Connecting connecting;
    };
    // The first and last cases connect. With an IP address as host the handshake names no server,
    // so there is nothing to look for in it.
    const Case cases[] = {
        {"the test CA", "localhost", "ca.crt", "connected", "localhost",
         RecordingRelay::Connecting::AtOnce},
        {"another CA", "localhost", "other-ca.crt", "the broker's certificate was not accepted (",
         "localhost", RecordingRelay::Connecting::AtOnce},
        {"an address the certificate does not name", "127.0.0.1", "ca.crt",
         "the broker's certificate is not for 127.0.0.1", nullptr,
         RecordingRelay::Connecting::AtOnce},
        // The handshake's first message waits for the connection to be made.
        {"a connection slow to be made", "localhost", "ca.crt", "connected", "localhost",
         RecordingRelay::Connecting::Slowly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSubscriber dashboard;
        subscribe(dashboard, broker.port(), watcherSetup);
        // The relay stands between publisher and broker and keeps the bytes of each connection;
        // the mode says how soon it makes the connection.
        RecordingRelay relay(broker.port(), c.connecting);
        BrokerSettings settings = settingsFor(relay.port());
        settings.broker.tls = true;
        settings.broker.host = QLatin1String(c.host);
        settings.caCertificates = readIfAny(path(QLatin1String(c.caFile)));
        settings.user = QStringLiteral("meter");
        settings.password = password;
        startPublisher(settings);
        publisher->publishLinkChange(true);
        publishReadings(3);
        ASSERT_TRUE(
            waitUntil([&] { return !noticesWith(QLatin1String(c.notice)).isEmpty(); }, 10'000))
            << notices.join(u'\n').toStdString();
        const bool works = QLatin1String(c.notice) == QLatin1String("connected");
        if (works) {
            EXPECT_TRUE(waitUntil([&] { return dashboard.messagesOn(kReadingTopic).size() == 3; }));
            // A working connection says nothing but "connected".
            EXPECT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
        } else {
            // A failed one says so exactly once, in a notice with "TLS with".
            EXPECT_EQ(noticesWith(QStringLiteral("TLS with")).size(), 1);
        }
        ASSERT_TRUE(finishPublisher());
        // After finishing: three readings through a verified connection, none otherwise.
        EXPECT_EQ(dashboard.messagesOn(kReadingTopic).size(), works ? 3 : 0);

        // Every connection begins with a TLS handshake record, and nothing of MQTT, the
        // user or the password is ever seen on the wire. The handshake names the broker as
        // the URL does, never the address connected to.
        ASSERT_FALSE(relay.connections().isEmpty());
        for (const QByteArray& wire : relay.connections()) {
            // 0x16 followed by 0x03 begins a TLS handshake record; the first 16 bytes are shown in
            // hex on failure.
            EXPECT_TRUE(wire.startsWith("\x16\x03")) << wire.left(16).toHex().toStdString();
            EXPECT_FALSE(wire.contains("MQTT"));
            EXPECT_FALSE(wire.contains("meter"));
            EXPECT_FALSE(wire.contains(password.toUtf8()));
            if (c.serverName) {
                EXPECT_TRUE(wire.contains(c.serverName));
            }
            EXPECT_FALSE(wire.contains("127.0.0.1"));
        }
    }
}

// A server that resets every connection as soon as the client has said something.
class ResettingServer {
public:
    ResettingServer() {
        // Port 0 takes any free loopback port, which port() reports.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // Drains every pending connection; each counts once it is accepted.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections_;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // Linger on with a zero timeout makes the close send a reset instead of an
                    // orderly close, so the client sees "Connection reset by peer" in its
                    // handshake.
                    const linger reset{1, 0};
                    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                                 sizeof reset);
                    socket->abort();
                    socket->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    int connections() const { return connections_; }

private:
    QTcpServer server_;
    int connections_ = 0;
};

// A server that takes every connection and never says a word.
class SilentServer {
public:
    SilentServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // The accepted sockets are children of the server and stay open and unread until it is
            // destroyed.
            while (server_.nextPendingConnection())
                ++connections_;
        });
    }
    quint16 port() const { return server_.serverPort(); }
    int connections() const { return connections_; }

private:
    QTcpServer server_;
    int connections_ = 0;
};

TEST_F(Publishing, SaysWhyTheBrokerCannotBeReachedOnce) {
    startBroker();
    // A broker whose certificate chains to a CA the system does not know.
    QString error;
    // Certificates of their own, none handed to the publisher, whose settings carry no CA, so the
    // broker's chain goes unrecognised.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("tls")));
    ASSERT_TRUE(TestBroker::makeCertificates(path(QStringLiteral("tls")), &error))
        << error.toStdString();
    TestBroker tlsBroker(path(QStringLiteral("tls")));
    TestBroker::Setup tls;
    tls.tls = true;
    ASSERT_TRUE(tlsBroker.start(tls, &error)) << error.toStdString();
    ResettingServer resetting;
    struct Case {
        const char* name;
        const char* host;
        quint16 port;
        bool tls;
        QString notice;
        std::function<int()> attempts; // connections seen by the other side, where it can tell
    };
    // A port nothing listens on, used by the first three cases.
    const quint16 closedPort = freePort();
    // Each notice is a beginning that the first notice must start with, cut where the rest varies.
    // 100000 is the queue limit these settings leave at its default.
    const Case cases[] = {
        {"nothing listening", "127.0.0.1", closedPort, false,
         QStringLiteral("MQTT: cannot connect to 127.0.0.1:%1: Connection refused; readings wait "
                        "in memory (at most 100000 messages) and go once it is back")
             .arg(closedPort),
         nullptr},
        // The handshake's first message is written as the connection begins, and may find
        // the refusal before anything else does.
        {"TLS with nothing listening", "127.0.0.1", closedPort, true,
         QStringLiteral("MQTT: cannot connect to 127.0.0.1:%1: Connection refused; readings wait")
             .arg(closedPort),
         nullptr},
        {"a name that is not found", "no-such-broker.invalid", closedPort, false,
         QStringLiteral("MQTT: cannot find no-such-broker.invalid: "), nullptr},
        {"TLS to a broker without it", "127.0.0.1", broker.port(), true,
         QStringLiteral("MQTT: TLS with 127.0.0.1:%1 failed: the handshake failed (")
             .arg(broker.port()),
         [&] { return broker.connectionsSeen(); }},
        {"a reset in the midst of the TLS handshake", "127.0.0.1", resetting.port(), true,
         QStringLiteral("MQTT: TLS with 127.0.0.1:%1 failed: the handshake failed (Connection "
                        "reset by peer); nothing is sent without a verified TLS connection")
             .arg(resetting.port()),
         [&] { return resetting.connections(); }},
        {"a certificate the system does not trust", "localhost", tlsBroker.port(), true,
         QStringLiteral("MQTT: TLS with localhost:%1 failed: the broker's certificate was not "
                        "accepted (")
             .arg(tlsBroker.port()),
         [&] { return tlsBroker.connectionsSeen(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrokerSettings settings = settingsFor(c.port);
        settings.broker.host = QLatin1String(c.host);
        settings.broker.tls = c.tls;
        startPublisher(settings);
        // Up to 10 s for the first notice.
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 10'000));
        EXPECT_TRUE(notices.first().startsWith(c.notice)) << notices.first().toStdString();
        // Tried again after a second, and not told again.
        if (c.attempts) {
            const int attempts = c.attempts();
            EXPECT_TRUE(waitUntil([&] { return c.attempts() > attempts; }));
        }
        EXPECT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
        ASSERT_TRUE(finishPublisher());
    }
}

TEST_F(Publishing, ABrokerThatNeverAnswersIsToldOnceAndTriedAgain) {
    SilentServer silent;
    // MQTT, and TLS whose handshake goes unanswered, both at once.
    BrokerSettings plain = settingsFor(silent.port());
    // The shortest keep-alive allowed keeps the wait short.
    plain.keepaliveSeconds = kMinKeepaliveSeconds;
    // The copy differs only in using TLS.
    BrokerSettings tls = plain;
    tls.broker.tls = true;
    startPublisher(plain);
    OtherPublisher other(tls);
    const QString noAnswer =
        QStringLiteral("MQTT: the broker at 127.0.0.1:%1 does not answer; readings wait in memory "
                       "(at most 100000 messages) and go once it is back")
            .arg(silent.port());
    // Within one and a half keep-alive periods.
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty() && !other.notices.isEmpty(); },
                          kMinKeepaliveSeconds * 1500))
        << (notices + other.notices).join(u'\n').toStdString();
    // Each tried again after a second, and not told again.
    ASSERT_TRUE(waitUntil([&] { return silent.connections() >= 4; }));
    EXPECT_EQ(notices, QStringList{noAnswer});
    EXPECT_EQ(other.notices, QStringList{noAnswer});
    ASSERT_TRUE(finishPublisher());
    ASSERT_TRUE(other.finish());
}

TEST_F(Publishing, MetersWhoseNamesOnceRanTogetherPublishSideBySide) {
    startBroker();
    // The two meters from the node-id test whose names used to coincide: "plant/north" with
    // "board7" and "plant" with "north_board7".
    BrokerSettings north = settingsFor(broker.port());
    north.broker.prefix = QStringLiteral("plant/north");
    north.discovery = true;
    BrokerSettings plant = north;
    plant.broker.prefix = QStringLiteral("plant");
    plant.meterId = QStringLiteral("north_board7");
    startPublisher(north);
    ASSERT_TRUE(waitUntil([&] { return publisher->isConnected(); }));
    OtherPublisher other(plant);
    ASSERT_TRUE(waitUntil([&] { return other.publisher.isConnected(); }));
    // Readings of both, taken once both are connected, are confirmed: had the second taken
    // the first one's connection over, the broker would have said so by now.
    publishReadings(2);
    for (int i = 0; i < 2; ++i)
        other.publisher.publishReading(sampleReading(i));
    ASSERT_TRUE(waitUntil([&] {
        return publisher->readingsPublished() == 2 && other.publisher.readingsPublished() == 2;
    }));

    // No takeover in the broker's log: the two client ids differ.
    EXPECT_FALSE(broker.log().contains(QStringLiteral("already connected")))
        << broker.log().toStdString();
    EXPECT_TRUE(noticesWith(QStringLiteral("lost")).isEmpty()) << notices.join(u'\n').toStdString();
    EXPECT_TRUE(other.notices.filter(QStringLiteral("lost")).isEmpty())
        << other.notices.join(u'\n').toStdString();
    TestSubscriber homeAssistant;
    subscribe(homeAssistant, broker.port(), watching({QStringLiteral("homeassistant/#")}));
    // Four retained configs are awaited, a sensor and an alarm for each meter.
    ASSERT_TRUE(waitUntil([&] { return homeAssistant.messages().size() >= 4; }));
    std::set<QString> topics;
    std::set<QString> uniqueIds;
    for (const TestSubscriber::Message& config : homeAssistant.messages()) {
        EXPECT_TRUE(config.retained);
        topics.insert(config.topic);
        uniqueIds.insert(jsonOf(config.payload).value(u"unique_id").toString());
    }
    // Two sensors and two alarms, each retained under its own topic with its own id.
    EXPECT_EQ(
        topics,
        (std::set<QString>{
            QStringLiteral("homeassistant/sensor/plant_north_board7/current/config"),
            QStringLiteral("homeassistant/sensor/plant_north__5Fboard7/current/config"),
            QStringLiteral("homeassistant/binary_sensor/plant_north_board7/alarm/config"),
            QStringLiteral("homeassistant/binary_sensor/plant_north__5Fboard7/alarm/config")}));
    // Four configs, four ids, none shared.
    EXPECT_EQ(uniqueIds.size(), 4u);
    ASSERT_TRUE(finishPublisher());
    ASSERT_TRUE(other.finish());
}

TEST_F(Publishing, AnotherClientWithTheSameIdIsNamedOnce) {
    startBroker();
    startPublisher(settingsFor(broker.port()));
    ASSERT_TRUE(waitUntil([&] { return publisher->isConnected(); }));
    // The same prefix and id again: the broker lets each take the connection from the other.
    OtherPublisher other(settingsFor(broker.port()));
    // The notice names the client id made from the shared prefix and id.
    const QString takeover =
        QStringLiteral("MQTT: 127.0.0.1:%1 drops the connection again and again right after "
                       "accepting it; most likely another client uses the id "
                       "galvora-galvora_board7 (give each meter its own --mqtt-id); readings "
                       "wait in memory")
            .arg(broker.port());
    // The wait grows with kDropsAtOnceForTakeover, doubled since the two publishers take turns,
    // plus two seconds.
    ASSERT_TRUE(
        waitUntil([&] { return notices.contains(takeover) && other.notices.contains(takeover); },
                  (MqttPublisher::kDropsAtOnceForTakeover * 2 + 2) * 1000))
        << (notices + other.notices).join(u'\n').toStdString();
    // The id is taken once more, and nothing more is said.
    const qsizetype takeovers = broker.log().count(QStringLiteral("already connected"));
    ASSERT_TRUE(waitUntil(
        [&] { return broker.log().count(QStringLiteral("already connected")) > takeovers; }));
    for (const QStringList& said : {notices, other.notices}) {
        // Exactly three notices each: connected, one loss, then the takeover notice; the later
        // drops bring no notice of their own.
        ASSERT_EQ(said.size(), 3) << said.join(u'\n').toStdString();
        EXPECT_TRUE(said[0].startsWith(QStringLiteral("MQTT: connected to")))
            << said[0].toStdString();
        EXPECT_TRUE(said[1].startsWith(QStringLiteral("MQTT: lost the connection")))
            << said[1].toStdString();
        EXPECT_EQ(said[2], takeover);
    }
    ASSERT_TRUE(finishPublisher());
    ASSERT_TRUE(other.finish());
}

TEST_F(Publishing, DiscoveryConfigsAreRetainedAndDescribeTheCurrentAndTheAlarm) {
    startBroker();
    BrokerSettings settings = settingsFor(broker.port());
    settings.broker.prefix = QStringLiteral("plant/site-3");
    settings.discovery = true;
    // Discovery under "ha" rather than "homeassistant"; the config topics below use it.
    settings.discoveryPrefix = QStringLiteral("ha");
    startPublisher(settings);
    ASSERT_TRUE(waitUntil([&] { return publisher->isConnected(); }));

    // Found by a dashboard that comes after the meter.
    const QString topic = QStringLiteral("ha/sensor/plant_site-3_board7/current/config");
    TestSubscriber homeAssistant;
    // Subscribed only after the publisher connected, so the config is found only because it is
    // retained.
    subscribe(homeAssistant, broker.port(), watching({QStringLiteral("ha/#")}));
    ASSERT_TRUE(waitUntil([&] { return !homeAssistant.messagesOn(topic).isEmpty(); }));
    const TestSubscriber::Message config = homeAssistant.messagesOn(topic).first();
    EXPECT_TRUE(config.retained);
    QJsonParseError parseError;
    const QJsonObject json = QJsonDocument::fromJson(config.payload, &parseError).object();
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << config.payload.toStdString();

    EXPECT_EQ(json.value(u"device_class"), QStringLiteral("current"));
    EXPECT_EQ(json.value(u"unit_of_measurement"), QStringLiteral("mA"));
    EXPECT_EQ(json.value(u"state_class"), QStringLiteral("measurement"));
    EXPECT_EQ(json.value(u"state_topic"), QStringLiteral("plant/site-3/board7/reading"));
    // Available while Galvora is connected and the meter's link is up, both.
    EXPECT_EQ(json.value(u"availability"),
              (QJsonArray{QJsonObject{{"topic", "plant/site-3/board7/status"},
                                      {"payload_available", "online"},
                                      {"payload_not_available", "offline"}},
                          QJsonObject{{"topic", "plant/site-3/board7/link"},
                                      {"payload_available", "up"},
                                      {"payload_not_available", "down"}}}));
    EXPECT_EQ(json.value(u"availability_mode"), QStringLiteral("all"));
    EXPECT_FALSE(json.contains(u"availability_topic"));
    // The node id with "_current" after it, while the alarm's is the node id with "_alarm".
    EXPECT_EQ(json.value(u"unique_id"), QStringLiteral("plant_site-3_board7_current"));
    const QJsonObject device = json.value(u"device").toObject();
    EXPECT_EQ(device.value(u"manufacturer"), QStringLiteral("Galvora"));
    EXPECT_EQ(device.value(u"name"), QStringLiteral("Galvora board7"));
    EXPECT_EQ(device.value(u"identifiers").toArray().first(),
              QStringLiteral("plant_site-3_board7"));
    EXPECT_EQ(device.value(u"sw_version"), QStringLiteral("1.0.0"));

    // And the leakage alarm, a problem sensor on the same device.
    const QString alarmTopic = QStringLiteral("ha/binary_sensor/plant_site-3_board7/alarm/config");
    ASSERT_TRUE(waitUntil([&] { return !homeAssistant.messagesOn(alarmTopic).isEmpty(); }));
    const TestSubscriber::Message alarmConfig = homeAssistant.messagesOn(alarmTopic).first();
    EXPECT_TRUE(alarmConfig.retained);
    const QJsonObject alarm = jsonOf(alarmConfig.payload);
    EXPECT_EQ(alarm.value(u"device_class"), QStringLiteral("problem"));
    EXPECT_EQ(alarm.value(u"state_topic"), QStringLiteral("plant/site-3/board7/alarm"));
    // The alarm shares the sensor's availability and device object exactly.
    EXPECT_EQ(alarm.value(u"availability"), json.value(u"availability"));
    EXPECT_EQ(alarm.value(u"device"), json.value(u"device"));
    ASSERT_TRUE(finishPublisher());
}

} // namespace
