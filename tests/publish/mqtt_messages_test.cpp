/*
 * Checks the pure message-building side of the publisher against fixed inputs and exact expected
 * texts. The texts cover the topics, client id, node id and discovery names made from a topic
 * prefix and a meter id, the JSON of readings and ended events, the two discovery configs, the
 * reconnect back-off and the bounded message queue. The node-id tests pin known values and require
 * every name of two meters whose node ids used to coincide to differ. They also search a small
 * exhaustive set of prefixes and ids for any two that share a node id. The discovery value
 * template is rendered by a python3 process with jinja2, so that test needs both present.
 */
#include "publish/broker_settings.h"
#include "publish/message_queue.h"
#include "publish/mqtt_messages.h"
#include "publish/reconnect_delay.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "common/printers.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Each case fixes the status topic, node id and discovery topic as exact texts, while the link and
// reading topics are rebuilt here from prefix and id. The client id is always "galvora-" before
// the node id. Across the cases, '/' in the prefix becomes '_' in the node id and '-' stays, while
// every topic keeps the prefix unchanged.
TEST(MeterTopics, UnderThePrefix) {
    struct Case {
        const char* prefix;
        const char* id;
        const char* status;
        const char* node;
        const char* discovery;
    };
    // In the third case a space and a '.' keep their place in the topics but become escapes
    // beginning with two underscores in the node id, so the node id stays within the characters
    // the next test requires.
    const Case cases[] = {
        {"galvora", "board7", "galvora/board7/status", "galvora_board7",
         "homeassistant/sensor/galvora_board7/current/config"},
        {"plant/site-3", "board7", "plant/site-3/board7/status", "plant_site-3_board7",
         "homeassistant/sensor/plant_site-3_board7/current/config"},
        {"a b/c.d", "x", "a b/c.d/x/status", "a__20b_c__2Ed_x",
         "homeassistant/sensor/a__20b_c__2Ed_x/current/config"},
    };
    for (const Case& c : cases) {
        // A loop gives no per-case test name, so the prefix labels any failure.
        SCOPED_TRACE(c.prefix);
        const QString prefix = QLatin1String(c.prefix);
        const QString id = QLatin1String(c.id);
        const MeterTopics topics = meterTopics(prefix, id);
        // Every meter topic is prefix/id/ and one more level, e.g. "galvora/board7/link".
        const QString base = prefix + u'/' + id + u'/';
        EXPECT_EQ(topics.status, QLatin1String(c.status));
        EXPECT_EQ(topics.link, base + QStringLiteral("link"));
        EXPECT_EQ(topics.reading, base + QStringLiteral("reading"));
        EXPECT_EQ(meterNodeId(prefix, id), QLatin1String(c.node));
        EXPECT_EQ(mqttClientId(prefix, id), QStringLiteral("galvora-") + QLatin1String(c.node));
        EXPECT_EQ(discoveryTopic(QStringLiteral("homeassistant"), prefix, id),
                  QLatin1String(c.discovery));
    }
}

// Every name the broker and Home Assistant know the meter by, for a prefix and an id.
QStringList namesOf(const QString& prefix, const QString& id) {
    // The version only goes into the device's sw_version, so any text serves. An unparsable config
    // would give an empty object and empty names, which then compare equal between the two meters
    // and fail the test.
    const QJsonObject config =
        QJsonDocument::fromJson(discoveryConfig(prefix, id, QStringLiteral("1.0.0"))).object();
    // The order of the four names matters: the caller compares them position by position between
    // the two meters of a pair.
    return {mqttClientId(prefix, id), config.value(u"unique_id").toString(),
            discoveryTopic(QStringLiteral("homeassistant"), prefix, id),
            config.value(u"device").toObject().value(u"identifiers").toArray().first().toString()};
}

