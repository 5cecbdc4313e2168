#include "log/reading_log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "common/file_bytes.h"
#include "common/printers.h"
#include "common/program_copy.h"
#include "common/result_check.h"
#include "common/small_disk.h"
#include "common/special_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>

namespace {

const QByteArray kHeader = "time,elapsed_s,reading,unit,mode,amperes,status\r\n";
// A whole row of the log: seven fields, the line end last.
const QRegularExpression kRow(QStringLiteral(
    R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,\d+\.\d{3},[^,\r\n]*,(A|mA|),(AC|DC|),[^,\r\n]*,(ok|overload|out-of-range|link-up|link-down|start|stop)\r$)"));

// The rows after the header, each checked to be whole.
QList<QByteArray> rowsOf(const QByteArray& bytes) {
    EXPECT_TRUE(bytes.startsWith(kHeader)) << bytes.left(80).toStdString();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    QList<QByteArray> rows = bytes.mid(kHeader.size()).split('\n');
    rows.removeLast(); // after the last line end
    for (const QByteArray& row : rows)
        EXPECT_TRUE(kRow.match(QString::fromUtf8(row)).hasMatch()) << row.toStdString();
    return rows;
}

// The status column of each row after the header.
QStringList statusesOf(const QByteArray& bytes) {
    QStringList statuses;
    for (const QByteArray& row : rowsOf(bytes))
        statuses.append(QString::fromUtf8(row.chopped(1)).section(u',', 6));
    return statuses;
}

QList<bool> openStates(const QSignalSpy& spy) {
    QList<bool> states;
    for (const QList<QVariant>& arguments : spy)
        states.append(arguments.at(0).toBool());
    return states;
}

class ReadingLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(ReadingLogTest, WritesTheHeaderThenOneRowPerEventAsItHappens) {
    const QString file = path("log.csv");
    ReadingLog log;
    QSignalSpy logged(&log, &ReadingLog::readingLogged);
    QSignalSpy opened(&log, &ReadingLog::openChanged);
    ASSERT_TRUE(succeeded(log.open(file)));
    EXPECT_EQ(openStates(opened), QList<bool>{true});
    // A run begins with its start row, at 0 s.
    QList<QByteArray> rows = rowsOf(readAll(file));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].endsWith(",0.000,,,,,start\r")) << rows[0].toStdString();

    log.logLinkChange(true);
    log.logReading(Reading::fromMeter(1234, 0x22));
    // Each row is in the file at once, without a close or a flush.
    rows = rowsOf(readAll(file));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1].endsWith(",,,,,link-up\r"));
    EXPECT_TRUE(rows[2].endsWith(",12.34,mA,AC,0.01234,ok\r"));
    log.logReading(Reading::fromMeter(10000, 0x22));
    log.logLinkChange(false);
    // Start and stop rows are no readings.
    EXPECT_EQ(log.readingsLogged(), 2);
    EXPECT_EQ(logged.count(), 2);
    EXPECT_TRUE(succeeded(log.close()));
    EXPECT_EQ(openStates(opened), (QList<bool>{true, false}));
    rows = rowsOf(readAll(file));
    ASSERT_EQ(rows.size(), 6);
    EXPECT_TRUE(rows[5].endsWith(",,,,,stop\r")) << rows[5].toStdString();
}

// Every run of a continued log is framed by its start and stop rows; a run that never
// closed (a crash) shows as a start with no stop before the next start.
TEST_F(ReadingLogTest, EveryRunOfAContinuedLogIsFramedByItsStartAndStopRows) {
    const QString file = path("log.csv");
    {
        ReadingLog crashed;
        ASSERT_TRUE(succeeded(crashed.open(file)));
        crashed.logReading(Reading::fromMeter(1, 0x22));
        // The program dies here: nothing closes the log. Its rows are in the file already.
        QFile copy(file);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const QByteArray before = copy.readAll();
        EXPECT_TRUE(succeeded(crashed.close()));
        writeAll(file, before);
    }
    for (int value : {2, 3}) {
        ReadingLog log;
        ASSERT_TRUE(succeeded(log.open(file)));
        log.logReading(Reading::fromMeter(value, 0x22));
        EXPECT_TRUE(succeeded(log.close()));
    }
    EXPECT_EQ(statusesOf(readAll(file)),
              (QStringList{"start", "ok", "start", "ok", "stop", "start", "ok", "stop"}));
}

