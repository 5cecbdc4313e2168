/*
 * Tests LogSource, which loads a CSV log of meter readings and link events into column arrays
 * (LogColumns) and can then follow the file as it grows. Most tests build the log text with
 * SampleLog, write it into a fresh temporary directory through the fixture, call load() and check
 * the columns, which include row kinds, times, currents, runs, limit spans, verdicts, failing and
 * link-down stretches and clock segments. The rest feed damaged or foreign bytes and check either
 * the error text, which starts with the file path and often names a line, or the skipped-row count
 * and its message. Following needs load() to succeed first; follow() then picks up appended whole
 * rows, or readAppended() does so on demand, and failed is emitted when the file no longer holds
 * the rows already read.
 */
#include "viewer/log_source.h"

#include "sample_log.h"

#include "common/wait.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Fixture giving each test its own temporary directory, so files written by one test never reach
// another; every helper defaults to the same file name, so write, append and path() without an
// argument all refer to one log.
class LogSourceTest : public testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("log.csv")) const {
        return dir.filePath(name);
    }
    // Writes the bytes as the whole file and returns its path for the LogSource constructor; it
    // uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("log.csv")) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }
    // Adds bytes at the end of the default log, the way a writer grows a followed file; the size
    // check catches a short write that would otherwise pose as a row cut short.
    void append(const QByteArray& bytes) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QTemporaryDir dir;
};

// Times are compared as milliseconds since the epoch, the unit of the timeMs column.
qint64 msOf(const QDateTime& time) { return time.toMSecsSinceEpoch(); }

