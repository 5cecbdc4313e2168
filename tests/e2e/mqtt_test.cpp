// galvora publishing to a Mosquitto broker of the test's own, end to end: the program run
// from the command line against the simulated meter, watched by mosquitto_sub as a dashboard
// would watch it.

#include "meter_sim.h"
#include "publish/test_broker.h"

#include "common/file_bytes.h"
#include "common/program_run.h"
#include "common/result_check.h"
#include "common/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace {

// Subscribing to the # wildcard under the board7 prefix, the --mqtt-id every run is given,
// receives the status, link and reading topics alike.
const QString kTopics = QStringLiteral("galvora/board7/#");
const QString kStatusTopic = QStringLiteral("galvora/board7/status");
const QString kLinkTopic = QStringLiteral("galvora/board7/link");
const QString kReadingTopic = QStringLiteral("galvora/board7/reading");

// The log's reading rows as reading, unit, mode, amperes and status.
QList<QStringList> loggedReadings(const QString& path) {
    // mid(1) skips the header, and trimmed() drops the line ending. The empty piece after the last
    // newline fails the seven-field check. Event rows (start, stop, link-up, link-down in the
    // status column) are left out, and mid(2, 5) keeps columns 2 to 6.
    QList<QStringList> readings;
    for (const QByteArray& line : readIfAny(path).split('\n').mid(1)) {
        const QStringList fields = QString::fromUtf8(line.trimmed()).split(u',');
        if (fields.size() >= 7 &&
            !QStringList{"start", "stop", "link-up", "link-down"}.contains(fields[6]))
            readings.append(fields.mid(2, 5));
    }
    return readings;
}

// A published reading as the same five texts: the number written as the log writes it.
QStringList publishedFields(const QJsonObject& reading) {
    // The amperes number is written by QJsonDocument itself. For 12.34 mA, {"a":0.01234} is cut
    // after the first colon and its closing brace dropped, giving 0.01234, and that text must
    // equal the log's field. A JSON null becomes an empty string, matching an empty amperes field
    // in the log.
    const QJsonValue amperes = reading.value("amperes");
    return {reading.value("reading").toString(), reading.value("unit").toString(),
            reading.value("mode").toString(),
            amperes.isNull()
                ? QString()
                : QString::fromUtf8(
                      QJsonDocument(QJsonObject{{"a", amperes}}).toJson(QJsonDocument::Compact))
                      .section(u':', 1)
                      .chopped(1),
            reading.value("status").toString()};
}

