#include "log/log_rows.h"
#include "meter/reading.h"
#include "meter_sim.h"
#include "records/record_text.h"
#include "records/records_csv.h"
#include "records/report_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "common/file_bytes.h"
#include "common/printers.h"
#include "common/program_copy.h"
#include "common/program_run.h"
#include "common/result_check.h"
#include "common/special_files.h"
#include "common/wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// galvora run from the command line as a user runs it, against the simulated meter on a
// pseudo-terminal served by this test's event loop.

namespace {

const QByteArray kHeader = "time,elapsed_s,reading,unit,mode,amperes,status\r\n";

// One row of the log split into its seven fields; every row must be whole.
QList<QStringList> logRows(const QByteArray& bytes) {
    QList<QStringList> rows;
    if (bytes.isEmpty())
        return rows;
    EXPECT_TRUE(bytes.startsWith(kHeader)) << bytes.left(80).toStdString();
    EXPECT_TRUE(bytes.endsWith("\r\n")) << "the log ends in a half row";
    for (const QByteArray& line : bytes.mid(kHeader.size()).split('\n')) {
        if (line.isEmpty())
            continue;
        EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
        const QStringList fields = QString::fromUtf8(line.chopped(1)).split(u',');
        EXPECT_EQ(fields.size(), 7) << line.toStdString();
        rows.append(fields);
    }
    return rows;
}

bool isEventRow(const QStringList& row) {
    static const QStringList events = {"link-up", "link-down", "start", "stop"};
    return events.contains(row.last());
}

// The reading rows only: reading, unit, mode, amperes and status.
QList<QStringList> readingRows(const QList<QStringList>& rows) {
    QList<QStringList> readings;
    for (const QStringList& row : rows) {
        if (!isEventRow(row))
            readings.append(row.mid(2));
    }
    return readings;
}

QList<QStringList> statusesOf(const QList<QStringList>& rows) {
    QList<QStringList> statuses;
    for (const QStringList& row : rows)
        statuses.append({row.last()});
    return statuses;
}

// What the log should say of each reading the meter sent.
QList<QStringList> readingsSent(const MeterSim& meter) {
    QList<QStringList> readings;
    for (const SimReply& reply : meter.replies()) {
        if (quint8(reply.frame[1]) != 0xF3)
            continue;
        const int value = quint8(reply.frame[3]) * 256 + quint8(reply.frame[4]);
        const ReadingTexts texts = Reading::fromMeter(value, quint8(reply.frame[5]), {}).texts();
        readings.append(
            {texts.reading, texts.unit, texts.mode, texts.amperes, statusText(texts.status)});
    }
    return readings;
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(succeeded(meter.start()));
        // Readings of every kind in turn: mA and A, AC and DC, negative, three decimals,
        // no unit, overload and no valid reading.
        meter.setReadingSource([this] {
            static const SimReading kinds[] = {{1234, 0x22}, {5, 0x59},     {10000, 0x22},
                                               {1234, 0x23}, {1234, 0x02},  {20000, 0x22},
                                               {987, 0x6A},  {32767, 0x10}, {1, 0x21}};
            return kinds[sent_++ % std::size(kinds)];
        });
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Starts galvora with no display at all: a run without a window must not need one.
    void start(const QStringList& arguments,
               const QString& program = QStringLiteral(GALVORA_BINARY)) {
        galvora.start(program, arguments, noDisplay());
    }

    static QProcessEnvironment noDisplay() {
        return ProgramRun::environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    }

    QTemporaryDir dir;
    MeterSim meter;
    ProgramRun galvora;
    int sent_ = 0;
};

TEST_F(Headless, LogsTheReadingsTheMeterSentAndEndsAfterTheSamples) {
    const QString log = path("readings.csv");
    start({"--headless", "--port", meter.devicePath(), "--log", log, "--samples", "5"});
    ASSERT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();

    const QList<QStringList> rows = logRows(readIfAny(log));
    ASSERT_GE(rows.size(), 8);
    EXPECT_EQ(rows[0].last(), "start");
    EXPECT_EQ(rows[1].last(), "link-up");
    EXPECT_EQ(rows.last().last(), "stop");
    const QList<QStringList> readings = readingRows(rows);
    ASSERT_EQ(readings.size(), 5);
    EXPECT_EQ(readings, readingsSent(meter).mid(0, 5));
    EXPECT_EQ(readings[2], (QStringList{"OL", "mA", "AC", "", "overload"}));
}

TEST_F(Headless, WritesRowsToStandardOutputAndMessagesToStandardError) {
    start({"--headless", "--port", meter.devicePath(), "--log", "-", "--samples", "3"});
    ASSERT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    const QByteArray output = galvora.output();
    EXPECT_EQ(readingRows(logRows(output)), readingsSent(meter).mid(0, 3));
}

TEST_F(Headless, AStoppedOrKilledRunLeavesWholeRowsOnly) {
    struct Case {
        const char* name;
        int signal;
        int exitCode; // -1: killed
    };
    const Case cases[] = {{"SIGTERM", SIGTERM, 0}, {"SIGINT", SIGINT, 0}, {"SIGKILL", SIGKILL, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = path(QStringLiteral("%1.csv").arg(QLatin1String(c.name)));
        start({"--headless", "--port", meter.devicePath(), "--log", log});
        ASSERT_TRUE(
            waitUntil([&] { return readingRows(logRows(readIfAny(log))).size() >= 3; }, 20000));
        galvora.sendSignal(c.signal);
        EXPECT_EQ(galvora.exitCode(), c.exitCode) << galvora.errors().toStdString();
        const QList<QStringList> readings = readingRows(logRows(readIfAny(log)));
        EXPECT_EQ(readings, readingsSent(meter).mid(0, readings.size()));
        meter.clearReplies();
        sent_ = 0;
    }
}

// A run started under nohup keeps going when its user logs out (SIGHUP); without nohup
// SIGHUP ends it like SIGTERM.
TEST_F(Headless, SighupEndsARunUnlessItWasIgnoredAtStart) {
    for (const bool nohup : {false, true}) {
        SCOPED_TRACE(nohup ? "under nohup" : "plain");
        const QString log = path(nohup ? "nohup.csv" : "plain.csv");
        const QStringList arguments = {"--headless", "--port", meter.devicePath(), "--log", log};
        if (nohup)
            start(QStringList{GALVORA_BINARY} + arguments, QStringLiteral("nohup"));
        else
            start(arguments);
        auto readings = [&] { return readingRows(logRows(readIfAny(log))).size(); };
        ASSERT_TRUE(waitUntil([&] { return readings() >= 2; }, 20000));
        galvora.sendSignal(SIGHUP);
        if (!nohup) {
            EXPECT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
            EXPECT_EQ(logRows(readIfAny(log)).last().last(), "stop");
            continue;
        }
        const qsizetype before = readings();
        ASSERT_TRUE(waitUntil([&] { return readings() >= before + 2; }, 20000))
            << "the run stopped logging after SIGHUP";
        EXPECT_EQ(galvora.process().state(), QProcess::Running);
        galvora.sendSignal(SIGTERM);
        EXPECT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    }
}

// A reader that closes the pipe (head) stops the log with one message; a run without a
// window then ends with code 1, and a window goes on.
TEST_F(Headless, AReaderThatClosesThePipeStopsTheLogWithAMessage) {
    struct Case {
        const char* name;
        bool headless;
    };
    for (const Case& c : {Case{"without a window", true}, Case{"with a window", false}}) {
        SCOPED_TRACE(c.name);
        QProcess head;
        ProgramRun logger;
        logger.process().setStandardOutputProcess(&head);
        head.start(QStringLiteral("head"), {"-n", "2"});
        ASSERT_TRUE(head.waitForStarted(10000));
        QStringList arguments = {"--port", meter.devicePath(), "--log", "-"};
        if (c.headless)
            arguments.prepend("--headless");
        ASSERT_TRUE(logger.start(QStringLiteral(GALVORA_BINARY), arguments));
        ASSERT_TRUE(waitUntil([&] { return head.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(head.readAllStandardOutput().count('\n'), 2);
        if (c.headless) {
            EXPECT_EQ(logger.exitCode(20000), 1) << logger.errors().toStdString();
            EXPECT_EQ(logger.errors().count("Logging to standard output stopped: Broken pipe."), 1)
                << logger.errors().toStdString();
        } else {
            // The window reads on while the meter sends more readings; it must outlive them.
            const qsizetype sent = meter.replies().size();
            ASSERT_TRUE(waitUntil([&] { return meter.replies().size() >= sent + 6; }, 20000));
            EXPECT_EQ(logger.process().state(), QProcess::Running)
                << "the window died with the pipe";
        }
    }
}

// A signal during a download, whenever it comes, ends the run the same way: nothing written,
// a message that the signal stopped the download, and code 1.
TEST_F(Headless, ASignalDuringADownloadStopsItWithNothingWritten) {
    QList<SimRecord> records;
    for (int n = 1; n <= 200; ++n)
        records.append({n, n, 0x22});
    meter.setRecords(records);
    meter.setRecordGapMs(40);
    struct Case {
        const char* name;
        int signal;
        const char* signalName;
        bool meterSilent; // the signal comes before any meter answered
    };
    const Case cases[] = {
        {"SIGTERM while the records come", SIGTERM, "SIGTERM", false},
        {"SIGINT while the records come", SIGINT, "SIGINT", false},
        {"SIGTERM before the meter answered", SIGTERM, "SIGTERM", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        meter.setSilent(c.meterSilent);
        meter.clearReplies();
        meter.clearRequests();
        const QString file = path("records.csv");
        start({"--headless", "--port", meter.devicePath(), "--download", file});
        if (c.meterSilent) {
            ASSERT_TRUE(waitUntil([&] { return meter.requests().size() >= 2; }, 20000));
        } else {
            ASSERT_TRUE(waitUntil([&] { return meter.replies().size() >= 20; }, 20000));
        }
        galvora.sendSignal(c.signal);
        EXPECT_EQ(galvora.exitCode(), 1) << galvora.errors().toStdString();
        EXPECT_TRUE(galvora.errors().contains(QByteArray("The download was stopped by ") +
                                              c.signalName + "; nothing was written to"))
            << galvora.errors().toStdString();
        EXPECT_FALSE(galvora.errors().contains("stopped sending"))
            << galvora.errors().toStdString();
        EXPECT_FALSE(QFile::exists(file));
    }
}

// Records that come with pauses are waited for and saved whole.
TEST_F(Headless, ADownloadWithPausesBetweenItsRecordsIsSavedWhole) {
    QList<SimRecord> records;
    for (int n = 1; n <= 200; ++n)
        records.append({n, n * 7, 0x22});
    meter.setRecords(records);
    meter.setRecordGapMs(40);
    const QString file = path("records.csv");
    start({"--headless", "--port", meter.devicePath(), "--download", file});
    ASSERT_EQ(galvora.exitCode(60000), 0) << galvora.errors().toStdString();
    EXPECT_EQ(readIfAny(file).count("\r\n"), 201);
    EXPECT_TRUE(galvora.errors().contains("200 records saved")) << galvora.errors().toStdString();
}

// A meter that sends more records than the 201 slots hold: those that fit are saved, and
// the rest are counted as dropped, in one line.
TEST_F(Headless, RecordsBeyondTheSlotsAreCountedAsDropped) {
    QList<SimRecord> records;
    for (int n = 1; n <= 300; ++n)
        records.append({n, n * 7, 0x22});
    meter.setRecords(records);
    const QString file = path("records.csv");
    start({"--headless", "--port", meter.devicePath(), "--download", file});
    ASSERT_EQ(galvora.exitCode(60000), 0) << galvora.errors().toStdString();
    EXPECT_EQ(readIfAny(file).count("\r\n"), 201);
    EXPECT_EQ(galvora.errors(),
              "galvora: The meter sent 100 records that the 201 slots cannot take; they were "
              "dropped.\ngalvora: 200 records saved to " +
                  QFile::encodeName(file) + "\n");
}

// The records may not replace a log that another Galvora is writing, nor the run's own log.
TEST_F(Headless, ADownloadOntoALogInUseIsAUsageError) {
    const QString log = path("shift.csv");
    start({"--headless", "--port", meter.devicePath(), "--log", log});
    ASSERT_TRUE(waitUntil([&] { return readingRows(logRows(readIfAny(log))).size() >= 1; }, 20000));
    ProgramRun second;
    second.start(QStringLiteral(GALVORA_BINARY),
                 {"--headless", "--port", meter.devicePath(), "--download", log});
    EXPECT_EQ(second.exitCode(20000), 2);
    EXPECT_TRUE(second.errors().contains("another Galvora is logging to it"));
    galvora.process().terminate();
    EXPECT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    EXPECT_EQ(logRows(readIfAny(log)).last().last(), "stop");

    // Under its own name, or under a second one (a hard link).
    const QString hard = path("hard.csv");
    ASSERT_EQ(::link(QFile::encodeName(log).constData(), QFile::encodeName(hard).constData()), 0);
    for (const QString& download : {log, hard}) {
        SCOPED_TRACE(download.toStdString());
        start({"--headless", "--port", meter.devicePath(), "--log", log, "--download", download});
        EXPECT_EQ(galvora.exitCode(), 2);
        EXPECT_EQ(galvora.errors().count('\n'), 1) << galvora.errors().toStdString();
        EXPECT_TRUE(galvora.errors().contains("name the same file"))
            << galvora.errors().toStdString();
    }
}

// Standard output is one target however it is named, and so is a file it was sent to: two
// writers there are a usage error, told in one line before anything is written. /dev/null
// takes them all, as when cron sends standard output there.
TEST_F(Headless, TwoWritersToStandardOutputAreAUsageError) {
    meter.setReadingSource([] { return SimReading{100, 0x22}; });
    const QString out = path("out.txt");
    struct Case {
        const char* name;
        QStringList writers;
        QString standardOutput;
        int exitCode;
    };
    const Case cases[] = {
        {"- and /dev/stdout", {"--log", "-", "--events", "/dev/stdout"}, out, 2},
        {"/proc/self/fd/1 and -", {"--log", "/proc/self/fd/1", "--events", "-"}, out, 2},
        {"the file and -", {"--log", out, "--events", "-"}, out, 2},
        {"/dev/null under cron", {"--log", "/dev/null", "--events", "-"}, "/dev/null", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(out);
        ProgramRun run;
        run.process().setStandardOutputFile(c.standardOutput);
        run.start(
            QStringLiteral(GALVORA_BINARY),
            QStringList{"--headless", "--port", meter.devicePath(), "--limit", "rcd30", "--samples",
                        "2"} +
                c.writers,
            ProgramRun::environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
        EXPECT_EQ(run.exitCode(), c.exitCode) << run.errors().toStdString();
        if (c.exitCode == 2) {
            EXPECT_EQ(readAll(out), QByteArray());
            EXPECT_EQ(run.errors().count('\n'), 1) << run.errors().toStdString();
            EXPECT_TRUE(run.errors().contains("both write to standard output"))
                << run.errors().toStdString();
        }
    }
}

// A log goes into a named pipe or a device as into standard output; one that cannot take it
// ends the run with Galvora's own message alone.
TEST_F(Headless, ALogGoesIntoAPipeOrADevice) {
    PipeReader reader;
    ASSERT_EQ(reader.start(path("pipe.csv"), path("received")), QString());
    start(
        {"--headless", "--port", meter.devicePath(), "--log", path("pipe.csv"), "--samples", "3"});
    EXPECT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    EXPECT_EQ(readingRows(logRows(reader.received())), readingsSent(meter).mid(0, 3));
    EXPECT_EQ(fileKind(path("pipe.csv")), "named pipe");

    start({"--headless", "--port", meter.devicePath(), "--log", "/dev/null", "--samples", "1"});
    EXPECT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    EXPECT_FALSE(galvora.errors().contains("Logging to")) << galvora.errors().toStdString();

    start({"--headless", "--port", meter.devicePath(), "--log", "/dev/full"});
    EXPECT_EQ(galvora.exitCode(), 1);
    EXPECT_EQ(galvora.errors(), "galvora: Cannot log to /dev/full: No space left on device.\n");
}

// The records go into a device as `cat > FILE` would put them there; the device stays.
TEST_F(Headless, ADownloadOntoADeviceWritesIntoIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may make a device node";
    meter.setRecords({{1, 100, 0x22}, {2, 200, 0x22}});
    const QString device = path("records.csv");
    ASSERT_EQ(makeDeviceNode(device, S_IFCHR, 1, 3), QString());
    start({"--headless", "--port", meter.devicePath(), "--download", device});
    EXPECT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    EXPECT_TRUE(galvora.errors().contains("2 records saved")) << galvora.errors().toStdString();
    EXPECT_EQ(fileKind(device, false), "char 1:3");
}

TEST_F(Headless, AnExistingLogIsContinued) {
    const QString log = path("readings.csv");
    for (int run = 0; run < 2; ++run) {
        start({"--headless", "--port", meter.devicePath(), "--log", log, "--samples", "2"});
        ASSERT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    }
    const QByteArray bytes = readIfAny(log);
    EXPECT_EQ(bytes.count("time,elapsed_s"), 1);
    EXPECT_EQ(statusesOf(logRows(bytes)), (QList<QStringList>{{"start"},
                                                              {"link-up"},
                                                              {"ok"},
                                                              {"ok"},
                                                              {"stop"},
                                                              {"start"},
                                                              {"link-up"},
                                                              {"overload"},
                                                              {"ok"},
                                                              {"stop"}}));
}

TEST_F(Headless, AMeterThatVanishesAndReturnsGetsLinkRowsAndTheRunGoesOn) {
    // The run reaches the meter through a link, as an adapter that is plugged back in.
    const QString link = path("meter");
    ASSERT_TRUE(QFile::link(meter.devicePath(), link));
    const QString log = path("readings.csv");
    start({"--headless", "--port", link, "--log", log});
    auto statuses = [&] { return statusesOf(logRows(readIfAny(log))); };
    ASSERT_TRUE(waitUntil([&] { return statuses().size() >= 3; }, 20000));

    meter.vanish();
    QFile::remove(link);
    ASSERT_TRUE(waitUntil([&] { return statuses().contains({"link-down"}); }, 20000))
        << galvora.errors().toStdString();
    ASSERT_TRUE(succeeded(meter.start()));
    ASSERT_TRUE(QFile::link(meter.devicePath(), link));
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<QStringList> all = statuses();
            return all.count({"link-up"}) == 2 && all.last() != QStringList{"link-up"};
        },
        20000));
    galvora.process().terminate();
    EXPECT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
}

TEST_F(Headless, DownloadsTheRecordsToATextReportOrACsvFile) {
    QList<SimRecord> records;
    RecordSlots expected;
    for (int n : {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 200}) {
        const int flags = (n % 3 == 0) ? 0x62 : (n % 3 == 1) ? 0x19 : 0x21;
        records.append({n, (n * 797) % 32768, flags});
        expected.readings[std::size_t(n)] = Reading::fromMeter((n * 797) % 32768, flags, {});
    }
    meter.setRecords(records);
    const RecordSlots& slots = expected;
    struct Case {
        const char* file;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"records.txt", *reportFileBytes(reportText(slots))},
        {"records.csv", recordsCsv(slots)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        start({"--headless", "--port", meter.devicePath(), "--download", path(c.file)});
        ASSERT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
        EXPECT_EQ(readIfAny(path(c.file)), c.bytes);
        EXPECT_TRUE(galvora.errors().contains("13 records saved"))
            << galvora.errors().toStdString();
    }
}

TEST_F(Headless, ADownloadCutShortWritesNothing) {
    meter.setRecords({{1, 100, 0x22}, {2, 200, 0x22}});
    meter.setEndMarkerFlags(0x22); // the end never comes: this marker reads as a record
    start({"--headless", "--port", meter.devicePath(), "--download", path("records.csv")});
    EXPECT_EQ(galvora.exitCode(), 1);
    EXPECT_TRUE(galvora.errors().contains("before their end")) << galvora.errors().toStdString();
    EXPECT_FALSE(QFile::exists(path("records.csv")));
}

TEST_F(Headless, NoMeterWithinTheTimeLimitEndsWithCode3) {
    meter.setSilent(true);
    start({"--headless", "--port", meter.devicePath(), "--download", path("records.csv"),
           "--timeout", "1"});
    EXPECT_EQ(galvora.exitCode(), 3);
    EXPECT_TRUE(galvora.errors().contains("No meter answered within 1 s"))
        << galvora.errors().toStdString();
    EXPECT_FALSE(QFile::exists(path("records.csv")));
}

TEST_F(Headless, ALogThatCannotBeOpenedEndsWithCode1) {
    QDir(dir.path()).mkdir("folder");
    writeAll(path("other.csv"), "a,b\r\n");
    for (const QString& log : {path("folder"), path("missing/readings.csv"), path("other.csv")}) {
        SCOPED_TRACE(log.toStdString());
        start({"--headless", "--port", meter.devicePath(), "--log", log});
        EXPECT_EQ(galvora.exitCode(), 1);
        EXPECT_TRUE(galvora.errors().contains(QDir::toNativeSeparators(log).toLocal8Bit()))
            << galvora.errors().toStdString();
    }
    EXPECT_EQ(readIfAny(path("other.csv")), "a,b\r\n");
}

TEST_F(Headless, NamedPortsThatCannotWorkAreWarnedAboutOnceAndStillProbed) {
    QDir(dir.path()).mkdir("folder");
    writeAll(path("plain"), "not a port");
    const QStringList ports = {path("missing"), path("folder"), path("plain"), "/dev/null"};
    QStringList arguments = {"--headless", "--log", "-", "--timeout", "1"};
    for (const QString& port : ports)
        arguments << "--port" << port;
    start(arguments);
    EXPECT_EQ(galvora.exitCode(), 3);
    EXPECT_EQ(galvora.errors().count("does not exist"), 1) << galvora.errors().toStdString();
    EXPECT_EQ(galvora.errors().count("is not a serial port"), 3) << galvora.errors().toStdString();
    for (const QString& port : ports)
        EXPECT_EQ(galvora.errors().count(port.toLocal8Bit() + " "), 1) << port.toStdString();
}

// Copies galvora, and galvora-headless with the mode given (none: not copied), into the
// folder, which anyone may enter, with the libraries and plugins of the build that they load;
// returns where galvora is, or an empty text. The copies run with environmentForCopies().
QString copyPrograms(const QString& folder, std::optional<QFile::Permissions> headlessMode) {
    const QFileInfo galvora(QStringLiteral(GALVORA_BINARY));
    if (!copyBuildLibraries(galvora.path(), folder) || !copyInto(galvora.filePath(), folder))
        return {};
    if (headlessMode &&
        !copyInto(galvora.dir().filePath("galvora-headless"), folder, *headlessMode))
        return {};
    return QDir(folder).filePath(galvora.fileName());
}

// A serial device this user may not open: the hint names the device, its group and the
// command. Root opens anything, so galvora runs as the user nobody against a device node
// of group dialout with mode 660. Both programs run, with the libraries and plugins they
// load, from a folder of the test's own that nobody may enter wherever the build lies.
TEST_F(Headless, ADeviceTheUserMayNotOpenGetsAHintNamingItsGroup) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node and running as another user needs root";
    QTemporaryDir nodes;
    ASSERT_TRUE(nodes.isValid());
    const QString program =
        copyPrograms(nodes.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    ASSERT_FALSE(program.isEmpty());
    const QString node = nodes.filePath("ttyGalvoraTest");
    const QByteArray nodePath = QFile::encodeName(node);
    ASSERT_EQ(::mknod(nodePath.constData(), S_IFCHR | 0660, makedev(1, 3)), 0);
    ASSERT_EQ(::chown(nodePath.constData(), 0, 20), 0); // dialout on Debian
    ASSERT_EQ(::chmod(nodePath.constData(), 0660), 0);

    galvora.start(QStringLiteral("setpriv"),
                  {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program, "--headless",
                   "--port", node, "--log", "-", "--timeout", "1"},
                  environmentForCopies(nodes.path(), noDisplay()));
    EXPECT_EQ(galvora.exitCode(), 3) << galvora.errors().toStdString();
    const QByteArray hint = "You may not open " + nodePath +
                            ": it belongs to the group dialout. Join the group with: sudo "
                            "usermod -aG dialout $USER, then log out and in again.";
    EXPECT_EQ(galvora.errors().count(hint), 1) << galvora.errors().toStdString();
}

// When galvora cannot hand a run over to galvora-headless, it says where it looked and why
// the program there could not be run.
TEST_F(Headless, AHandOverThatFailsNamesTheProgramBesideGalvoraAndWhy) {
    struct Case {
        const char* name;
        std::optional<QFile::Permissions> headlessMode;
        int error;
    };
    const Case cases[] = {
        {"no galvora-headless beside it", std::nullopt, ENOENT},
        {"a galvora-headless that may not be run", QFile::ReadOwner | QFile::WriteOwner, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir programs;
        ASSERT_TRUE(programs.isValid());
        const QString program = copyPrograms(programs.path(), c.headlessMode);
        ASSERT_FALSE(program.isEmpty());
        galvora.start(program, {"--headless", "--port", meter.devicePath(), "--log", "-"},
                      environmentForCopies(programs.path(), noDisplay()));
        EXPECT_EQ(galvora.exitCode(), 1);
        const QByteArray beside = QFile::encodeName(programs.filePath("galvora-headless"));
        EXPECT_TRUE(
            galvora.errors().startsWith("galvora: cannot run galvora-headless, which runs without "
                                        "a window: " +
                                        beside + ": " + std::strerror(c.error) + "; "))
            << galvora.errors().toStdString();
        EXPECT_EQ(galvora.errors().count('\n'), 1) << galvora.errors().toStdString();
    }
}

// A plugin that is there but cannot be loaded (an empty file, a folder, bytes that are no
// library) is told in Galvora's one line, naming it, without Qt's own warning beside it.
TEST_F(Headless, APluginThatCannotBeLoadedIsToldInOneLine) {
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    const QString program = copyPrograms(programs.path(), kRunnableByAnyone);
    ASSERT_FALSE(program.isEmpty());
    const QString plugin = QDir(programs.path()).filePath("plugins/libgalvora-register.so");
    struct Case {
        const char* name;
        std::function<bool()> spoil;
        const char* why; // the start of the reason; empty: any
    };
    const Case cases[] = {
        {"an empty file", [&] { return QFile::resize(plugin, 0); }, "the file is empty"},
        {"a folder", [&] { return QFile::remove(plugin) && QDir().mkdir(plugin); }, ""},
        {"bytes that are no library",
         [&] {
             QDir(plugin).removeRecursively();
             writeAll(plugin, QByteArray("\x7f\x45LF junk").repeated(100));
             return QFileInfo(plugin).isFile();
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.spoil());
        for (const QStringList& arguments :
             {QStringList{"--due", "--register", path("register.sqlite")},
              QStringList{"--headless", "--due", "--register", path("register.sqlite")}}) {
            SCOPED_TRACE(arguments.join(' ').toStdString());
            galvora.start(program, arguments, environmentForCopies(programs.path(), noDisplay()));
            EXPECT_EQ(galvora.exitCode(), 1);
            const QByteArray errors = galvora.errors();
            EXPECT_TRUE(errors.startsWith("galvora: cannot load the inspection register (" +
                                          QFile::encodeName(plugin) + "): " + c.why))
                << errors.toStdString();
            EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
            EXPECT_EQ(galvora.output(), "");
        }
    }
    EXPECT_FALSE(QFile::exists(path("register.sqlite")));
}

} // namespace
