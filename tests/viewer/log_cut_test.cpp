#include "viewer/log_cut.h"

#include "sample_log.h"

#include "common/file_bytes.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

constexpr qint64 kEarliest = std::numeric_limits<qint64>::min();
constexpr qint64 kLatest = std::numeric_limits<qint64>::max();

// A log of two runs, the second written under a clock three seconds behind, so that the
// runs overlap in time. Rows 500 ms apart; the times in the comments are ms after t0.
class LogCutTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SampleLog log;
        t0 = log.nextTime().toMSecsSinceEpoch();
        log.start();                          // 0     0
        log.reading(QStringLiteral("0.001")); // 1   500
        log.reading(QStringLiteral("0.002")); // 2  1000
        log.linkDown();                       // 3  1500
        log.wait(2'000).linkUp();             // 4  4000
        log.reading(QStringLiteral("0.003")); // 5  4500
        log.stop();                           // 6  5000
        log.wait(-3'000).start();             // 7  2500
        log.reading(QStringLiteral("0.004")); // 8  3000
        log.reading(QStringLiteral("0.005")); // 9  3500
        log.stop();                           // 10 4000
        bytes = log.bytes();
        lines = bytes.split('\n');
        lines.removeLast(); // what follows the last line end
        for (QByteArray& line : lines)
            line += '\n';
        ASSERT_EQ(lines.size(), 12);
        writeAll(logPath(), bytes);
    }

    QString logPath() const { return dir.filePath(QStringLiteral("night.csv")); }
    QString outputPath() const { return dir.filePath(QStringLiteral("span.csv")); }
    // The header and the rows given, as the log holds them.
    QByteArray headerAnd(std::initializer_list<int> rows) const {
        QByteArray expected = lines[0];
        for (const int row : rows)
            expected += lines[row + 1];
        return expected;
    }

    QTemporaryDir dir;
    qint64 t0 = 0;
    QByteArray bytes;
    QList<QByteArray> lines;
};