// The broker's folder lies inside the temporary folder, so dir must stay declared before broker,
// whose initializer calls dir.filePath. SetUp creates that folder before any test starts the
// broker.
class Mqtt : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("broker")));
        ASSERT_TRUE(succeeded(meter.start()));
        meter.setReadings({{1234, 0x22}, {5, 0x59}, {10000, 0x22}, {20000, 0x22}, {987, 0x6A}});
    }

    // An ASSERT in this helper returns only from the helper, so the calling test goes on after a
    // failed start, with the failure recorded.
    void startBroker(const TestBroker::Setup& setup = {}) {
        QString error;
        ASSERT_TRUE(broker.start(setup, &error)) << error.toStdString();
    }

    void subscribe(TestSubscriber& subscriber, TestSubscriber::Setup setup = {}) {
        // An empty topic list means everything under board7.
        if (setup.topics.isEmpty())
            setup.topics = {kTopics};
        QString error;
        ASSERT_TRUE(subscriber.start(broker.port(), setup, &error)) << error.toStdString();
    }

    // Starts galvora on the meter with these further arguments, no display at all; through
    // the command `through` when one is given, with the program and its arguments after it.
    void start(const QStringList& arguments, const QString& password = {},
               const QStringList& through = {}) {
        // Strips every display so galvora cannot open a window. It also strips any inherited
        // GALVORA_MQTT_PASSWORD, so the password comes only from the password argument; an empty
        // argument sets none.
        QProcessEnvironment environment =
            ProgramRun::environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "GALVORA_MQTT_PASSWORD"});
        if (!password.isEmpty())
            environment.insert("GALVORA_MQTT_PASSWORD", password);
        const QStringList own{QStringLiteral(GALVORA_BINARY),
                              "--headless",
                              "--port",
                              meter.devicePath(),
                              "--mqtt-id",
                              "board7"};
        // With a through command, the program path becomes one of its arguments and
        // command.first() is the wrapper, such as unshare from withHostsFile.
        const QStringList command = through + own + arguments;
        galvora.start(command.first(), command.mid(1), environment);
    }

    // A command that runs the rest of its line seeing the file `hosts` as /etc/hosts, in a
    // private mount namespace of its own, so that nothing outside it sees the change.
    static QStringList withHostsFile(const QString& hosts) {
        // Under sh -c the word after the script becomes $0, here the hosts path, and the galvora
        // command line fills $@. The bind mount shadows /etc/hosts, and exec replaces the shell so
        // that the signals and the exit code are galvora's.
        return {"unshare", "--mount", "sh", "-c", R"(mount --bind "$0" /etc/hosts && exec "$@")",
                hosts};
    }

    QString url(const char* scheme = "mqtt", const char* host = "127.0.0.1") const {
        return QStringLiteral("%1://%2:%3")
            .arg(QLatin1String(scheme), QLatin1String(host))
            .arg(broker.port());
    }

    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    static QList<QJsonObject> readings(TestSubscriber& subscriber) {
        QList<QJsonObject> list;
        for (const TestSubscriber::Message& message : subscriber.messagesOn(kReadingTopic))
            list.append(QJsonDocument::fromJson(message.payload).object());
        return list;
    }

    // QoS 1 may deliver a message more than once, so a std::set keeps each seq only once. The
    // tests compare its size with the number of logged readings.
    static std::set<qint64> seqs(TestSubscriber& subscriber) {
        std::set<qint64> all;
        for (const QJsonObject& reading : readings(subscriber))
            all.insert(reading.value("seq").toInteger());
        return all;
    }

    // What a dashboard that comes later finds retained on the topic.
    QByteArray retained(const QString& topic) {
        // Uses a fresh subscriber on the single topic. The result of waitUntil is ignored, so 5 s
        // of silence yields an empty result. Only a last message flagged retained counts, so a
        // live publish arriving by chance does not pass as retained state.
        TestSubscriber later;
        subscribe(later, {{topic}, {}, false, {}, {}});
        waitUntil([&] { return !later.messagesOn(topic).isEmpty(); }, 5000);
        const QList<TestSubscriber::Message> messages = later.messagesOn(topic);
        return messages.isEmpty() || !messages.last().retained ? QByteArray()
                                                               : messages.last().payload;
    }

    static QByteArray lastPayload(TestSubscriber& subscriber, const QString& topic) {
        const QList<TestSubscriber::Message> messages = subscriber.messagesOn(topic);
        // Empty when nothing has arrived on the topic.
        return messages.isEmpty() ? QByteArray() : messages.last().payload;
    }

    QTemporaryDir dir;
    MeterSim meter;
    TestBroker broker{dir.filePath("broker")};
    ProgramRun galvora;
};

TEST_F(Mqtt, ARunPublishesItsStateAndEveryLoggedReadingAndEndsOffline) {
    startBroker();
    TestSubscriber dashboard;
    subscribe(dashboard);
    const QString log = path("board7.csv");
    start({"--mqtt", url(), "--log", log, "--samples", "5", "--limit", "rcd30"});
    ASSERT_EQ(galvora.exitCode(), 4) << galvora.errors().toStdString(); // 12.34 mA fails the limit

    // The process has already ended, but delivery to the subscriber passes through the broker, so
    // the test waits for the five messages.
    ASSERT_TRUE(waitUntil([&] { return readings(dashboard).size() >= 5; }, 10000));
    const QList<QJsonObject> published = readings(dashboard);
    const QList<QStringList> logged = loggedReadings(log);
    ASSERT_EQ(logged.size(), 5);
    ASSERT_EQ(published.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Seqs start at 1 and follow the log's order. Each published reading carries the same five
        // texts as its log row, plus the limit in A and a time that contains T.
        EXPECT_EQ(published[i].value("seq").toInteger(), i + 1);
        EXPECT_EQ(publishedFields(published[i]), logged[i]);
        EXPECT_EQ(published[i].value("limit_a").toDouble(), 0.009);
        EXPECT_TRUE(published[i].value("time").toString().contains(u'T'));
    }
    EXPECT_EQ(published[0].value("verdict").toString(), "fail");

    QByteArrayList statuses;
    for (const TestSubscriber::Message& message : dashboard.messagesOn(kStatusTopic))
        statuses.append(message.payload);
    // The first status is online and the last offline. The final offline and link down are also
    // retained, so a dashboard connecting after the run still finds them.
    EXPECT_EQ(statuses.value(0), "online");
    EXPECT_EQ(statuses.last(), "offline");
    // The meter is no longer watched: the link ends down.
    EXPECT_EQ(lastPayload(dashboard, kLinkTopic), "down");
    EXPECT_EQ(retained(kStatusTopic), "offline");
    EXPECT_EQ(retained(kLinkTopic), "down");
    // The closing summary on stderr counts the messages published and those left in the queue.
    EXPECT_TRUE(galvora.errors().contains("5 published, 0 still queued"))
        << galvora.errors().toStdString();
}