// Every row kind in one run; rows that are not readings must carry NaN as their current, and with
// no limit columns the verdict column stays empty.
TEST_F(LogSourceTest, ReadsEveryKindOfRowWithItsTimeAndCurrent) {
    SampleLog log;
    const QDateTime t0 = log.nextTime();
    log.start().linkUp().reading(QStringLiteral("0.01234")).reading(QStringLiteral("-0.0005"));
    log.overload().outOfRange().linkDown().wait(10'000).linkUp().reading(QStringLiteral("2.5"));
    log.stop();
    LogSource source(write(log.bytes()));
    ASSERT_TRUE(source.load()) << source.error().toStdString();
    const LogColumns& c = source.columns();

    const RowKind kinds[] = {RowKind::Start,    RowKind::LinkUp,   RowKind::Reading,
                             RowKind::Reading,  RowKind::Overload, RowKind::OutOfRange,
                             RowKind::LinkDown, RowKind::LinkUp,   RowKind::Reading,
                             RowKind::Stop};
    ASSERT_EQ(c.rowCount(), qsizetype(std::size(kinds)));
    for (std::size_t row = 0; row < std::size(kinds); ++row)
        EXPECT_EQ(c.kind[row], kinds[row]) << "row " << row;
    EXPECT_EQ(c.timeMs[0], msOf(t0));
    // Each row is 500 ms after the one before, and wait adds its own span: rows 1..6 give 6 * 500,
    // the wait gives 10'000 and the linkUp row after it another 500, so row 7 is t0 + 13'500.
    EXPECT_EQ(c.timeMs[7], msOf(t0) + 6 * 500 + 10'000 + 500);
    EXPECT_DOUBLE_EQ(c.amperes[2], 0.01234);
    EXPECT_DOUBLE_EQ(c.amperes[3], -0.0005);
    EXPECT_DOUBLE_EQ(c.amperes[8], 2.5);
    // Rows 0, 1, 4, 5, 6, 7 and 9 are start, link, overload, out-of-range and stop rows, none of
    // which holds a current.
    for (const int row : {0, 1, 4, 5, 6, 7, 9})
        EXPECT_TRUE(std::isnan(c.amperes[row])) << "row " << row;

    EXPECT_FALSE(c.hasLimit);
    EXPECT_TRUE(c.verdict.empty());
    ASSERT_EQ(c.runs.size(), 1u);
    EXPECT_EQ(c.runs[0].firstRow, 0);
    EXPECT_EQ(c.runs[0].lastRow, 9);
    EXPECT_TRUE(c.runs[0].stopped);
    // The link lost at row 6 comes back at row 7, so the stretch runs between their times and is
    // closed.
    ASSERT_EQ(c.linkDown.size(), 1u);
    EXPECT_EQ(c.linkDown[0].fromMs, c.timeMs[6]);
    EXPECT_EQ(c.linkDown[0].toMs, c.timeMs[7]);
    EXPECT_FALSE(c.linkDown[0].open);
    ASSERT_EQ(c.offsets.size(), 1u);
    // A single time offset of 3600 seconds is expected, an hour ahead of UTC, as every row of this
    // log carries the same offset.
    EXPECT_EQ(c.offsets[0].offsetSeconds, 3600);
    EXPECT_FALSE(source.endsInCutShortRow());
}

// A log continued after a crash and after a clean stop: elapsed_s starts again at each
// run, the times go on; each run is told apart, and a run that was never stopped ends with
// its last row.
TEST_F(LogSourceTest, ReadsTheRunsOfAContinuedLog) {
    SampleLog log;
    // Row counts: start, linkUp and three readings make rows 0..4; the second run is start,
    // linkUp, reading, linkDown, stop, rows 5..9; the third is start and reading, rows 10..11.
    log.start().linkUp().readings(3, QStringLiteral("0.001")); // rows 0..4, crashed
    log.wait(3'600'000).start().linkUp().reading(QStringLiteral("0.002")).linkDown();
    log.stop();                                                // rows 5..9
    log.wait(60'000).start().reading(QStringLiteral("0.003")); // rows 10..11, still open
    LogSource source(write(log.bytes()));
    ASSERT_TRUE(source.load()) << source.error().toStdString();
    const LogColumns& c = source.columns();

    struct Run {
        qsizetype first;
        qsizetype last;
        bool stopped;
    };
    // A run is marked stopped only when it ends with a stop row; the first ended in a crash and
    // the last is still being written.
    const Run runs[] = {{0, 4, false}, {5, 9, true}, {10, 11, false}};
    ASSERT_EQ(c.runs.size(), std::size(runs));
    for (std::size_t i = 0; i < std::size(runs); ++i) {
        SCOPED_TRACE(testing::Message() << "run " << i);
        EXPECT_EQ(c.runs[i].firstRow, runs[i].first);
        EXPECT_EQ(c.runs[i].lastRow, runs[i].last);
        EXPECT_EQ(c.runs[i].stopped, runs[i].stopped);
    }
    // The link lost in the second run is found again only by its stop.
    ASSERT_EQ(c.linkDown.size(), 1u);
    EXPECT_EQ(c.linkDown[0].fromMs, c.timeMs[8]);
    EXPECT_EQ(c.linkDown[0].toMs, c.timeMs[9]);
    // All three runs go forward in time here, so the whole time column is sorted; the clock test
    // below shows a log where it is not.
    EXPECT_TRUE(std::is_sorted(c.timeMs.begin(), c.timeMs.end()));
}

// A log with the limit_a and verdict columns: each reading or overload row carries a limit and a
// pass or fail, while start, stop and link rows carry neither.
TEST_F(LogSourceTest, ReadsTheLimitColumns) {
    SampleLog log(true);
    const QString limit = QStringLiteral("0.009");
    log.start().linkUp();
    log.reading(QStringLiteral("0.00899"), limit, QStringLiteral("pass"));                  // 2
    log.reading(QStringLiteral("0.00901"), limit, QStringLiteral("fail"));                  // 3
    log.overload(limit, QStringLiteral("fail"));                                            // 4
    // A reading equal to its limit, 0.009 against 0.009, is recorded as pass; the verdict is read
    // from the file rather than worked out here.
    log.reading(QStringLiteral("0.009"), limit, QStringLiteral("pass"));                    // 5
    log.reading(QStringLiteral("0.02"), limit, QStringLiteral("fail"));                     // 6
    log.linkDown();                                                                         // 7
    log.wait(5000).linkUp();                                                                // 8
    log.reading(QStringLiteral("0.004"), QStringLiteral("0.0035"), QStringLiteral("fail")); // 9
    log.stop();                                                                             // 10
    LogSource source(write(log.bytes()));
    ASSERT_TRUE(source.load()) << source.error().toStdString();
    const LogColumns& c = source.columns();

    ASSERT_TRUE(c.hasLimit);
    const RowVerdict verdicts[] = {RowVerdict::None, RowVerdict::None, RowVerdict::Pass,
                                   RowVerdict::Fail, RowVerdict::Fail, RowVerdict::Pass,
                                   RowVerdict::Fail, RowVerdict::None, RowVerdict::None,
                                   RowVerdict::Fail, RowVerdict::None};
    ASSERT_EQ(c.verdict.size(), std::size(verdicts));
    for (std::size_t row = 0; row < std::size(verdicts); ++row)
        EXPECT_EQ(c.verdict[row], verdicts[row]) << "row " << row;

    // The limit changes at row 9; link rows do not break a limit's span.
    ASSERT_EQ(c.limits.size(), 2u);
    // The first span runs from row 2 to row 6 with the limit 0.009; rows 7 and 8 are link rows
    // without a limit and do not start a new span, while row 9 with 0.0035 does.
    EXPECT_EQ(c.limits[0].firstRow, 2);
    EXPECT_EQ(c.limits[0].lastRow, 6);
    EXPECT_DOUBLE_EQ(c.limits[0].limitA, 0.009);
    EXPECT_EQ(c.limits[1].firstRow, 9);
    EXPECT_DOUBLE_EQ(c.limits[1].limitA, 0.0035);

    // Failing stretches end with the row after them: a passing reading, the link lost,
    // the log stopped.
    struct Span {
        int fromRow;
        int toRow;
    };
    // Rows 3 and 4 fail and row 5 passes, giving 3..5; row 6 fails and row 7 loses the link,
    // giving 6..7; row 9 fails and row 10 stops the log, giving 9..10.
    const Span failing[] = {{3, 5}, {6, 7}, {9, 10}};
    ASSERT_EQ(c.failing.size(), std::size(failing));
    for (std::size_t i = 0; i < std::size(failing); ++i) {
        SCOPED_TRACE(testing::Message() << "stretch " << i);
        EXPECT_EQ(c.failing[i].fromMs, c.timeMs[failing[i].fromRow]);
        EXPECT_EQ(c.failing[i].toMs, c.timeMs[failing[i].toRow]);
        EXPECT_FALSE(c.failing[i].open);
    }
}

// What may be different about a sound log without changing what it holds.
TEST_F(LogSourceTest, ReadsTheSameRowsWhateverTheirLineEndsAndQuoting) {
    SampleLog log;
    log.start().linkUp().reading(QStringLiteral("0.001")).overload().stop();
    const QByteArray crlf = log.bytes();
    QByteArray lf = crlf;
    lf.replace("\r\n", "\n");
    QByteArray quoted = crlf;
    // The quoted variant wraps the status of the ok reading row and its unit in double quotes;
    // both fields must still be read as plain text.
    quoted.replace(",ok\r\n", ",\"ok\"\r\n").replace(",mA,", ",\"mA\",");

    struct Case {
        const char* name;
        QByteArray bytes;
        qsizetype rows;
        bool cutShort;
    };
    // The cut-short case appends the first 30 bytes after the header's line end, the start of row
    // 0 again, without a line end, so the five whole rows stay and endsInCutShortRow reports the
    // torn tail; dropping the last CR LF makes the stop row itself the cut-short one, leaving four
    // rows.
    const Case cases[] = {
        {"CR LF", crlf, 5, false},
        {"LF alone", lf, 5, false},
        {"quoted fields", quoted, 5, false},
        {"byte order mark", "\xEF\xBB\xBF" + crlf, 5, false},
        {"a last row cut short", crlf + crlf.mid(crlf.indexOf("\r\n") + 2, 30), 5, true},
        {"a last row without its line end", crlf.chopped(2), 4, true},
    };
    // Each case writes to a file named after it, so a failure names the case in both the trace and
    // the path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogSource source(write(c.bytes, QString::fromLatin1(c.name) + QStringLiteral(".csv")));
        ASSERT_TRUE(source.load()) << source.error().toStdString();
        EXPECT_EQ(source.columns().rowCount(), c.rows);
        EXPECT_EQ(source.endsInCutShortRow(), c.cutShort);
        // Row 2 is the one reading in every variant, so its current checks that the fields were
        // split the same way.
        EXPECT_DOUBLE_EQ(source.columns().amperes[2], 0.001);
    }
}

// A file that is not a reading log is refused, naming the line at fault.
TEST_F(LogSourceTest, RefusesWhatIsNotALog) {
    const QByteArray header = "time,elapsed_s,reading,unit,mode,amperes,status\r\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"empty file", "", 0, "the file is empty, not a Galvora log"},
        {"records CSV", "record,reading,unit,mode,amperes\r\n1,12.3,mA,AC,0.0123\r\n", 1,
         "not a Galvora log"},
        {"other text", "hello\r\n", 1, "not a Galvora log"},
        {"binary", QByteArray(5000, '\x01'), 1, "not a Galvora log"},
        {"NUL bytes", QByteArray(5000, '\0'), 1, "not a Galvora log"},
        {"header cut short", "time,elapsed_s,read", 1, "not a Galvora log"},
        {"a header and no readable row",
         header + "hello\r\n" + QByteArray(60, '\0') + "\r\n" + QByteArray(5000, 'x'), 0,
         "not a Galvora log: no row can be read (line 2: the row has 1 fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(c.bytes, QStringLiteral("bad.csv"));
        LogSource source(file);
        ASSERT_FALSE(source.load());
        const QString error = source.error();
        // Every refusal starts with the file's path and a colon, so the path is always named
        // before the reason.
        EXPECT_TRUE(error.startsWith(file + QStringLiteral(": "))) << error.toStdString();
        if (c.line > 0) {
            EXPECT_TRUE(error.contains(QStringLiteral(": line %1: ").arg(c.line)))
                << error.toStdString();
        }
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

// `truncate -s 200G`: a file of that size is refused after its first line, without
// memory being set aside for what its size could hold.
TEST_F(LogSourceTest, RefusesAHugeSparseFileAfterItsFirstLine) {
    QFile file(path(QStringLiteral("huge.csv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 200 << 30 bytes is 200 GiB; resize makes a sparse file of NUL bytes where the file system
    // allows it, and the test is skipped otherwise.
    if (!file.resize(qint64(200) << 30))
        GTEST_SKIP() << "this file system holds no sparse file of 200 GB";
    file.close();
    LogSource source(file.fileName());
    ASSERT_FALSE(source.load());
    // The full message is compared: only the first line is examined and named, so loading must
    // stop there instead of reading or reserving for the whole size.
    EXPECT_EQ(source.error(), file.fileName() + QStringLiteral(": line 1: not a Galvora log"));
}

// A row that cannot be read (a row torn by a crash, the NUL bytes a power cut leaves, a
// line of something else) is left out and counted, with the line and the reason of the
// first; every other row is read.
TEST_F(LogSourceTest, SkipsRowsItCannotReadAndSaysWhere) {
    const QByteArray header = "time,elapsed_s,reading,unit,mode,amperes,status\r\n";
    const QByteArray limitHeader =
        "time,elapsed_s,reading,unit,mode,amperes,status,limit_a,verdict\r\n";
    // A sound reading row with seven fields, matching the plain header; with limit columns it is
    // given two empty fields more.
    const QByteArray row = "2026-12-13T14:00:00.000+01:00,0.000,1.00,mA,AC,0.001,ok";
    struct Case {
        const char* name;
        QByteArray bad; // line 3, between two sound rows
        const char* reason;
        bool withLimit = false;
        // A row after NUL bytes on the same line is read too, as the row a writer put
        // after the damage.
        qsizetype rows = 2;
    };
    const Case cases[] = {
        {"too few fields", "2026-12-13T14:00:00.500+01:00,0.500,1.00,mA,AC\r\n",
         "the row has 5 fields where the header has 7"},
        {"too many fields", "2026-12-13T14:00:00.000+01:00,0.000,1.00,mA,AC,0.001,ok,x\r\n",
         "more fields than the header's 7"},
        {"bad time", "2026-13-13T14:00:00.500+01:00,0.500,1.00,mA,AC,0.001,ok\r\n",
         "the time \"2026-13-13T14:00:00.500+01:00\" is not"},
        {"time without offset", "2026-12-13T14:00:00.000,0.000,1.00,mA,AC,0.001,ok\r\n",
         "is not an ISO"},
        {"bad elapsed", "2026-12-13T14:00:00.000+01:00,soon,1.00,mA,AC,0.001,ok\r\n",
         "the elapsed time \"soon\""},
        {"unknown status", "2026-12-13T14:00:00.000+01:00,0.000,1.00,mA,AC,0.001,fine\r\n",
         "the status \"fine\""},
        {"current not a number", "2026-12-13T14:00:00.000+01:00,0.000,1.00,mA,AC,0.0x1,ok\r\n",
         "the current \"0.0x1\""},
        {"current not finite", "2026-12-13T14:00:00.000+01:00,0.000,1.00,mA,AC,inf,ok\r\n",
         "the current \"inf\""},
        {"overload with a current",
         "2026-12-13T14:00:00.000+01:00,0.000,OL,mA,AC,0.001,overload\r\n", "carries a current"},
        {"link row with a reading", "2026-12-13T14:00:00.000+01:00,0.000,,,,0.001,link-down\r\n",
         "a link-down row carries a reading"},
        {"bad mode", "2026-12-13T14:00:00.000+01:00,0.000,1.00,mA,XX,0.001,ok\r\n",
         "the mode \"XX\""},
        {"bad unit", "2026-12-13T14:00:00.000+01:00,0.000,1.00,uA,AC,0.001,ok\r\n",
         "the unit \"uA\""},
        {"stray quote", "2026-12-13T14:00:00.000+01:00,0.0\"00,1.00,mA,AC,0.001,ok\r\n",
         "a quote is out of place"},
        {"verdict without limit",
         "2026-12-13T14:00:00.000+01:00,0.000,1.00,mA,AC,0.001,ok,,fail\r\n",
         "a verdict but no limit", true},
        {"unknown verdict",
         "2026-12-13T14:00:00.000+01:00,0.000,1.00,mA,AC,0.001,ok,0.009,maybe\r\n",
         "the verdict \"maybe\"", true},
        {"negative limit",
         "2026-12-13T14:00:00.000+01:00,0.000,1.00,mA,AC,0.001,ok,-0.009,pass\r\n",
         "the limit \"-0.009\"", true},
        {"link row with a verdict", "2026-12-13T14:00:00.000+01:00,0.000,,,,,link-up,,pass\r\n",
         "carries a limit or a verdict", true},
        {"limit row in a log without the columns",
         "2026-12-13T14:00:00.000+01:00,0.000,1.00,mA,AC,0.001,ok,0.009,pass\r\n", "more fields"},
        {"an empty line", "\r\n", "the row has 1 fields"},
        {"a row of NUL bytes", QByteArray(58, '\0') + "\r\n", "the row holds NUL bytes"},
        {"NUL bytes without a line end, then a row", QByteArray(9000, '\0') + row + "\r\n",
         "the row holds NUL bytes", false, 3},
        {"a torn row, then NUL bytes and a row",
         "2026-12-13T14:00:00.500+01:00,0.5" + QByteArray(100, '\0') + row + "\r\n",
         "the row holds NUL bytes", false, 3},
        {"a torn row joined to the next", "2026-12-13T14:00:00.500+01:00,0.5" + row + "\r\n",
         "fields"},
        {"endless row", QByteArray(100'000, 'x') + "\r\n", "far too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two empty fields fill limit_a and verdict, so the sound rows are valid under the
        // nine-column header.
        const QByteArray columns = c.withLimit ? ",," : "";
        const QByteArray good = row + columns + "\r\n";
        const QString file = write((c.withLimit ? limitHeader : header) + good + c.bad + good,
                                   QStringLiteral("bad.csv"));
        LogSource source(file);
        ASSERT_TRUE(source.load()) << source.error().toStdString();
        EXPECT_EQ(source.columns().rowCount(), c.rows);
        // Exactly one row is skipped in every case, and the text reports the count, the first bad
        // line and its reason in brackets.
        EXPECT_EQ(source.skippedRows(), 1);
        const QString text = source.skippedRowsText();
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("1 unreadable row skipped, the first at line 3 (")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.reason))) << text.toStdString();
    }
}

// A clock that steps back: a run continued on a machine whose clock is ten minutes behind,
// then a step back of two seconds inside that run. Every row is read. The rows fall into
// segments whose times never go back; segments that overlap in time lie on different lanes;
// the step inside the run is marked; and what a failing stretch lasted comes from the
// run's elapsed time, never negative.
TEST_F(LogSourceTest, ReadsEveryRowOfALogWhoseClockSteppedBack) {
    SampleLog log(true);
    const QString limit = QStringLiteral("0.009");
    const QString pass = QStringLiteral("pass");
    const QString fail = QStringLiteral("fail");
    // Rows 0..3 are the first run; wait(-600'000) starts the second run ten minutes earlier than
    // the first ended, so rows 4 onward lie before row 3 in wall-clock time.
    log.start().linkUp().reading(QStringLiteral("0.001"), limit, pass).stop(); // rows 0..3
    log.wait(-600'000).start().linkUp();                                       // rows 4, 5
    log.reading(QStringLiteral("0.01"), limit, fail);                          // 6
    log.reading(QStringLiteral("0.012"), limit, fail);                         // 7
    // stepClock moves the clock back 2000 ms inside the run, so row 8 is earlier than row 7 while
    // elapsed time keeps rising.
    log.stepClock(-2'000).reading(QStringLiteral("0.011"), limit, fail);       // 8
    log.reading(QStringLiteral("0.002"), limit, pass).linkDown();              // 9, 10
    log.stepClock(-2'000).linkUp().stop();                                     // 11, 12
    LogSource source(write(log.bytes()));
    ASSERT_TRUE(source.load()) << source.error().toStdString();
    const LogColumns& c = source.columns();
    ASSERT_EQ(c.rowCount(), 13);
    EXPECT_EQ(source.skippedRows(), 0);
    ASSERT_EQ(c.runs.size(), 2u);

    struct Segment {
        qsizetype first;
        qsizetype last;
    };
    // Segments break where time goes back: at the new run (row 4) and at each step (rows 8 and
    // 11); no segment holds a backward step.
    const Segment segments[] = {{0, 3}, {4, 7}, {8, 10}, {11, 12}};
    ASSERT_EQ(c.segments.size(), std::size(segments));
    for (std::size_t i = 0; i < std::size(segments); ++i) {
        SCOPED_TRACE(testing::Message() << "segment " << i);
        const TimeSegment& segment = c.segments[i];
        EXPECT_EQ(segment.firstRow, segments[i].first);
        EXPECT_EQ(segment.lastRow, segments[i].last);
        EXPECT_TRUE(std::is_sorted(c.timeMs.begin() + segment.firstRow,
                                   c.timeMs.begin() + segment.lastRow + 1));
        EXPECT_LT(segment.lane, c.laneCount);
        for (std::size_t j = 0; j < i; ++j) {
            const TimeSegment& other = c.segments[j];
            // Two segments overlap in time when each begins no later than the other ends; this
            // uses the first and last row times, which bound each segment because its times are
            // sorted.
            const bool overlap =
                c.timeMs[std::size_t(other.lastRow)] >= c.timeMs[std::size_t(segment.firstRow)] &&
                c.timeMs[std::size_t(other.firstRow)] <= c.timeMs[std::size_t(segment.lastRow)];
            if (overlap) {
                EXPECT_NE(other.lane, segment.lane) << "overlaps segment " << j;
            }
        }
    }
    // Only the steps inside a run are listed; the earlier start of the second run at row 4 is a
    // new run, not a clock step.
    EXPECT_EQ(c.clockSteps, (std::vector<qsizetype>{8, 11}));
    // Row 11 ends up earliest: it is 2000 ms behind row 10, which is 1000 ms after row 8, itself
    // 1500 ms before row 7; this puts it 500 ms before row 4. Row 3 is latest because the second
    // run began ten minutes back.
    EXPECT_EQ(c.earliestMs, c.timeMs[11]);
    EXPECT_EQ(c.latestMs, c.timeMs[3]);

    // One excursion, cut in two by the step: 0.01, 0.012 | 0.011, ended by 0.002.
    ASSERT_EQ(c.failing.size(), 2u);
    EXPECT_FALSE(c.failing[0].continued);
    EXPECT_TRUE(c.failing[1].continued);
    EXPECT_EQ(c.failing[0].fromMs, c.timeMs[6]);
    EXPECT_EQ(c.failing[0].toMs, c.timeMs[7]);
    EXPECT_EQ(c.failing[1].fromMs, c.timeMs[8]);
    EXPECT_EQ(c.failing[1].toMs, c.timeMs[9]);
    // The two pieces together last from row 6 to the passing row 9 in elapsed time, three rows of
    // 500 ms, although their wall-clock times overlap.
    EXPECT_EQ(c.failing[0].durationMs + c.failing[1].durationMs, 3 * 500);
    // The link lost at row 10 comes back after the second step.
    ASSERT_EQ(c.linkDown.size(), 1u);
    EXPECT_EQ(c.linkDown[0].fromMs, c.timeMs[10]);
    // The link is lost at row 10 and back at row 11, 500 ms later by elapsed time, though the wall
    // clock at row 11 is 1500 ms earlier.
    EXPECT_EQ(c.linkDown[0].durationMs, 500);
}
TEST_F(LogSourceTest, SaysWhyAFileCannotBeOpened) {
    LogSource source(path(QStringLiteral("missing.csv")));
    ASSERT_FALSE(source.load());
    EXPECT_TRUE(
        source.error().startsWith(path(QStringLiteral("missing.csv")) + QStringLiteral(": ")));
    // The reason comes from the system's file error text, so only its common part is checked.
    EXPECT_TRUE(source.error().contains(QStringLiteral("No such file")))
        << source.error().toStdString();
}

// A log being written grows by whole rows, now and then by a row split over two writes;
// only whole rows are taken, each once.
TEST_F(LogSourceTest, FollowsRowsAppendedToTheFile) {
    SampleLog log;
    log.start().linkUp().reading(QStringLiteral("0.001"));
    write(log.bytes());
    LogSource source(path());
    ASSERT_TRUE(source.load());
    // The spy keeps every rowsAppended emission so its argument can be checked after waiting.
    QSignalSpy appended(&source, &LogSource::rowsAppended);
    source.follow(10);

    qsizetype written = log.bytes().size();
    log.reading(QStringLiteral("0.002")).reading(QStringLiteral("0.003"));
    append(log.bytes().mid(written));
    written = log.bytes().size();
    // waitUntil lets the event loop run, so the source must take up the two new rows by itself
    // through follow.
    ASSERT_TRUE(waitUntil([&] { return source.columns().rowCount() == 5; }));
    // The argument is 3, the number of rows before the append and so the index of the first new
    // row.
    EXPECT_EQ(appended.takeFirst().at(0).value<qsizetype>(), 3);

    // Half a row: nothing new until the rest arrives.
    log.reading(QStringLiteral("0.004"));
    const QByteArray row = log.bytes().mid(written);
    append(row.first(20));
    // Reading by hand right after the first 20 bytes must take nothing, as the row has no line end
    // yet.
    source.readAppended();
    EXPECT_EQ(source.columns().rowCount(), 5);
    append(row.sliced(20));
    ASSERT_TRUE(waitUntil([&] { return source.columns().rowCount() == 6; }));
    EXPECT_DOUBLE_EQ(source.columns().amperes[5], 0.004);
    EXPECT_TRUE(source.isFollowing());
}

TEST_F(LogSourceTest, TakesAHalfRowCutBackAndFollowsPastABadRow) {
    SampleLog log;
    log.start().linkUp().reading(QStringLiteral("0.001"));
    write(log.bytes());
    LogSource source(path());
    ASSERT_TRUE(source.load());
    QSignalSpy failed(&source, &LogSource::failed);
    // Followed, but looked at by the test alone for now.
    source.follow(3'600'000);

    // The writer could not finish a row (a full disk) and cut it off again.
    append("2026-12-13T14:00:01.500+01:00,1.5");
    source.readAppended();
    {
        QFile file(path());
        // The file is cut back to the bytes already read, dropping the half row; the source must
        // accept this and carry on.
        ASSERT_TRUE(file.resize(log.bytes().size()));
    }
    qsizetype written = log.bytes().size();
    log.reading(QStringLiteral("0.002"));
    append(log.bytes().sliced(written));
    source.readAppended();
    // Four rows and no skipped row: the half row that was taken back leaves no trace.
    ASSERT_EQ(source.columns().rowCount(), 4);
    EXPECT_DOUBLE_EQ(source.columns().amperes[3], 0.002);
    EXPECT_EQ(source.skippedRows(), 0);

    // A damaged row and a row of NUL bytes are passed over; the rows after them are read.
    source.follow(10);
    append("2026-12-13T14:00:09.000+01:00,9.000,1.00,mA,AC,oops,ok\r\n");
    append(QByteArray(60, '\0') + "\r\n");
    written = log.bytes().size();
    log.reading(QStringLiteral("0.003"));
    append(log.bytes().sliced(written));
    ASSERT_TRUE(waitUntil([&] { return source.columns().rowCount() == 5; }));
    EXPECT_DOUBLE_EQ(source.columns().amperes[4], 0.003);
    EXPECT_EQ(source.skippedRows(), 2);
    EXPECT_TRUE(source.skippedRowsText().contains(QStringLiteral("line 6 (the current \"oops\"")))
        << source.skippedRowsText().toStdString();
    // Bad rows while following are skipped and counted, never reported through failed, and
    // following goes on.
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(source.isFollowing());
}

// Damage anywhere in a log, byte by byte: the log is read with the damaged rows left out,
// or refused naming the line at fault; it never ends in a crash.
TEST_F(LogSourceTest, DamagedLogsAreReadOrRefusedWithTheLine) {
    SampleLog log(true);
    const QString limit = QStringLiteral("0.009");
    log.start().linkUp();
    log.reading(QStringLiteral("0.001"), limit, QStringLiteral("pass"));
    log.reading(QStringLiteral("0.01"), limit, QStringLiteral("fail"));
    log.overload(limit, QStringLiteral("fail")).linkDown().linkUp().outOfRange().stop();
    const QByteArray good = log.bytes();
    const qsizetype lines = good.count('\n');
    // A fixed seed makes the 400 damaged files the same on every run, so a failing attempt can be
    // repeated from its number and byte.
    std::mt19937 random(7);
    const char replacements[] = {',', '"', '\r', '\n', '-', '.', '9', 'x', '\0', ' '};
    for (int attempt = 0; attempt < 400; ++attempt) {
        QByteArray damaged = good;
        const qsizetype at = qsizetype(random() % std::size_t(good.size()));
        // The attempts turn in threes between replacing one byte, removing one to five bytes, and
        // inserting one byte from a set of characters that matter to CSV, numbers and line ends.
        switch (attempt % 3) {
        case 0:
            damaged[at] = replacements[random() % std::size(replacements)];
            break;
        case 1:
            damaged.remove(at, 1 + qsizetype(random() % 5));
            break;
        default:
            damaged.insert(at, replacements[random() % std::size(replacements)]);
            break;
        }
        SCOPED_TRACE(testing::Message() << "attempt " << attempt << " at byte " << at);
        LogSource source(write(damaged, QStringLiteral("damaged.csv")));
        if (source.load()) {
            const LogColumns& c = source.columns();
            // lines counts the header too, so lines + 1 rows leaves room for one extra line end
            // brought in by the edit.
            EXPECT_LE(c.rowCount(), lines + 1);
            // The segments hold every row once, each in time order.
            qsizetype next = 0;
            for (const TimeSegment& segment : c.segments) {
                EXPECT_EQ(segment.firstRow, next);
                EXPECT_TRUE(std::is_sorted(c.timeMs.begin() + segment.firstRow,
                                           c.timeMs.begin() + segment.lastRow + 1));
                next = segment.lastRow + 1;
            }
            EXPECT_EQ(next, c.rowCount());
            // The verdict column has one entry per row when the limit columns are present, and is
            // empty otherwise.
            EXPECT_EQ(c.verdict.size(), c.hasLimit ? c.timeMs.size() : 0u);
            continue;
        }
        // A refusal must name a line, or be the empty-file or no-readable-row message that names
        // none.
        static const QRegularExpression named(
            QStringLiteral(": (line \\d+: |the file is empty|not a Galvora log: no row)"));
        EXPECT_TRUE(named.match(source.error()).hasMatch()) << source.error().toStdString();
    }
}

// A file that shrinks below the rows already read is no longer the log that was shown.
TEST_F(LogSourceTest, StopsFollowingAFileCutBelowItsRows) {
    SampleLog log;
    // Start, linkUp and ten readings give twelve rows.
    log.start().linkUp().readings(10, QStringLiteral("0.001"));
    write(log.bytes());
    LogSource source(path());
    ASSERT_TRUE(source.load());
    QSignalSpy failed(&source, &LogSource::failed);
    source.follow(10);
    {
        QFile file(path());
        // Halving the file leaves fewer bytes than the rows already read, which the source takes
        // for a file cut short or replaced.
        ASSERT_TRUE(file.resize(log.bytes().size() / 2));
    }
    ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
    EXPECT_EQ(failed.takeFirst().at(0).toString(),
              path() + QStringLiteral(": the file was cut short or replaced"));
    EXPECT_FALSE(source.isFollowing());
    // On failure the rows already read are kept, and following stops.
    EXPECT_EQ(source.columns().rowCount(), 12);
}

} // namespace