// The log hears of every link change, open or not, so that a run started while the meter
// answers says so right after its start row and reads on its own.
TEST_F(ReadingLogTest, ARunStartedWhileTheLinkIsUpBeginsWithALinkUpRow) {
    struct Case {
        const char* name;
        QList<bool> toldBeforeOpen;
        QStringList statuses;
    };
    const Case cases[] = {
        {"nothing told", {}, {"start"}},
        {"link up", {true}, {"start", "link-up"}},
        {"link up, then down", {true, false}, {"start"}},
        {"link down, then up", {false, true}, {"start", "link-up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QLatin1String(c.name) + ".csv");
        ReadingLog log;
        for (bool up : c.toldBeforeOpen)
            log.logLinkChange(up);
        ASSERT_TRUE(succeeded(log.open(file)));
        EXPECT_EQ(statusesOf(readAll(file)), c.statuses);
        EXPECT_TRUE(succeeded(log.close()));
    }

    // The link state outlives a run: the next run of the same log begins with it too, and
    // a change while closed writes nothing.
    const QString file = path("log.csv");
    ReadingLog log;
    ASSERT_TRUE(succeeded(log.open(file)));
    log.logLinkChange(true);
    EXPECT_TRUE(succeeded(log.close()));
    log.logLinkChange(false);
    log.logLinkChange(true);
    ASSERT_TRUE(succeeded(log.open(file)));
    EXPECT_TRUE(succeeded(log.close()));
    EXPECT_EQ(statusesOf(readAll(file)),
              (QStringList{"start", "link-up", "stop", "start", "link-up", "stop"}));
}

// Written rows reach the disk at most a second later and when the log closes; a new log's
// folder is synced once, so that the file itself survives a power cut. The syncs are
// counted through the log's seam, not timed.
TEST_F(ReadingLogTest, RowsAreSyncedWithinASecondAndANewLogsFolderOnce) {
    struct Sync {
        bool folder;
    };
    QList<Sync> syncs;
    auto countSyncs = [&](int fd) {
        struct stat status = {};
        EXPECT_EQ(::fstat(fd, &status), 0);
        syncs.append(Sync{S_ISDIR(status.st_mode)});
        return 0;
    };
    const QString file = path("log.csv");
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "a log continued" : "a new log");
        syncs.clear();
        ReadingLog log;
        log.setSyncFunction(countSyncs);
        QTimer* syncTimer = log.findChild<QTimer*>();
        ASSERT_NE(syncTimer, nullptr);
        ASSERT_TRUE(succeeded(log.open(file)));
        EXPECT_EQ(syncs.size(), existing ? 0 : 1);
        EXPECT_EQ(syncs.count() == 1 && syncs[0].folder, !existing);
        syncs.clear();
        // The start row waits for its sync, which the next rows do not put off.
        EXPECT_TRUE(log.syncPending());
        EXPECT_LE(syncTimer->interval(), 1000);
        log.logReading(Reading::fromMeter(1234, 0x22));
        log.logReading(Reading::fromMeter(1234, 0x22));
        EXPECT_TRUE(syncTimer->isSingleShot());
        EXPECT_LE(syncTimer->remainingTime(), 1000);
        ASSERT_TRUE(QMetaObject::invokeMethod(syncTimer, "timeout"));
        ASSERT_EQ(syncs.size(), 1);
        EXPECT_FALSE(syncs[0].folder);
        // Nothing written, nothing to sync.
        syncTimer->stop();
        EXPECT_FALSE(log.syncPending());
        log.logReading(Reading::fromMeter(1234, 0x22));
        EXPECT_TRUE(log.syncPending());
        EXPECT_TRUE(succeeded(log.close()));
        EXPECT_EQ(syncs.size(), 2);
        EXPECT_FALSE(log.syncPending());
    }
}

// A log that cannot write its stop row or make its last sync has not closed cleanly, and
// close() says why, naming the file.
TEST_F(ReadingLogTest, AFailureAtCloseIsReported) {
    const QString file = path("log.csv");
    ReadingLog log;
    QSignalSpy failed(&log, &ReadingLog::failed);
    ASSERT_TRUE(succeeded(log.open(file)));
    log.logReading(Reading::fromMeter(1234, 0x22));
    log.setSyncFunction([](int) { return EIO; });
    const Result<> closed = log.close();
    EXPECT_FALSE(closed.ok());
    const QString reason = closed.error();
    EXPECT_TRUE(reason.contains(QDir::toNativeSeparators(file))) << reason.toStdString();
    EXPECT_TRUE(reason.contains("Input/output error")) << reason.toStdString();
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(failed.count(), 0);
}