TEST(MeterTopics, MetersThatOnceSharedANameGetTheirOwn) {
    struct Case {
        const char* prefix;
        const char* id;
        const char* node; // fixed: Home Assistant keys the entity on it from run to run
    };
    // Pairs that all gave the same node id before, one pair after the other.
    const Case pairs[][2] = {
        {{"plant/north", "board7", "plant_north_board7"},
         {"plant", "north_board7", "plant_north__5Fboard7"}},
        {{"a_", "b", "a__5F_b"}, {"a", "_b", "a___5Fb"}},
        {{"plant.north", "board7", "plant__2Enorth_board7"},
         {"plant/north", "board7", "plant_north_board7"}},
        {{"ü/x", "m", "__C3__BC_x_m"}, {"__C3__BC/x", "m", "__5F__5FC3__5F__5FBC_x_m"}},
    };
    // Both meters of a pair must get their expected node id, and each of their four names must
    // differ from the other meter's, e.g. "plant_north_board7" against "plant_north__5Fboard7".
    for (const auto& pair : pairs) {
        QList<QStringList> names;
        for (const Case& c : pair) {
            SCOPED_TRACE(testing::Message() << c.prefix << " + " << c.id);
            // fromUtf8 because the "ü" literal's bytes are UTF-8; QLatin1String would read them as
            // two separate Latin-1 characters and test another prefix.
            const QString prefix = QString::fromUtf8(c.prefix);
            const QString id = QLatin1String(c.id);
            EXPECT_EQ(meterNodeId(prefix, id), QLatin1String(c.node));
            names.append(namesOf(prefix, id));
            // The discovery object id and the client id take letters, digits, '_' and '-'.
            static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
            // Checked on the node id alone: the client id only puts "galvora-" in front, which the
            // pattern also allows.
            EXPECT_TRUE(plain.match(meterNodeId(prefix, id)).hasMatch());
        }
        // names.first() holds the four names from namesOf; on failure the message prints the first
        // meter's copy of the name found equal.
        for (int name = 0; name < names.first().size(); ++name)
            EXPECT_NE(names[0][name], names[1][name]) << names[0][name].toStdString();
    }
}

// Every accepted pair goes into a map keyed by its node id, so a second pair landing on an
// existing key is a collision and is reported with both pairs.
TEST(MeterTopics, NoTwoPrefixesAndIdsShareANodeId) {
    // Every prefix of up to three characters from a, '_', '/', '.' and '-' that is one (no
    // empty level), with every id of up to three characters from a, '_' and '-'.
    auto words = [](const QString& letters, int longest) {
        QStringList all{QString()};
        QStringList last{QString()};
        // Each round extends only the words of the round before by one letter, so no word is made
        // twice and every length appears once.
        for (int length = 1; length <= longest; ++length) {
            QStringList longer;
            for (const QString& word : last) {
                for (const QChar letter : letters)
                    longer.append(word + letter);
            }
            all += longer;
            last = longer;
        }
        return all;
    };
    std::map<QString, QString> seen;
    for (const QString& prefix : words(QStringLiteral("a_/.-"), 3)) {
        // Only strings the settings accept as a prefix or as an id take part; the rest are
        // skipped, not checked.
        if (!isTopicPrefix(prefix))
            continue;
        for (const QString& id : words(QStringLiteral("a_-"), 3)) {
            if (!isMeterId(id))
                continue;
            const QString pair = prefix + QStringLiteral(" + ") + id;
            // emplace keeps the first pair for a node id; on a repeat, added is false and at
            // points at the earlier pair, which the message names.
            const auto [at, added] = seen.emplace(meterNodeId(prefix, id), pair);
            EXPECT_TRUE(added) << pair.toStdString() << " and " << at->second.toStdString()
                               << " both give " << at->first.toStdString();
        }
    }
    // Guards against the two filters rejecting nearly everything, which would let the test pass
    // while checking little.
    EXPECT_GT(seen.size(), 1000u);
}

