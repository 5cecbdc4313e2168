// Leakage events end to end: galvora run from the command line against the simulated meter on
// a pseudo-terminal, with and without a window, its events written to a file or standard
// output and published to a Mosquitto broker of the test's own, then read back from the log
// by --plot.

#include "meter_sim.h"
#include "publish/test_broker.h"

#include "common/file_bytes.h"
#include "common/program_run.h"
#include "common/result_check.h"
#include "common/wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QByteArray kEventsHeader =
    "start,end,duration_s,readings,peak_reading,peak_unit,peak_mode,peak_amperes,peak_time,"
    "ended_by,limit_a\r\n";

// The rows after the header, split into their fields; every row must end in CR LF.
QList<QStringList> csvRows(const QByteArray& bytes) {
    QList<QStringList> rows;
    for (const QByteArray& line : bytes.split('\n').mid(1)) {
        if (line.isEmpty())
            continue;
        EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
        rows.append(QString::fromUtf8(line.chopped(1)).split(u','));
    }
    return rows;
}

// A time of the log as the summary writes it.
QString summaryTime(const QString& isoTime) {
    return QDateTime::fromString(isoTime, Qt::ISODateWithMs)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

class EventsRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("broker")));
        ASSERT_TRUE(succeeded(meter.start()));
    }

    // The meter answers these readings (value and flags) in turn; after the last it falls
    // silent, and the link goes down. Without `silence`, it repeats the last one.
    void answer(const QList<SimReading>& readings, bool silence) {
        meter.setReadingSource([this, readings, silence] {
            const SimReading reading = readings[std::min(sent_, int(readings.size()) - 1)];
            if (++sent_ >= readings.size() && silence)
                meter.setSilent(true);
            return reading;
        });
    }

    // Starts galvora; without a window it gets no display at all, with one the offscreen
    // platform.
    void start(const QStringList& arguments, bool window = false) {
        QProcessEnvironment environment =
            ProgramRun::environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        if (window)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        galvora.start(QStringLiteral(GALVORA_BINARY),
                      QStringList{"--port", meter.devicePath()} + arguments, environment);
    }

    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    MeterSim meter;
    TestBroker broker{dir.filePath("broker")};
    ProgramRun galvora;
    int sent_ = 0;
};