// An existing log is continued after its last whole row, without a second header; a last
// row cut off (by a crash of the machine, say) is dropped first.
TEST_F(ReadingLogTest, AnExistingLogIsContinuedAfterItsLastWholeRow) {
    const QByteArray whole =
        kHeader + "2026-12-13T14:03:05.250+01:00,1.000,1.00,mA,AC,0.001,ok\r\n";
    struct Case {
        const char* name;
        QByteArray tail; // after the whole rows
    };
    const Case cases[] = {
        {"ending in a whole row", {}},
        {"ending in a row cut off", "2026-12-13T14:03:05.750+01:00,1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QLatin1String(c.name) + ".csv");
        writeAll(file, whole + c.tail);
        ReadingLog log;
        ASSERT_TRUE(succeeded(log.open(file)));
        log.logReading(Reading::fromMeter(5, 0x19));
        EXPECT_TRUE(succeeded(log.close()));
        const QByteArray bytes = readAll(file);
        EXPECT_TRUE(bytes.startsWith(whole));
        EXPECT_EQ(bytes.count("elapsed_s"), 1);
        const QList<QByteArray> rows = rowsOf(bytes);
        ASSERT_EQ(rows.size(), 4);
        EXPECT_TRUE(rows[1].endsWith(",,,,,start\r")) << rows[1].toStdString();
        EXPECT_TRUE(rows[2].endsWith(",-0.5,A,AC,-0.5,ok\r")) << rows[2].toStdString();
    }
}

TEST_F(ReadingLogTest, FilesThatCannotBeLoggedToAreRefusedWithAReason) {
    writeAll(path("other.csv"), "name,value\r\nx,1\r\n");
    QDir(dir.path()).mkdir("folder");
    struct Case {
        const char* name;
        QString file;
        const char* reason;
    };
    const Case cases[] = {
        {"a file with another header", path("other.csv"), "something other than a Galvora"},
        {"a folder", path("folder"), "it is a folder"},
        {"a missing folder", path("missing/log.csv"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadingLog log;
        QSignalSpy opened(&log, &ReadingLog::openChanged);
        const Result<> refused = log.open(c.file);
        EXPECT_FALSE(refused.ok());
        EXPECT_FALSE(log.isOpen());
        EXPECT_EQ(opened.count(), 0);
        const QString error = refused.error();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(c.file))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
    // The refused file is left as it was.
    EXPECT_EQ(readAll(path("other.csv")), "name,value\r\nx,1\r\n");
}

// A log is continued only with the columns it has: with a limit it has two more, and a
// run with or without one is refused on a log of the other kind, saying which is which.
TEST_F(ReadingLogTest, ALogIsContinuedOnlyWithTheSameLimitColumns) {
    const QByteArray withoutLimit = kHeader;
    const QByteArray withLimit =
        "time,elapsed_s,reading,unit,mode,amperes,status,limit_a,verdict\r\n";
    struct Case {
        const char* name;
        QByteArray existing;
        bool limit;
        const char* reason; // empty: continued
    };
    const Case cases[] = {
        {"no limit on a log without one", withoutLimit, false, ""},
        {"a limit on a log with one", withLimit, true, ""},
        {"a limit on a log without one", withoutLimit, true,
         "it is a log without a limit, and this one has the columns limit_a,verdict"},
        {"no limit on a log with one", withLimit, false,
         "it is a log with a limit (the columns limit_a,verdict), and this one has none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QLatin1String(c.name) + ".csv");
        writeAll(file, c.existing);
        ReadingLog log;
        if (c.limit)
            log.setLimit(parseReadingLimit(QStringLiteral("9mA")));
        const Result<> opened = log.open(file);
        EXPECT_TRUE(succeeded(log.close()));
        if (*c.reason == '\0') {
            EXPECT_TRUE(succeeded(opened));
            EXPECT_TRUE(readAll(file).startsWith(c.existing));
            EXPECT_EQ(readAll(file).count("elapsed_s"), 1);
        } else {
            EXPECT_FALSE(opened.ok());
            EXPECT_TRUE(opened.error().contains(QLatin1String(c.reason)))
                << opened.error().toStdString();
            EXPECT_EQ(readAll(file), c.existing);
        }
    }
}

TEST_F(ReadingLogTest, ASecondLogOnTheSameFileIsRefusedWhileTheFirstRuns) {
    const QString file = path("log.csv");
    ReadingLog first;
    ASSERT_TRUE(succeeded(first.open(file)));
    ReadingLog second;
    const Result<> refused = second.open(file);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().contains("another Galvora")) << refused.error().toStdString();
    EXPECT_TRUE(succeeded(first.close()));
    EXPECT_TRUE(succeeded(second.open(file)));
}

TEST_F(ReadingLogTest, ALogThatIsRemovedStopsWithAMessage) {
    const QString file = path("log.csv");
    ReadingLog log;
    QSignalSpy failed(&log, &ReadingLog::failed);
    QSignalSpy opened(&log, &ReadingLog::openChanged);
    ASSERT_TRUE(succeeded(log.open(file)));
    log.logReading(Reading::fromMeter(1234, 0x22));
    ASSERT_TRUE(QFile::remove(file));
    log.logReading(Reading::fromMeter(1234, 0x22));
    log.logReading(Reading::fromMeter(1234, 0x22));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("removed"))
        << failed.at(0).at(0).toString().toStdString();
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(openStates(opened), (QList<bool>{true, false}));
    EXPECT_EQ(log.readingsLogged(), 1);
}

// Qt's own warnings, which logging must never cause.
QStringList qtMessages;
void keepQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    qtMessages.append(message);
}

// A named pipe or a device, a link to one included, takes the log as standard output does: a
// header for every run, each row written straight in, and a sync that it does not support is
// no failure. It stays what it was.
TEST_F(ReadingLogTest, ALogIntoANamedPipeOrADeviceIsWrittenStraightIn) {
    const bool root = ::geteuid() == 0;
    PipeReader reader;
    struct Case {
        const char* name;
        bool needsRoot; // only root may make a device node
        std::function<QString(const QString& at)> make;
        const char* error; // the reason the log cannot be opened; empty when it can
        const char* kindAfter;
    };
    const Case cases[] = {
        {"a named pipe with a reader", false,
         [&](const QString& at) { return reader.start(at, path("received")); }, "", "named pipe"},
        {"a link to a device node like /dev/null", true,
         [&](const QString& at) {
             const QString error = makeDeviceNode(path("null"), S_IFCHR, 1, 3);
             return error.isEmpty() && QFile::link(path("null"), at) ? QString() : error + "link";
         },
         "", "char 1:3"},
        {"a device node like /dev/full", true,
         [](const QString& at) { return makeDeviceNode(at, S_IFCHR, 1, 7); },
         "No space left on device", "char 1:7"},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue;
        const QString target = path(QStringLiteral("log%1.csv").arg(++made));
        ASSERT_EQ(c.make(target), QString());
        qtMessages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepQtMessage);
        ReadingLog log;
        const Result<> opened = log.open(target);
        if (opened.ok()) {
            log.logReading(Reading::fromMeter(1234, 0x22));
            log.logReading(Reading::fromMeter(5, 0x59));
            EXPECT_TRUE(log.isOpen());
            EXPECT_TRUE(succeeded(log.close()));
        }
        qInstallMessageHandler(previous);
        const QString expectedError =
            *c.error == '\0' ? QString()
                             : QStringLiteral("Cannot log to %1: %2.").arg(target, c.error);
        EXPECT_EQ(opened.error(), expectedError);
        EXPECT_EQ(qtMessages, QStringList());
        EXPECT_EQ(fileKind(target), QString::fromLatin1(c.kindAfter));
    }
    EXPECT_EQ(statusesOf(reader.received()), (QStringList{"start", "ok", "ok", "stop"}));
}