// The broker stops (SIGTERM) for a while and comes back: every reading arrives, in order of
// its seq, none lost. The broker keeps the subscriber's session (persistence, a fixed client
// id, no clean session, QoS 1), so that what it missed is not lost on its side either.
TEST_F(Mqtt, ReadingsTakenWhileTheBrokerIsAwayAreSentWhenItIsBack) {
    // Broker setup fields in order are persistence, logins and TLS; here only persistence is on.
    startBroker({true, {}, false});
    TestSubscriber dashboard;
    subscribe(dashboard, {{kTopics}, QStringLiteral("dashboard"), true, {}, {}});
    const QString log = path("board7.csv");
    start({"--mqtt", url(), "--log", log});
    ASSERT_TRUE(waitUntil([&] { return readings(dashboard).size() >= 3; }, 20000));

    // While the broker is down, galvora keeps logging. Six more logged readings show that the run
    // went on, and those readings must still reach the dashboard later.
    broker.stop();
    const qsizetype before = loggedReadings(log).size();
    ASSERT_TRUE(waitUntil([&] { return loggedReadings(log).size() >= before + 6; }, 20000));
    QString error;
    ASSERT_TRUE(broker.restart(&error)) << error.toStdString();
    // The dashboard comes back to the broker on its own; what it missed waits there.
    ASSERT_TRUE(waitUntil([&] { return readings(dashboard).size() > before + 6; }, 40000));

    // SIGTERM ends the run normally with code 0. Afterwards every seq from 1 up to the final
    // logged count must arrive, duplicates aside.
    galvora.sendSignal(SIGTERM);
    ASSERT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    const qsizetype total = loggedReadings(log).size();
    ASSERT_TRUE(waitUntil([&] { return qsizetype(seqs(dashboard).size()) >= total; }, 20000))
        << seqs(dashboard).size() << " of " << total;
    const std::set<qint64> arrived = seqs(dashboard);
    for (qint64 seq = 1; seq <= total; ++seq)
        EXPECT_TRUE(arrived.count(seq)) << "seq " << seq << " never arrived";
    // The broker's absence must have been reported on stderr.
    EXPECT_TRUE(galvora.errors().contains("MQTT")) << galvora.errors().toStdString();
}

// The link topic goes up, then down while the meter is silent, then up when it speaks again. After
// SIGTERM it is left retained as down.
TEST_F(Mqtt, TheLinkTopicFollowsAMeterThatFallsSilentAndEndsDown) {
    startBroker();
    TestSubscriber dashboard;
    subscribe(dashboard);
    start({"--mqtt", url()});
    ASSERT_TRUE(waitUntil([&] { return lastPayload(dashboard, kLinkTopic) == "up"; }, 15000))
        << galvora.errors().toStdString();
    meter.setSilent(true);
    ASSERT_TRUE(waitUntil([&] { return lastPayload(dashboard, kLinkTopic) == "down"; }, 15000));
    meter.setSilent(false);
    ASSERT_TRUE(waitUntil([&] { return lastPayload(dashboard, kLinkTopic) == "up"; }, 15000));
    galvora.sendSignal(SIGTERM);
    ASSERT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    EXPECT_EQ(retained(kLinkTopic), "down");
    EXPECT_EQ(retained(kStatusTopic), "offline");
}