// 5, 10, 12, -11 (DC) and 4 mA, then 10 mA and a link-down, against rcd30 (9 mA): one event
// ended by the pass, one by the link-down. The events on standard output, the log, the
// summary, the broker and the events --plot finds in the log all tell the same two.
TEST_F(EventsRun, TwoEventsInTheFileTheLogTheSummaryTheBrokerAndThePlot) {
    QString error;
    ASSERT_TRUE(broker.start({}, &error)) << error.toStdString();
    TestSubscriber dashboard;
    ASSERT_TRUE(dashboard.start(broker.port(), {{"galvora/board7/#"}, {}, false, {}, {}}, &error))
        << error.toStdString();
    answer({{500, 0x22}, {1000, 0x22}, {1200, 0x22}, {1100, 0x6A}, {400, 0x22}, {1000, 0x22}},
           true);
    const QString log = path("night.csv");
    start({"--headless", "--limit", "rcd30", "--log", log, "--events", "-", "--mqtt",
           QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), "--mqtt-id", "board7",
           "--mqtt-discovery"});
    ASSERT_TRUE(waitUntil([&] { return readIfAny(log).contains(",link-down,"); }, 30000))
        << readIfAny(log).toStdString();
    galvora.sendSignal(SIGTERM);
    ASSERT_EQ(galvora.exitCode(), 4) << galvora.errors().toStdString(); // readings failed the limit
    const QByteArray output = galvora.output();

    ASSERT_TRUE(output.startsWith(kEventsHeader)) << output.toStdString();
    const QList<QStringList> events = csvRows(output);
    ASSERT_EQ(events.size(), 2) << output.toStdString();
    struct Expected {
        const char* readings;
        const char* peak; // reading, unit, mode, amperes
        const char* endedBy;
        const char* endStatus; // of the log's row at the event's end
    };
    const Expected expected[] = {{"3", "12.00,mA,AC,0.012", "pass", "ok"},
                                 {"1", "10.00,mA,AC,0.01", "link-down", "link-down"}};
    // The log's rows by their time: every time an event tells is a row's time.
    const QList<QStringList> rows = csvRows(readIfAny(log));
    auto rowAt = [&](const QString& time) {
        for (const QStringList& row : rows) {
            if (row[0] == time)
                return row;
        }
        return QStringList();
    };
    for (int i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList& event = events[i];
        ASSERT_EQ(event.size(), 11);
        EXPECT_EQ(event[3], expected[i].readings);
        EXPECT_EQ(event.mid(4, 4).join(u','), expected[i].peak);
        EXPECT_EQ(event[9], expected[i].endedBy);
        EXPECT_EQ(event[10], "0.009");
        const QStringList start = rowAt(event[0]);
        const QStringList end = rowAt(event[1]);
        const QStringList peak = rowAt(event[8]);
        ASSERT_EQ(start.size(), 9);
        ASSERT_EQ(end.size(), 9);
        ASSERT_EQ(peak.size(), 9);
        EXPECT_EQ(start[8], "fail");
        EXPECT_EQ(end[6], expected[i].endStatus);
        EXPECT_EQ(peak.mid(2, 4), event.mid(4, 4));
        const qint64 elapsedMs = qRound64((end[1].toDouble() - start[1].toDouble()) * 1000);
        EXPECT_EQ(qRound64(event[2].toDouble() * 1000), elapsedMs);
    }
    // The summary agrees: the longest with its start, the highest with its time.
    const QStringList& longest =
        events[0][2].toDouble() >= events[1][2].toDouble() ? events[0] : events[1];
    const QString summary =
        QStringLiteral("; 2 events, longest %1 s from %2, highest 12.00 mA AC "
                       "at %3")
            .arg(longest[2], summaryTime(longest[0]), summaryTime(events[0][8]));
    EXPECT_TRUE(galvora.errors().contains(summary.toUtf8())) << galvora.errors().toStdString();

    // The broker: the alarm on and off for each, each event's row as JSON, and the alarm a
    // problem sensor in Home Assistant.
    ASSERT_TRUE(waitUntil([&] { return dashboard.messagesOn("galvora/board7/status").size() >= 2; },
                          10000));
    QByteArrayList alarms;
    for (const TestSubscriber::Message& message : dashboard.messagesOn("galvora/board7/alarm"))
        alarms.append(message.payload);
    EXPECT_EQ(alarms, (QByteArrayList{"off", "on", "off", "on", "off", "off"}));
    const QList<TestSubscriber::Message> published = dashboard.messagesOn("galvora/board7/event");
    ASSERT_EQ(published.size(), events.size());
    const QStringList fields = QString::fromUtf8(kEventsHeader.trimmed()).split(u',');
    for (int i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject json = QJsonDocument::fromJson(published[i].payload).object();
        ASSERT_EQ(json.size(), fields.size()) << published[i].payload.toStdString();
        for (int f = 0; f < fields.size(); ++f) {
            const QJsonValue value = json.value(fields[f]);
            EXPECT_EQ(value.isString() ? value.toString() : QString::number(value.toDouble()),
                      value.isString() ? events[i][f] : QString::number(events[i][f].toDouble()))
                << fields[f].toStdString();
        }
    }
    TestSubscriber homeAssistant;
    ASSERT_TRUE(
        homeAssistant.start(broker.port(), {{"homeassistant/#"}, {}, false, {}, {}}, &error))
        << error.toStdString();
    const QString alarmConfig =
        QStringLiteral("homeassistant/binary_sensor/galvora_board7/alarm/config");
    ASSERT_TRUE(waitUntil([&] { return !homeAssistant.messagesOn(alarmConfig).isEmpty(); }));
    const QJsonObject config =
        QJsonDocument::fromJson(homeAssistant.messagesOn(alarmConfig).first().payload).object();
    EXPECT_EQ(config.value("device_class"), QStringLiteral("problem"));
    EXPECT_EQ(config.value("state_topic"), QStringLiteral("galvora/board7/alarm"));

    // The events --plot finds in the log are the rows the run wrote, byte for byte.
    ProgramRun plot;
    plot.start(QStringLiteral(GALVORA_BINARY),
               {"--plot", log, "--output", path("night.png"), "--events", "-"});
    EXPECT_EQ(plot.exitCode(), 0) << plot.errors().toStdString();
    EXPECT_EQ(plot.output(), output);
}

// An event still under way when the run ends cleanly is written as ended by the stop, with
// the window and without, and without a log; a second run continues the file.
TEST_F(EventsRun, AnEventUnderWayAtACleanEndIsWrittenAsStopped) {
    const QString events = path("events.csv");
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "with the window" : "without a window");
        sent_ = 0;
        answer({{500, 0x22}, {1500, 0x22}}, false);
        const QStringList arguments{"--limit", "rcd30", "--events", events};
        start(window ? arguments : QStringList{"--headless"} + arguments, window);
        // The event has started once a second failing reading has come.
        ASSERT_TRUE(waitUntil([&] { return sent_ >= 4; }, 30000));
        EXPECT_EQ(readIfAny(events).count('\n'), window ? 2 : 1);
        galvora.sendSignal(SIGTERM);
        EXPECT_EQ(galvora.exitCode(), window ? 0 : 4) << galvora.errors().toStdString();
    }
    const QByteArray written = readIfAny(events);
    ASSERT_TRUE(written.startsWith(kEventsHeader)) << written.toStdString();
    const QList<QStringList> rows = csvRows(written);
    ASSERT_EQ(rows.size(), 2) << written.toStdString();
    for (const QStringList& row : rows) {
        EXPECT_EQ(row.mid(4, 4).join(u','), "15.00,mA,AC,0.015");
        EXPECT_EQ(row[9], "stop");
        EXPECT_GE(row[3].toInt(), 2);
    }
}

} // namespace