// Logging onto a disk that fills up: the row that did not fit is cut back off, logging
// stops with one message, and every row before it stays whole.
TEST(ReadingLogOnSmallDisk, AFullDiskStopsTheLogAfterItsLastWholeRow) {
    if (!SmallDisk::runningAsRoot())
        GTEST_SKIP() << "mounting the small tmpfs for the full-disk check needs root; run the "
                        "tests as root to include it";
    SmallDisk disk;
    ASSERT_EQ(disk.mount(64 * 1024), QString());
    ASSERT_EQ(disk.leaveFree(4096), QString());
    const QString file = disk.filePath("log.csv");
    ReadingLog log;
    QSignalSpy failed(&log, &ReadingLog::failed);
    ASSERT_TRUE(succeeded(log.open(file)));
    for (int i = 0; i < 200 && log.isOpen(); ++i)
        log.logReading(Reading::fromMeter(1234 + i, 0x22));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("No space left on device"))
        << failed.at(0).at(0).toString().toStdString();
    const QByteArray bytes = readAll(file);
    const QList<QByteArray> rows = rowsOf(bytes);
    EXPECT_EQ(rows.size(), log.readingsLogged() + 1); // and the start row
    EXPECT_GT(rows.size(), 10);
    EXPECT_EQ(bytes.size(), QFileInfo(file).size());
}

// As root every file may be written, so the check runs again as the user nobody.
TEST(ReadingLogPermissions, AFolderTheUserMayNotWriteIsRefused) {
    if (::geteuid() == 0) {
        QTemporaryDir copy;
        ASSERT_TRUE(copy.isValid());
        const RunAsNobody run = runTestAsNobody(
            QStringLiteral("ReadingLogPermissions.AFolderTheUserMayNotWriteIsRefused"),
            copy.path());
        ASSERT_TRUE(run.finished) << run.output.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    ReadingLog log;
    const Result<> refused = log.open(dir.filePath("log.csv"));
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().contains("Permission denied")) << refused.error().toStdString();
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