// With a 5 s keep-alive, the broker drops a client after 1.5 × 5 = 7.5 s without packets and
// publishes its will, offline on the status topic. SIGKILL gives galvora no chance to publish
// offline itself.
TEST_F(Mqtt, APublisherThatVanishesIsMarkedOfflineByItsLastWill) {
    startBroker();
    TestSubscriber dashboard;
    subscribe(dashboard, {{kStatusTopic}, {}, false, {}, {}});
    start({"--mqtt", url(), "--mqtt-keepalive", "5"});
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto status = dashboard.messagesOn(kStatusTopic);
            return !status.isEmpty() && status.last().payload == "online";
        },
        15000));
    galvora.sendSignal(SIGKILL);
    galvora.process().waitForFinished(5000);
    QElapsedTimer since;
    since.start();
    // The status list is not empty here, because the earlier wait already saw online.
    ASSERT_TRUE(waitUntil(
        [&] { return dashboard.messagesOn(kStatusTopic).last().payload == "offline"; }, 15000));
    EXPECT_LE(since.elapsed(), 7500 + 1000); // 1.5 x the keep-alive, and a second's slack
}

TEST_F(Mqtt, AWrongPasswordIsToldAndPublishesNothingWhileTheLogGoesOn) {
    // The broker accepts board7 only with the password right, and the run is given wrong through
    // the environment. A refused login does not end the run or its log, and it leaves all four
    // readings queued.
    startBroker({false, {{QStringLiteral("board7"), QStringLiteral("right")}}, false});
    TestSubscriber dashboard;
    subscribe(dashboard,
              {{kTopics}, {}, false, {QStringLiteral("board7"), QStringLiteral("right")}, {}});
    const QString log = path("board7.csv");
    start({"--mqtt", url(), "--mqtt-user", "board7", "--log", log, "--samples", "4"},
          QStringLiteral("wrong"));
    ASSERT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    EXPECT_EQ(loggedReadings(log).size(), 4);
    EXPECT_TRUE(galvora.errors().contains("refused the login of user board7"))
        << galvora.errors().toStdString();
    // The password itself must never be echoed to stderr.
    EXPECT_FALSE(galvora.errors().contains("wrong"));
    EXPECT_TRUE(readings(dashboard).isEmpty());
    EXPECT_TRUE(galvora.errors().contains("0 published, 4 still queued"))
        << galvora.errors().toStdString();
}

TEST_F(Mqtt, TlsWithTheTestsCaWorksAndAnotherCaIsRefused) {
    QString error;
    // makeCertificates writes ca.crt and other-ca.crt into the broker folder, and the broker then
    // serves TLS. The runs below connect by the name localhost.
    ASSERT_TRUE(TestBroker::makeCertificates(broker.folder(), &error)) << error.toStdString();
    startBroker({false, {}, true});
    TestSubscriber dashboard;
    subscribe(dashboard, {{kTopics}, {}, false, {}, broker.folder() + "/ca.crt"});

    start({"--mqtt", url("mqtts", "localhost"), "--mqtt-ca", broker.folder() + "/ca.crt", "--log",
           path("a.csv"), "--samples", "2"});
    // TLS failures leave the exit code at 0; only stderr and the missing messages show them.
    ASSERT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    EXPECT_EQ(readings(dashboard).size(), 2);

    start({"--mqtt", url("mqtts", "localhost"), "--mqtt-ca", broker.folder() + "/other-ca.crt",
           "--log", path("b.csv"), "--samples", "2"});
    ASSERT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    EXPECT_TRUE(galvora.errors().contains("MQTT: TLS with localhost"))
        << galvora.errors().toStdString();
    EXPECT_EQ(readings(dashboard).size(), 2); // nothing more arrived

    // Without --mqtt-ca the system's certificates do not know the test CA: one message, why.
    start({"--mqtt", url("mqtts", "localhost"), "--log", path("c.csv"), "--samples", "2"});
    ASSERT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    // Exactly one galvora: MQTT: line, which names host, port and reason.
    EXPECT_EQ(galvora.errors().count("galvora: MQTT:"), 1) << galvora.errors().toStdString();
    EXPECT_TRUE(
        galvora.errors().contains(QStringLiteral("galvora: MQTT: TLS with localhost:%1 failed: the "
                                                 "broker's certificate was not accepted (")
                                      .arg(broker.port())
                                      .toUtf8()))
        << galvora.errors().toStdString();
    EXPECT_EQ(readings(dashboard).size(), 2);

    // A bad URL and an unreadable CA file are usage errors.
    start({"--mqtt", "http://localhost"});
    // A non-MQTT scheme and a missing CA file both end with 2. Each writes exactly one line, so
    // two newlines in all.
    EXPECT_EQ(galvora.exitCode(), 2);
    QByteArray usageErrors = galvora.errors();
    start({"--mqtt", url("mqtts", "localhost"), "--mqtt-ca", path("missing.crt")});
    EXPECT_EQ(galvora.exitCode(), 2);
    usageErrors += galvora.errors();
    EXPECT_EQ(usageErrors.count('\n'), 2) << usageErrors.toStdString();
}