// The payload is compared byte for byte, so its key order is fixed: time, seq, reading, unit,
// mode, amperes, status, then limit_a and verdict only when a limit is set. An empty amperes is
// written null, an empty reading or unit stays an empty string, and a limit without a verdict
// gives "verdict":"".
TEST(ReadingPayload, TheLogsTextsAsJson) {
    const QString time = QStringLiteral("2026-12-13T14:03:05.250+01:00");
    struct Case {
        const char* name;
        // Fields in order: time, reading, unit, mode, amperes, status, limit and verdict, all
        // texts; amperes and the limit come out as JSON numbers written from their text.
        PublishedReading reading;
        qint64 seq;
        QByteArray json;
    };
    const Case cases[] = {
        {"mA",
         {time, "12.34", "mA", "AC", "0.01234", "ok", {}, {}},
         1,
         R"({"time":"2026-12-13T14:03:05.250+01:00","seq":1,"reading":"12.34","unit":"mA",)"
         R"("mode":"AC","amperes":0.01234,"status":"ok"})"},
        {"negative amperes",
         {time, "-0.5", "A", "DC", "-0.5", "ok", {}, {}},
         22,
         R"({"time":"2026-12-13T14:03:05.250+01:00","seq":22,"reading":"-0.5","unit":"A",)"
         R"("mode":"DC","amperes":-0.5,"status":"ok"})"},
        {"an overload: no current",
         {time, "OL", "mA", "AC", {}, "overload", {}, {}},
         3,
         R"({"time":"2026-12-13T14:03:05.250+01:00","seq":3,"reading":"OL","unit":"mA",)"
         R"("mode":"AC","amperes":null,"status":"overload"})"},
        {"no valid reading",
         {time, {}, {}, "DC", {}, "out-of-range", {}, {}},
         4,
         R"({"time":"2026-12-13T14:03:05.250+01:00","seq":4,"reading":"","unit":"",)"
         R"("mode":"DC","amperes":null,"status":"out-of-range"})"},
        {"over the limit",
         {time, "31.00", "mA", "AC", "0.031", "ok", "0.03", "fail"},
         5,
         R"({"time":"2026-12-13T14:03:05.250+01:00","seq":5,"reading":"31.00","unit":"mA",)"
         R"("mode":"AC","amperes":0.031,"status":"ok","limit_a":0.03,"verdict":"fail"})"},
        {"a limit and no verdict",
         {time, "OL", "mA", "AC", {}, "overload", "0.03", {}},
         6,
         R"({"time":"2026-12-13T14:03:05.250+01:00","seq":6,"reading":"OL","unit":"mA",)"
         R"("mode":"AC","amperes":null,"status":"overload","limit_a":0.03,"verdict":""})"},
        {"text that needs escaping",
         {"t\"\\\n\x01", "1", "A", "AC", "1e-3", "ok", {}, {}},
         9'007'199'254'740'993,
         R"({"time":"t\"\\\n\u0001","seq":9007199254740993,"reading":"1","unit":"A",)"
         R"("mode":"AC","amperes":1e-3,"status":"ok"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json = readingPayload(c.reading, c.seq);
        EXPECT_EQ(json, c.json);
        // Parsing the output as well catches expected texts that are themselves not valid JSON,
        // which the byte comparison alone would accept.
        QJsonParseError error;
        QJsonDocument::fromJson(json, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    }
}

// A text passes through unchanged only when it is a number in JSON's own grammar, exponents of
// either case included. Anything else becomes null: a leading zero ("01"), a bare dot (".5",
// "1."), a plus sign, a comma, hex, NaN or a trailing space.
TEST(ReadingPayload, NumbersOnlyWhenTheTextIsOne) {
    for (const char* number : {"0.01234", "-0.5", "1234", "0", "1e-3", "2.5E+2"})
        EXPECT_EQ(jsonNumberOrNull(QLatin1String(number)), QByteArray(number));
    for (const char* text : {"", "abc", "01", ".5", "1.", "NaN", "1,5", "0x10", "+1", "1 "})
        EXPECT_EQ(jsonNumberOrNull(QLatin1String(text)), QByteArray("null")) << text;
}

// The value template as Home Assistant's Jinja renders it, for each of the readings'
// payloads in turn, a line each; one interpreter renders them all.
QStringList renderedValues(const QString& valueTemplate, const QList<QByteArray>& payloads) {
    // The template is argv[1] and each payload one argument after it, so one python3 run renders
    // them all, each print ending a line; a rendered value holding a newline would shift every
    // value after it.
    QProcess python;
    QStringList arguments = {
        QStringLiteral("-c"),
        QStringLiteral("import jinja2, json, sys\n"
                       "template = jinja2.Environment().from_string(sys.argv[1])\n"
                       "for payload in sys.argv[2:]:\n"
                       "    print(template.render(value_json=json.loads(payload)))"),
        valueTemplate};
    for (const QByteArray& payload : payloads)
        arguments.append(QString::fromUtf8(payload));
    python.start(QStringLiteral("python3"), arguments);
    // Up to 30 s for the run; on a timeout or a nonzero exit the single-entry result carries
    // stderr, so the caller's size check fails and shows why.
    if (!python.waitForFinished(30'000) || python.exitCode() != 0)
        return {QStringLiteral("python3 failed: ") +
                QString::fromLocal8Bit(python.readAllStandardError())};
    // trimmed drops the final newline so split leaves no empty last entry; it also strips any
    // leading space off the first value.
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(u'\n');
}

// The values are milliamperes as Python prints them after rendering, e.g. 0.01234 A gives "12.34".
// An empty amperes, written as null, shows as None.
TEST(DiscoveryConfig, TheValueIsMilliamperesOrNone) {
    const QJsonObject config =
        QJsonDocument::fromJson(discoveryConfig(QStringLiteral("galvora"), QStringLiteral("board7"),
                                                QStringLiteral("1.0.0")))
            .object();
    const QString valueTemplate = config.value(u"value_template").toString();
    // Stops before starting python3 with an empty template.
    ASSERT_FALSE(valueTemplate.isEmpty());
    EXPECT_EQ(config.value(u"json_attributes_topic"), QStringLiteral("galvora/board7/reading"));
    struct Case {
        const char* amperes;
        const char* value;
    };
    const Case cases[] = {
        {"0.01234", "12.34"}, {"-0.5", "-500.0"}, {"0", "0"}, {"12.34", "12340.0"}, {"", "None"},
    };
    QList<QByteArray> payloads;
    for (const Case& c : cases) {
        // Only amperes differs between the payloads; every seq is 1.
        PublishedReading reading{QStringLiteral("2026-12-13T14:03:05.250+01:00"),
                                 QStringLiteral("1"),
                                 QStringLiteral("mA"),
                                 QStringLiteral("AC"),
                                 QLatin1String(c.amperes),
                                 QStringLiteral("ok"),
                                 {},
                                 {}};
        payloads.append(readingPayload(reading, 1));
    }
    const QStringList values = renderedValues(valueTemplate, payloads);
    // An ASSERT keeps the index loop within the list; on a python3 failure its one error line is
    // printed.
    ASSERT_EQ(values.size(), qsizetype(std::size(cases))) << values.join(u'|').toStdString();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(values[qsizetype(i)], QLatin1String(cases[i].value)) << cases[i].amperes;
}

// An ended event as JSON: the fields of its CSV row under the header's names, in its
// order; the numbers as numbers, written from the row's texts.
TEST(EventPayload, TheFieldsOfTheEventsRow) {
    // duration_s, 12.500, is the end's 22 500 ms less the start's 10 000 ms, in seconds with three
    // decimals. peak_amperes is written from the peak's text "-0.012", not from its last field
    // 0.012.
    LeakageEvent event;
    event.start = {QStringLiteral("2026-12-13T02:14:07.000+01:00"), 0, 10'000};
    event.end = {QStringLiteral("2026-12-13T02:14:19.500+01:00"), 0, 22'500};
    event.readings = 25;
    event.peak = {QStringLiteral("-12.00"),
                  QStringLiteral("mA"),
                  QStringLiteral("DC"),
                  QStringLiteral("-0.012"),
                  EventTime{QStringLiteral("2026-12-13T02:14:09.000+01:00"), 0, 12'000},
                  0.012};
    // EventEnd::LinkDown is written "link-down".
    event.endedBy = EventEnd::LinkDown;
    event.limitA = QStringLiteral("0.009");
    EXPECT_EQ(eventPayload(event),
              R"({"start":"2026-12-13T02:14:07.000+01:00","end":"2026-12-13T02:14:19.500+01:00",)"
              R"("duration_s":12.500,"readings":25,"peak_reading":"-12.00","peak_unit":"mA",)"
              R"("peak_mode":"DC","peak_amperes":-0.012,)"
              R"("peak_time":"2026-12-13T02:14:09.000+01:00","ended_by":"link-down",)"
              R"("limit_a":0.009})");

    // An overload has no current: its amperes are null.
    event.peak.reading = QStringLiteral("OL");
    event.peak.mode = QStringLiteral("AC");
    event.peak.amperes.clear();
    const QJsonObject json = QJsonDocument::fromJson(eventPayload(event)).object();
    EXPECT_TRUE(json.value(u"peak_amperes").isNull());
    EXPECT_EQ(json.value(u"peak_reading"), QStringLiteral("OL"));
    // The key count must match the events CSV header's column count, so a field added to one and
    // not the other fails here.
    EXPECT_EQ(json.keys().size(), QString(kEventsCsvHeader.toString()).split(u',').size());
}

// The alarm is a problem sensor on the alarm topic, on the current sensor's device and
// available when it is.
TEST(DiscoveryConfig, TheAlarmIsABinarySensorBesideTheCurrent) {
    const QString prefix = QStringLiteral("plant/site-3");
    const QString id = QStringLiteral("board7");
    // Against the current sensor's topic, sensor becomes binary_sensor and current becomes alarm,
    // under the same node id.
    EXPECT_EQ(alarmDiscoveryTopic(QStringLiteral("homeassistant"), prefix, id),
              "homeassistant/binary_sensor/plant_site-3_board7/alarm/config");
    const QJsonObject alarm =
        QJsonDocument::fromJson(alarmDiscoveryConfig(prefix, id, QStringLiteral("1.0.0"))).object();
    const QJsonObject current =
        QJsonDocument::fromJson(discoveryConfig(prefix, id, QStringLiteral("1.0.0"))).object();
    EXPECT_EQ(alarm.value(u"device_class"), QStringLiteral("problem"));
    EXPECT_EQ(alarm.value(u"state_topic"), QStringLiteral("plant/site-3/board7/alarm"));
    EXPECT_EQ(alarm.value(u"payload_on"), QStringLiteral("on"));
    EXPECT_EQ(alarm.value(u"payload_off"), QStringLiteral("off"));
    // The node id with "_alarm" after it, so the alarm never shares the current sensor's
    // unique_id.
    EXPECT_EQ(alarm.value(u"unique_id"), QStringLiteral("plant_site-3_board7_alarm"));
    EXPECT_NE(alarm.value(u"unique_id"), current.value(u"unique_id"));
    // Compared value for value, so both entities sit on one device and go unavailable together.
    for (const char* shared : {"availability", "availability_mode", "device"})
        EXPECT_EQ(alarm.value(QLatin1String(shared)), current.value(QLatin1String(shared)))
            << shared;
}

// The delay starts at 1000 ms and doubles with each earlier wait up to 30 000: a sixth wait would
// double to 32 000 and is held at the cap. A count of a million must still give the cap.
TEST(ReconnectDelay, OneSecondDoublingToThirty) {
    const int expected[] = {1000, 2000, 4000, 8000, 16'000, 30'000, 30'000};
    for (int waits = 0; waits < int(std::size(expected)); ++waits)
        EXPECT_EQ(reconnectDelayMs(waits), expected[waits]) << waits;
    EXPECT_EQ(reconnectDelayMs(1'000'000), 30'000);
}

using Kind = MessageQueue::Kind;

// Draining empties the queue, so readings() falls to zero afterwards while droppedReadings() keeps
// its running total.
QList<QByteArray> payloadsOf(MessageQueue& queue) {
    QList<QByteArray> payloads;
    while (!queue.isEmpty())
        payloads.append(queue.takeFirst().payload);
    return payloads;
}

// With a limit of 3, "up", "1" and "2" fill the queue, and "3" pushes out "up", a link change, so
// no reading counts as dropped. Then "4" pushes out "1" and "down" pushes out "2". That makes 2
// dropped and leaves "3", "4", "down", two of them readings.
TEST(MessageQueue, DropsTheOldestBeyondItsLimitAndCountsTheReadings) {
    MessageQueue queue(3);
    queue.push({Kind::Link, "up"});
    queue.push({Kind::Reading, "1"});
    queue.push({Kind::Reading, "2"});
    EXPECT_TRUE(queue.holdsLink());
    queue.push({Kind::Reading, "3"}); // the link change goes: no reading dropped
    EXPECT_FALSE(queue.holdsLink());
    EXPECT_EQ(queue.droppedReadings(), 0);
    queue.push({Kind::Reading, "4"});
    queue.push({Kind::Link, "down"});
    EXPECT_EQ(queue.droppedReadings(), 2);
    EXPECT_EQ(queue.size(), 3);
    EXPECT_EQ(queue.readings(), 2);
    EXPECT_EQ(payloadsOf(queue), (QList<QByteArray>{"3", "4", "down"}));
    EXPECT_EQ(queue.readings(), 0);
    EXPECT_EQ(queue.droppedReadings(), 2);
}

// With a limit of 4 and "4", "5" held, putBack puts three messages ahead in their given order,
// five in all. The very front one, reading "1", is therefore dropped and counted, leaving three
// readings.
TEST(MessageQueue, PutsBackAheadInOrderWithinTheLimit) {
    MessageQueue queue(4);
    queue.push({Kind::Reading, "4"});
    queue.push({Kind::Reading, "5"});
    queue.putBack({{Kind::Reading, "1"}, {Kind::Link, "up"}, {Kind::Reading, "3"}});
    EXPECT_EQ(queue.droppedReadings(), 1);
    EXPECT_EQ(queue.readings(), 3);
    EXPECT_EQ(payloadsOf(queue), (QList<QByteArray>{"up", "3", "4", "5"}));
}

} // namespace