TEST_F(LogCutTest, CutsTheRowsOfTheSpanByteForByte) {
    struct Case {
        const char* name;
        qint64 fromMs;
        qint64 toMs;
        std::initializer_list<int> rows;
    };
    const Case cases[] = {
        {"the whole log", kEarliest, kLatest, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"from the first row", 0, 1'000, {0, 1, 2}},
        {"to the last row", 3'500, 5'000, {4, 5, 6, 9, 10}},
        // Each row by its own time: the end of the first run and the whole of the second.
        {"across the run boundary", 2'500, 4'500, {4, 5, 7, 8, 9, 10}},
        {"one instant", 1'000, 1'000, {2}},
        {"between two rows", 501, 999, {}},
        {"before the log", -10'000, -1, {}},
        {"a span the wrong way round", 4'000, 1'000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 from = c.fromMs == kEarliest ? kEarliest : t0 + c.fromMs;
        const qint64 to = c.toMs == kLatest ? kLatest : t0 + c.toMs;
        const Result<QByteArray> cut = cutLogBytes(bytes, from, to);
        ASSERT_TRUE(cut.ok()) << cut.error().toStdString();
        EXPECT_EQ(*cut, headerAnd(c.rows));
        // A cut of the cut, over the same span or over everything, is the same bytes.
        EXPECT_EQ(cutLogBytes(*cut, from, to).valueOr({}), *cut);
        EXPECT_EQ(cutLogBytes(*cut, kEarliest, kLatest).valueOr({}), *cut);
    }
}

// Rows that cannot be read are no rows of the log, and a last line without its end is none
// yet: both are left out. A row written after damage on its line is taken as it follows the
// damage.
TEST_F(LogCutTest, LeavesOutWhatIsNoRow) {
    const QByteArray row = lines[2]; // 500 ms
    const QByteArray damaged = bytes + QByteArray("2026-12-13T14:00:0", 18) + QByteArray(8, '\0') +
                               row + "2026-12-13T14:00:09.000+01:00,x,,,,,stop\r\n" +
                               row.chopped(4);
    const Result<QByteArray> cut = cutLogBytes(damaged, kEarliest, kLatest);
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(*cut, bytes + row);
    EXPECT_EQ(cutLogBytes(damaged, t0 + 500, t0 + 500).valueOr({}), headerAnd({1}) + row);
    // Lines ended by LF alone are rows too, kept as they are.
    QByteArray bare = bytes;
    bare.replace("\r\n", "\n");
    EXPECT_EQ(cutLogBytes(bare, kEarliest, kLatest).valueOr({}), bare);
}

TEST_F(LogCutTest, RefusesWhatIsNoLog) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
    };
    const Case cases[] = {
        {"empty", {}, "the file is empty, not a Galvora log"},
        {"a header cut short", lines[0].chopped(2), "line 1: not a Galvora log"},
        {"another CSV", "record,reading\r\n1,2\r\n", "line 1: not a Galvora log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QByteArray> cut = cutLogBytes(c.bytes, kEarliest, kLatest);
        ASSERT_FALSE(cut.ok());
        EXPECT_TRUE(cut.error().startsWith(QLatin1String(c.says))) << cut.error().toStdString();
    }
}

// --cut as the command line gives it: the TIMEs as --plot reads them, a missing one the
// log's first or last row, the output through the careful writer.
TEST_F(LogCutTest, WritesTheCutOfTheSpanAsked) {
    writeAll(outputPath(), QByteArray(100'000, 'x')); // replaced whole
    struct Case {
        const char* name;
        QString from;
        QString to;
        std::initializer_list<int> rows;
    };
    const Case cases[] = {
        {"times of day",
         QStringLiteral("14:00:01"),
         QStringLiteral("14:00:03.500"),
         {2, 3, 7, 8, 9}},
        {"from a time on", QStringLiteral("2026-12-13T14:00:04"), {}, {4, 5, 6, 10}},
        {"up to an instant", {}, QStringLiteral("2026-12-13T13:00:00.500Z"), {0, 1}},
        {"everything", {}, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CutOutcome outcome = cutLog({logPath(), c.from, c.to, outputPath()});
        ASSERT_EQ(outcome.exitCode, kCutWritten) << outcome.written.error().toStdString();
        EXPECT_TRUE(outcome.written.ok());
        EXPECT_TRUE(outcome.skippedRows.isEmpty());
        EXPECT_EQ(readAll(outputPath()), headerAnd(c.rows));
    }
    // A cut of the whole log is the log.
    EXPECT_EQ(readAll(outputPath()), readAll(logPath()));
}

TEST_F(LogCutTest, TellsOfRowsItCouldNotRead) {
    writeAll(logPath(), bytes + "2026-12-13T14:00:09.000+01:00,x,,,,,stop\r\n");
    const CutOutcome outcome = cutLog({logPath(), {}, {}, outputPath()});
    ASSERT_EQ(outcome.exitCode, kCutWritten);
    EXPECT_EQ(outcome.skippedRows,
              QStringLiteral("1 unreadable row skipped, the first at line 13 (the elapsed time "
                             "\"x\" is not a number of seconds)"));
    EXPECT_EQ(readAll(outputPath()), bytes);
}

// Exit 2 for what is wrong with the command, before anything is read or written; exit 1
// when the log cannot be read or the cut not written. The log is never touched.
TEST_F(LogCutTest, SaysWhyNothingWasCut) {
    const QString linked = dir.filePath(QStringLiteral("link.csv"));
    ASSERT_TRUE(QFile::link(logPath(), linked));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString otherSpelling = dir.filePath(QStringLiteral("sub/../night.csv"));
    const QString folder = dir.filePath(QStringLiteral("sub"));
    const QString notALog = dir.filePath(QStringLiteral("records.csv"));
    writeAll(notALog, "record,reading\r\n1,2\r\n");
    struct Case {
        const char* name;
        CutRequest request;
        int exitCode;
        QString says;
    };
    std::vector<Case> cases = {
        {"no output",
         {logPath(), {}, {}, {}},
         kCutUsageError,
         QStringLiteral("--cut needs --output FILE.csv")},
        {"no time",
         {logPath(), QStringLiteral("25:00"), {}, outputPath()},
         kCutUsageError,
         QStringLiteral("--from 25:00: not a time (2026-12-13T14:03, or 14:03 on the log's first "
                        "day)")},
        {"--to no time",
         {logPath(), {}, QStringLiteral("soon"), outputPath()},
         kCutUsageError,
         QStringLiteral("--to soon: not a time (2026-12-13T14:03, or 14:03 on the log's first "
                        "day)")},
        {"the log itself",
         {logPath(), {}, {}, logPath()},
         kCutUsageError,
         QStringLiteral("--output %1 is the log itself: the cut would replace it")
             .arg(QDir::toNativeSeparators(logPath()))},
        {"another spelling of the log",
         {logPath(), {}, {}, otherSpelling},
         kCutUsageError,
         QStringLiteral("--output %1 is the log itself: the cut would replace it")
             .arg(QDir::toNativeSeparators(otherSpelling))},
        {"a link to the log",
         {logPath(), {}, {}, linked},
         kCutUsageError,
         QStringLiteral("--output %1 is the log itself: the cut would replace it")
             .arg(QDir::toNativeSeparators(linked))},
        {"the log by a link",
         {linked, {}, {}, logPath()},
         kCutUsageError,
         QStringLiteral("--output %1 is the log itself: the cut would replace it")
             .arg(QDir::toNativeSeparators(logPath()))},
        {"--from after --to",
         {logPath(), QStringLiteral("14:00:02"), QStringLiteral("14:00:01"), outputPath()},
         kCutUsageError,
         QStringLiteral("--from must not be later than --to")},
        {"no such log",
         {dir.filePath(QStringLiteral("none.csv")), {}, {}, outputPath()},
         kCutFailed,
         QStringLiteral("%1: No such file or directory")
             .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("none.csv"))))},
        {"not a log",
         {notALog, {}, {}, outputPath()},
         kCutFailed,
         QStringLiteral("%1: line 1: not a Galvora log: the first line is not the header of a "
                        "reading log")
             .arg(QDir::toNativeSeparators(notALog))},
        {"a folder",
         {logPath(), {}, {}, folder},
         kCutFailed,
         QStringLiteral("%1 was not written: ").arg(QDir::toNativeSeparators(folder))},
    };
#ifdef Q_OS_UNIX
    const QString hardLink = dir.filePath(QStringLiteral("hard.csv"));
    ASSERT_EQ(
        ::link(QFile::encodeName(logPath()).constData(), QFile::encodeName(hardLink).constData()),
        0);
    cases.push_back({"a hard link to the log",
                     {logPath(), {}, {}, hardLink},
                     kCutUsageError,
                     QStringLiteral("--output %1 is the log itself: the cut would replace it")
                         .arg(QDir::toNativeSeparators(hardLink))});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CutOutcome outcome = cutLog(c.request);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        ASSERT_FALSE(outcome.written.ok());
        EXPECT_TRUE(outcome.written.error().startsWith(c.says))
            << outcome.written.error().toStdString();
        EXPECT_EQ(readAll(logPath()), bytes);
        EXPECT_FALSE(QFile::exists(outputPath()));
    }
}

} // namespace