// A fresh Debian system names localhost ::1 before 127.0.0.1, and a broker often listens on
// 127.0.0.1 alone: the refusal at ::1 is no TLS failure, and the next address is tried.
TEST_F(Mqtt, TlsTriesTheNextAddressOfABrokerThatRefusesAtTheFirst) {
    // unshare --mount true checks whether a mount namespace can be made here; without one the test
    // is skipped, not failed.
    if (QProcess::execute("unshare", {"--mount", "true"}) != 0)
        GTEST_SKIP() << "giving galvora a hosts file of its own needs root, and a mount "
                        "namespace (which unshare cannot make inside a chroot)";
    QString error;
    ASSERT_TRUE(TestBroker::makeCertificates(broker.folder(), &error)) << error.toStdString();
    startBroker({false, {}, true});
    TestSubscriber dashboard;
    subscribe(dashboard, {{kTopics}, {}, false, {}, broker.folder() + "/ca.crt"});
    const QString hosts = path("hosts");
    QFile file(hosts);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("::1\tlocalhost ip6-localhost ip6-loopback\n127.0.0.1\tlocalhost\n");
    file.close();

    start({"--mqtt", url("mqtts", "localhost"), "--mqtt-ca", broker.folder() + "/ca.crt", "--log",
           path("a.csv"), "--samples", "2"},
          {}, withHostsFile(hosts));
    // The refusal at ::1 must not count as a TLS failure: exit 0, a single MQTT line reporting the
    // connection, and both readings published.
    ASSERT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    // Connected, and nothing else said of MQTT.
    EXPECT_EQ(galvora.errors().count("MQTT:"), 1) << galvora.errors().toStdString();
    EXPECT_TRUE(galvora.errors().contains("MQTT: connected to localhost:"))
        << galvora.errors().toStdString();
    EXPECT_TRUE(galvora.errors().contains("2 published, 0 still queued"))
        << galvora.errors().toStdString();
    EXPECT_EQ(readings(dashboard).size(), 2);
}

TEST_F(Mqtt, DiscoveryPublishesARetainedCurrentSensor) {
    startBroker();
    // galvora has finished before anyone subscribes, so the config can reach homeAssistant only as
    // a retained message, which the flag check confirms.
    start({"--mqtt", url(), "--mqtt-discovery", "--log", path("a.csv"), "--samples", "1"});
    ASSERT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    const QString topic = QStringLiteral("homeassistant/sensor/galvora_board7/current/config");
    TestSubscriber homeAssistant;
    subscribe(homeAssistant, {{topic}, {}, false, {}, {}});
    ASSERT_TRUE(waitUntil([&] { return !homeAssistant.messagesOn(topic).isEmpty(); }, 10000));
    const TestSubscriber::Message config = homeAssistant.messagesOn(topic).first();
    EXPECT_TRUE(config.retained);
    const QJsonObject object = QJsonDocument::fromJson(config.payload).object();
    EXPECT_EQ(object.value("device_class").toString(), "current");
    EXPECT_EQ(object.value("unit_of_measurement").toString(), "mA");
    EXPECT_EQ(object.value("state_class").toString(), "measurement");
    EXPECT_EQ(object.value("state_topic").toString(), kReadingTopic);
    // Available only while Galvora is connected and the meter's link is up.
    EXPECT_EQ(object.value("availability_mode").toString(), "all");
    QStringList availability;
    for (const QJsonValue& entry : object.value("availability").toArray())
        availability << entry.toObject().value("topic").toString() + u' ' +
                            entry.toObject().value("payload_available").toString() + u' ' +
                            entry.toObject().value("payload_not_available").toString();
    // Entries are compared in order as topic, available payload and unavailable payload, joined by
    // spaces.
    EXPECT_EQ(availability,
              (QStringList{kStatusTopic + " online offline", kLinkTopic + " up down"}));
    EXPECT_TRUE(object.value("device").toObject().value("name").toString().contains("board7"));
}

} // namespace
