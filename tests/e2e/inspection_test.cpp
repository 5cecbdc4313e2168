// Inspections end to end: galvora --headless --inspect against the simulated meter and a
// register in a temporary folder, --report from that register, and the Inspection window
// opened from the main window's menus.

#include "inspections/inspection_window.h"
#include "inspections/results_model.h"
#include "meter_sim.h"
#include "plugin/inspections/inspection_launcher.h"
#include "register/inspection_register.h"

#include "common/fake_dialogs.h"
#include "common/file_bytes.h"
#include "common/frames.h"
#include "common/inspection_plan.h"
#include "common/pdf_text.h"
#include "common/printers.h"
#include "common/program_run.h"
#include "common/result_check.h"
#include "common/small_disk.h"
#include "common/wait.h"
#include "common/window_fixture.h"

#include <QCloseEvent>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// A plan of `count` points, P01 and on, each with the default limit.
QByteArray longPlan(int count) {
    // The header names the three columns every plan here starts with, and each row ends in CR LF;
    // a file with no trailing newline is never produced.
    QByteArray plan = "point,description,limit\r\n";
    // Each row leaves the limit empty, so the --limit given to the run judges every point; count
    // 30 gives the thirty rows P01 to P30.
    for (int p = 1; p <= count; ++p)
        plan += QStringLiteral("P%1,Circuit %1,\r\n").arg(p, 2, 10, QLatin1Char('0')).toUtf8();
    return plan;
}

// Builds `count` meter records by cycling through the six in kSixRecords: record i copies value
// and flags from entry i % 6 and takes that entry's number raised by 6 for each full cycle before
// it, so i = 7 takes entry 1 with its number plus 6.
QList<SimRecord> simRecords(int count) {
    // Empty for count 0 or below, since the loop then never runs.
    QList<SimRecord> records;
    for (int i = 0; i < count; ++i)
        records.append({kSixRecords[std::size_t(i % 6)].number + i / 6 * 6,
                        kSixRecords[std::size_t(i % 6)].value,
                        kSixRecords[std::size_t(i % 6)].flags});
    return records;
}

// Each test gets a fresh temporary folder, a started simulated meter holding six records, the
// six-point plan written as plan.csv and a register path in that folder that nothing has created
// yet.
class InspectRun : public ::testing::Test {
protected:
    // The ASSERTs stop SetUp, and with it the test, if the folder or the meter cannot be had.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(succeeded(meter.start()));
        // Six records for six plan points, so by default every point gets exactly one reading.
        meter.setRecords(simRecords(6));
        plan = dir.filePath(QStringLiteral("plan.csv"));
        writeAll(plan, kSixPointPlan);
        // Only the path is set here; the file appears when a run saves to it, which the tests that
        // expect nothing saved rely on.
        registerPath = dir.filePath(QStringLiteral("register.sqlite"));
    }

    // galvora with the arguments, without a display; its exit code.
    int run(const QStringList& arguments) {
        // DISPLAY and QT_QPA_PLATFORM are removed from the child's environment so the program
        // cannot pick up a display or platform plugin from the caller.
        galvora.start(QStringLiteral(GALVORA_BINARY), arguments,
                      ProgramRun::environmentWithout({"DISPLAY", "QT_QPA_PLATFORM"}));
        // The exit code is what each test checks: the cases below read 0 for a clean run, 4 when
        // some result failed, 2 for bad arguments or a bad plan, 1 for a register or output that
        // cannot be used and 3 when no meter answers.
        return galvora.exitCode(60000);
    }

    // The fixed arguments are appended before `more`, so a test's extra options come last on the
    // command line.
    int inspect(const QStringList& more = {}) {
        // 3.5mA is the default limit for points whose plan row leaves the limit empty, and the
        // beyond-plan rows in the report carry 0.0035 as their limit.
        return run(QStringList{"--headless", "--port", meter.devicePath(), "--inspect", plan,
                               "--site", "Plant North", "--register", registerPath, "--limit",
                               "3.5mA", "--timeout", "20"} +
                   more);
    }

    // `which` is passed straight through; the tests use "latest", "latest:<site>" and an
    // inspection number, and the --output file's ending picks PDF or CSV.
    int report(const QString& which, const QString& file) {
        return run({"--report", which, "--output", file, "--register", registerPath});
    }

    QTemporaryDir dir;
    MeterSim meter;
    QString plan;
    QString registerPath;
    ProgramRun galvora;
};

// With 3 failed results the run must end in 4; the standard-output line counts tested, passed,
// failed and without-verdict results.
TEST_F(InspectRun, SixPointsWithMixedLimitsEndInCode4AndTheirReportAndCsv) {
    ASSERT_EQ(inspect({"--inspector", "J. Smith", "--instrument", "GLV-0042", "--calibration-due",
                       "2027-06-30"}),
              4)
        << galvora.errors().toStdString();
    EXPECT_EQ(galvora.output(), "inspection 1: 6 tested, 3 passed, 3 failed, 0 without verdict\n");

    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    // "latest" here resolves to inspection 1, the only one in the fresh register.
    ASSERT_EQ(report(QStringLiteral("latest"), pdf), 0) << galvora.errors().toStdString();
    // The title holds today's date, so the expectation is built from the current date rather than
    // a fixed string.
    EXPECT_EQ(pdfTitle(pdf), QStringLiteral("Inspection 1, Plant North, %1")
                                 .arg(QDate::currentDate().toString(Qt::ISODate)));
    EXPECT_EQ(pdfVerdictRows(pdf), kSixPointVerdictRows);
    const QString text = pdfText(pdf);
    for (const char* expected : {"6 tested, 3 passed, 3 failed, 0 without verdict", "J. Smith",
                                 "GLV-0042", "2027-06-30", "Page 1 of 1"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;

    const QString csv = dir.filePath(QStringLiteral("results.csv"));
    // A site after the colon narrows "latest" to that site's newest inspection; the CSV must match
    // the six-point expectation byte for byte.
    ASSERT_EQ(report(QStringLiteral("latest:Plant North"), csv), 0)
        << galvora.errors().toStdString();
    EXPECT_EQ(readIfAny(csv), kSixPointResultsCsv);
}

// A calibration due date in the past is taken as given, so that the report tells the truth:
// the run warns of it, and the report marks it overdue.
TEST_F(InspectRun, ACalibrationDueInThePastIsKeptWarnedOfAndReported) {
    // An overdue calibration does not change the outcome: the run still saves and exits 4, as the
    // three failed results require.
    ASSERT_EQ(inspect({"--calibration-due", "1900-01-01"}), 4) << galvora.errors().toStdString();
    EXPECT_TRUE(galvora.errors().contains(
        "galvora: warning: the instrument's calibration was due on 1900-01-01, before the "
        "inspection; its report says \"calibration overdue\"\n"))
        << galvora.errors().toStdString();
    // The register keeps the given date itself, not a corrected or cleared one.
    EXPECT_EQ(InspectionRegister(registerPath).inspection(1)->calibrationDue, QDate(1900, 1, 1));
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    ASSERT_EQ(report(QStringLiteral("1"), pdf), 0) << galvora.errors().toStdString();
    EXPECT_TRUE(pdfText(pdf, true).contains("1900-01-01 (calibration overdue)"));

    // Due today is not overdue.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // This second inspection becomes number 2, which is the one reported below; the same pdf path
    // is overwritten.
    ASSERT_EQ(inspect({"--calibration-due", today}), 4) << galvora.errors().toStdString();
    // No message about the calibration at all, not just no warning, may appear when it falls due
    // today.
    EXPECT_FALSE(galvora.errors().contains("calibration")) << galvora.errors().toStdString();
    ASSERT_EQ(report(QStringLiteral("2"), pdf), 0) << galvora.errors().toStdString();
    EXPECT_FALSE(pdfText(pdf).contains("overdue"));
}

TEST_F(InspectRun, RecordsLeftOverOrMissingAndAPlanWithAByteOrderMark) {
    // Each case sets how many records the meter sends, the plan bytes, the expected exit code, the
    // summary line and text that standard error must contain.
    struct Case {
        const char* name;
        int records;
        QByteArray plan;
        int exitCode;
        const char* line;
        const char* told;
    };
    // Exit codes follow the failures alone: two records both passing end in 0 even though four
    // points went untested.
    const Case cases[] = {
        {"more records than points", 8, kSixPointPlan, 4,
         "8 tested, 4 passed, 4 failed, 0 without verdict",
         "2 records beyond the plan were saved without a point"},
        {"fewer records than points", 2, kSixPointPlan, 0,
         "2 tested, 2 passed, 0 failed, 0 without verdict",
         "galvora: 4 points not tested, for want of records: DB1-C3, PAT-001, PAT-002, "
         "PAT-003\n"},
        {"one point left over", 5, kSixPointPlan, 4,
         "5 tested, 3 passed, 2 failed, 0 without verdict",
         "galvora: 1 point not tested, for want of records: PAT-003\n"},
        // The first 20 of a long list are named, the rest counted.
        {"a long plan", 2, longPlan(30), 4, "2 tested, 1 passed, 1 failed, 0 without verdict",
         "galvora: 28 points not tested, for want of records: P03, P04, P05, P06, P07, P08, P09, "
         "P10, P11, P12, P13, P14, P15, P16, P17, P18, P19, P20, P21, P22 and 8 more\n"},
        {"a plan with a byte-order mark and CR LF", 6, "\xEF\xBB\xBF" + kSixPointPlan, 4,
         "6 tested, 3 passed, 3 failed, 0 without verdict", "inspection"},
        {"more records than the slots hold", 300, kSixPointPlan, 4,
         "200 tested, 68 passed, 132 failed, 0 without verdict",
         "galvora: The meter sent 100 records that the 201 slots cannot take; they were "
         "dropped.\n"},
    };
    // The register is shared across cases, so each run adds the next inspection and `id` tracks
    // its number for the summary line.
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The meter's records and the plan file are replaced before every run, so no case inherits
        // the previous one's input.
        meter.setRecords(simRecords(c.records));
        writeAll(plan, c.plan);
        // EXPECT rather than ASSERT, so one wrong case is reported and the rest still run.
        EXPECT_EQ(inspect(), c.exitCode) << galvora.errors().toStdString();
        ++id;
        EXPECT_EQ(galvora.output(),
                  QStringLiteral("inspection %1: %2\n").arg(id).arg(c.line).toUtf8());
        EXPECT_TRUE(galvora.errors().contains(c.told)) << galvora.errors().toStdString();
    }
    // Inspection 1 is the first case, eight records against six points, so records 7 and 8 have no
    // plan row.
    const QString csv = dir.filePath(QStringLiteral("results.csv"));
    // Rows 7 and 8 are expected with empty point columns and the 0.0035 default limit: 2.00 mA
    // passes and 9.00 mA fails.
    ASSERT_EQ(report(QStringLiteral("1"), csv), 0);
    // The rows beyond the plan have no point; the default limit judges them.
    EXPECT_TRUE(readIfAny(csv).endsWith(",,,record,7,,2.00,mA,AC,0.002,0.0035,pass,\r\n"
                                        ",,,record,8,,9.00,mA,AC,0.009,0.0035,fail,\r\n"));
}

// A bad plan must end in exit 2 before anything is saved, with each bad line reported on its own
// line of standard error.
TEST_F(InspectRun, ABadPlanIsAUsageErrorListingItsBadLinesAndSavesNothing) {
    QByteArray manyBad = "point,description,limit\r\n";
    for (int line = 2; line <= 24; ++line)
        manyBad += "P" + QByteArray::number(line) + ",x," + (line % 2 ? "" : "30mA rcd") + "\r\n";
    // `told` lists, in order, the expected start of each error line after the program name and
    // plan path.
    struct Case {
        QByteArray plan;
        QStringList told; // the start of each line told, after "galvora: plan.csv: "
    };
    // The cases cover a missing column in the header, one bad limit, a duplicate point and a
    // control character in one file, many bad lines, and 16 MiB of NUL bytes.
    const Case cases[] = {
        {"point,limit\r\nA,rcd30\r\n", {"line 1: the column description is missing"}},
        {"point,description,limit\r\nA,a,rcd30\r\nB,b,30mA rcd\r\nA,c,\r\nC\x1b[2J,d,\r\n",
         {"line 3: the limit \"30mA rcd\" is not one --limit reads",
          "line 4: the point A is already on line 2",
          "line 5: the point id holds the control character U+001B, and may hold none"}},
        {manyBad,
         {"line 2: the limit", "line 4: the limit", "line 6: the limit", "line 8: the limit",
          "line 10: the limit", "line 12: the limit", "line 14: the limit", "line 16: the limit",
          "line 18: the limit", "line 20: the limit", "line 22: the limit", "line 24: the limit"}},
        {QByteArray(16 * 1024 * 1024, '\0'), {"line 1: a NUL byte: this is not a text file"}},
    };
    // The same plan path is rewritten for every case, and the register must still be absent
    // afterwards since no case saves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told.constFirst().toStdString());
        writeAll(plan, c.plan);
        EXPECT_EQ(inspect(), 2);
        // Splitting on '\n' leaves an empty last element after the final newline, which is why the
        // count is the told lines plus two: that empty part and the closing line.
        const QStringList lines = QString::fromUtf8(galvora.errors()).split(u'\n');
        ASSERT_EQ(lines.size(), c.told.size() + 2) << galvora.errors().toStdString();
        for (qsizetype i = 0; i < c.told.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith("galvora: " + plan + ": " + c.told[i]))
                << lines[i].toStdString();
        // After the bad lines comes exactly one closing line naming the plan.
        EXPECT_EQ(lines.value(c.told.size()),
                  "galvora: nothing was inspected with the plan " + plan);
        EXPECT_TRUE(galvora.output().isEmpty());
        EXPECT_FALSE(QFile::exists(registerPath));
    }
    // More than twenty bad lines: the first twenty, then how many more.
    QByteArray worse = "point,description,limit\r\n";
    for (int line = 2; line <= 24; ++line)
        worse += "P" + QByteArray::number(line) + ",x,nine\r\n";
    writeAll(plan, worse);
    EXPECT_EQ(inspect(), 2);
    const QStringList lines = QString::fromUtf8(galvora.errors()).split(u'\n');
    // Twenty listed lines, the "and 3 more" line, the closing line and the empty part after the
    // last newline make 23.
    ASSERT_EQ(lines.size(), 23) << galvora.errors().toStdString();
    EXPECT_TRUE(lines[19].startsWith("galvora: " + plan + ": line 21: the limit \"nine\""));
    EXPECT_EQ(lines[20], "galvora: " + plan + ": and 3 more bad lines");
}

// A plan exported for a spreadsheet escapes what a spreadsheet would run, and an inspection
// with it puts the records on the points as they were typed.
TEST_F(InspectRun, APlanExportedForASpreadsheetComesBackAsTyped) {
    // Each id starts with a character a spreadsheet treats as the start of a formula: =, @ or +.
    writeAll(plan, "point,description,limit\r\n=C9,a,10mA\r\n@C2,b,10mA\r\n+C10,c,10mA\r\n");
    ASSERT_EQ(run({"--import-points", plan, "--site", "Plant North", "--register", registerPath}),
              0)
        << galvora.errors().toStdString();
    const QString exported = dir.filePath(QStringLiteral("exported.csv"));
    ASSERT_EQ(run({"--export-points", "--site", "Plant North", "--output", exported, "--register",
                   registerPath}),
              0)
        << galvora.errors().toStdString();
    // The exported rows carry a leading apostrophe on the id, an empty location and 12 as the
    // retest interval, none of which the imported plan gave.
    const QByteArray bytes = readIfAny(exported);
    for (const char* row :
         {"\r\n'=C9,a,,10mA,12\r\n", "\r\n'@C2,b,,10mA,12\r\n", "\r\n'+C10,c,,10mA,12\r\n"})
        EXPECT_TRUE(bytes.contains(row)) << bytes.toStdString();

    // Three records for the three imported points; the exported file is then read back as the
    // plan.
    meter.setRecords(simRecords(3));
    plan = exported;
    // Exit 0 shows all three records passed against the 10mA limits.
    ASSERT_EQ(inspect(), 0) << galvora.errors().toStdString();
    const QString csv = dir.filePath(QStringLiteral("results.csv"));
    ASSERT_EQ(report(QStringLiteral("latest"), csv), 0) << galvora.errors().toStdString();
    const QByteArray results = readIfAny(csv);
    // The results CSV escapes the ids again in the same way.
    for (const char* row : {"\r\n'=C9,a,,record,", "\r\n'@C2,b,,record,", "\r\n'+C10,c,,record,"})
        EXPECT_TRUE(results.contains(row)) << results.toStdString();
    // The register holds the ids as typed.
    ASSERT_EQ(run({"--history", "Plant North", "=C9", "--register", registerPath}), 0)
        << galvora.errors().toStdString();
    // The history query is given the id without the apostrophe and still finds it, so the register
    // stores the id as first typed; its output must hold exactly two CR LF-ended lines.
    EXPECT_EQ(galvora.output().count("\r\n"), 2) << galvora.output().toStdString();
}

// SQL text and quotes in the point id, the description and the site must pass through the register
// and both report kinds unchanged.
TEST_F(InspectRun, IdsWithQuotesAndSqlAreStoredAndReportedAsTyped) {
    // The description field is CSV-quoted with doubled quotes, so it reads: say "hi".
    writeAll(plan, "point,description,limit\r\n"
                   "\"x'); DROP TABLE results; --\",\"say \"\"hi\"\"\",rcd30\r\n");
    meter.setRecords(simRecords(1));
    // The run is written out here instead of through inspect, so no --limit is given; the expected
    // row carries 0.009 as the limit of rcd30.
    ASSERT_EQ(run({"--headless", "--port", meter.devicePath(), "--inspect", plan, "--site",
                   "O'Brien; DELETE FROM sites", "--register", registerPath}),
              0)
        << galvora.errors().toStdString();
    const QString csv = dir.filePath(QStringLiteral("results.csv"));
    ASSERT_EQ(report(QStringLiteral("latest:O'Brien; DELETE FROM sites"), csv), 0)
        << galvora.errors().toStdString();
    EXPECT_EQ(readIfAny(csv).split('\n').value(1),
              "x'); DROP TABLE results; --,\"say \"\"hi\"\"\",,record,1,,2.00,mA,AC,0.002,0.009,"
              "pass,\r");
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    ASSERT_EQ(report(QStringLiteral("1"), pdf), 0);
    // The id wraps in its narrow column; in the order the page draws them, its lines follow
    // each other.
    EXPECT_TRUE(popplerOutput(QStringLiteral("pdftotext"),
                              {QStringLiteral("-raw"), pdf, QStringLiteral("-")})
                    .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "))
                    .contains("x'); DROP TABLE results; --"));
}

// The register must be checked before any meter request, and a refused one must not be touched by
// either a run or a report.
TEST_F(InspectRun, ARegisterThatCannotTakeTheInspectionIsToldBeforeTheDownload) {
    // A register of a newer Galvora is refused, byte for byte untouched.
    ASSERT_TRUE(InspectionRegister(registerPath).save(sixPointInspection()).ok());
    {
        // A separate named connection sets the schema version to 7; it is closed and removed
        // before galvora runs so this process no longer holds the file open.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
        db.setDatabaseName(registerPath);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 7"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    // The bytes are taken after the change, so later comparisons show galvora itself wrote
    // nothing.
    const QByteArray bytes = readIfAny(registerPath);
    EXPECT_EQ(inspect(), 1);
    EXPECT_TRUE(galvora.errors().contains("was written by a newer Galvora"))
        << galvora.errors().toStdString();
    // No request reached the simulated meter: the refusal happened before the download.
    EXPECT_EQ(meter.requests().size(), 0);
    EXPECT_EQ(readIfAny(registerPath), bytes);
    // Reporting from that register fails too, with exit 1, and likewise leaves it byte for byte
    // unchanged.
    EXPECT_EQ(report(QStringLiteral("1"), dir.filePath(QStringLiteral("r.pdf"))), 1);
    EXPECT_EQ(readIfAny(registerPath), bytes);
}

// A register that cannot take the inspection, for its folder does not exist or it may only be
// read, is told before the download, and nothing is made.
TEST_F(InspectRun, AMissingFolderOrARegisterOnAReadOnlyDiskIsToldBeforeTheDownload) {
    // Only the register's folder is missing; the run must neither download nor create the folder.
    registerPath = dir.filePath(QStringLiteral("missing/register.sqlite"));
    EXPECT_EQ(inspect(), 1);
    EXPECT_EQ(galvora.errors(),
              "galvora: The register " + registerPath.toUtf8() + " cannot be made: its folder " +
                  dir.filePath(QStringLiteral("missing")).toUtf8() + " does not exist.\n");
    EXPECT_EQ(meter.requests().size(), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));

    // Everything after this needs root, so without it the test ends here as skipped; the
    // missing-folder checks above still count.
    if (!SmallDisk::runningAsRoot())
        GTEST_SKIP() << "mounting a small disk needs root";
    SmallDisk disk;
    // A 4 MiB file system is mounted and the register is filled on it while it is still writable.
    ASSERT_EQ(disk.mount(4 * 1024 * 1024), "");
    registerPath = disk.filePath(QStringLiteral("register.sqlite"));
    ASSERT_TRUE(InspectionRegister(registerPath).save(sixPointInspection()).ok());
    const QByteArray bytes = readIfAny(registerPath);
    ASSERT_EQ(disk.remountReadOnly(), "");
    // Once the disk is read-only, inspecting is refused before any meter request and the file
    // keeps its bytes.
    EXPECT_EQ(inspect(), 1);
    EXPECT_EQ(galvora.errors(), "galvora: The register " + registerPath.toUtf8() +
                                    " is read-only: it is on a read-only file system.\n");
    EXPECT_EQ(meter.requests().size(), 0);
    EXPECT_EQ(readIfAny(registerPath), bytes);
    // What it holds is read all the same.
    const QString csv = dir.filePath(QStringLiteral("results.csv"));
    // Reading for a report still works from the read-only register.
    ASSERT_EQ(report(QStringLiteral("1"), csv), 0) << galvora.errors().toStdString();
    EXPECT_EQ(readIfAny(csv), kSixPointResultsCsv);
}

// The natural round trip: points imported, exported as a plan, and inspected on that plan:
// each record lands on the point the plan put it on, in the order the points were imported.
TEST_F(InspectRun, AnExportedPlanIsMeasuredInTheOrderItsPointsWereImported) {
    // The points are imported in the order C9, C10, C2, which sorting their ids as text would
    // reorder.
    writeAll(plan, "point,description,limit\r\nDB1-C9,Nine,rcd30\r\nDB1-C10,Ten,rcd30\r\n"
                   "DB1-C2,Two,rcd30\r\n");
    ASSERT_EQ(run({"--import-points", plan, "--site", "Plant North", "--register", registerPath}),
              0)
        << galvora.errors().toStdString();
    plan = dir.filePath(QStringLiteral("exported.csv"));
    ASSERT_EQ(run({"--export-points", "--site", "Plant North", "--register", registerPath,
                   "--output", plan}),
              0)
        << galvora.errors().toStdString();
    meter.setRecords(simRecords(3));
    // Three records on three rcd30 points: the third, 9.01 mA against the 0.009 limit, fails,
    // hence exit 4.
    ASSERT_EQ(inspect(), 4) << galvora.errors().toStdString();

    const QString csv = dir.filePath(QStringLiteral("results.csv"));
    ASSERT_EQ(report(QStringLiteral("latest"), csv), 0) << galvora.errors().toStdString();
    // rows.mid(1, 3) skips the header and takes the three data rows, each still ending in '\r'.
    const QList<QByteArray> rows = readIfAny(csv).split('\n');
    ASSERT_GE(rows.size(), 4);
    EXPECT_EQ(rows.mid(1, 3), (QList<QByteArray>{
                                  "DB1-C9,Nine,,record,1,,2.00,mA,AC,0.002,0.009,pass,\r",
                                  "DB1-C10,Ten,,record,2,,9.00,mA,AC,0.009,0.009,pass,\r",
                                  "DB1-C2,Two,,record,3,,9.01,mA,AC,0.00901,0.009,fail,\r",
                              }));
}

// Neither a run with no meter nor one stopped mid-download may leave a register or print a
// summary.
TEST_F(InspectRun, ARoundCutShortOrWithoutAMeterSavesNothing) {
    // No meter answers: exit 3.
    EXPECT_EQ(
        run({"--headless", "--port", dir.filePath(QStringLiteral("no-such-port")), "--inspect",
             plan, "--site", "Plant North", "--register", registerPath, "--timeout", "1"}),
        3);
    EXPECT_TRUE(galvora.output().isEmpty());
    EXPECT_FALSE(QFile::exists(registerPath));

    // A signal while the records come: exit 1, and nothing saved.
    meter.setRecords(simRecords(60));
    // Sixty records 50 ms apart keep the download running long enough to be interrupted.
    meter.setRecordGapMs(50);
    // Started directly instead of through run, since run only returns when the process has ended.
    ASSERT_TRUE(galvora.start(QStringLiteral(GALVORA_BINARY),
                              {"--headless", "--port", meter.devicePath(), "--inspect", plan,
                               "--site", "Plant North", "--register", registerPath}));
    // The signal is sent only once at least ten replies have gone out, so it lands during the
    // download.
    ASSERT_TRUE(waitUntil([&] { return meter.replies().size() >= 10; }, 20000));
    galvora.sendSignal(SIGTERM);
    // SIGTERM gives exit 1 with a message naming the signal, and the register is never created.
    EXPECT_EQ(galvora.exitCode(20000), 1);
    EXPECT_TRUE(
        galvora.errors().contains("The download was stopped by SIGTERM; nothing was saved."));
    EXPECT_TRUE(galvora.output().isEmpty());
    EXPECT_FALSE(QFile::exists(registerPath));
}

// A plan without an interval column, inspected again, keeps the intervals the register holds.
TEST_F(InspectRun, APlanWithoutIntervalsKeepsThoseTheRegisterHas) {
    // The first inspection fills the register with the plan's points.
    ASSERT_EQ(inspect(), 4) << galvora.errors().toStdString();
    const QString intervals = dir.filePath(QStringLiteral("intervals.csv"));
    // This import sets a 6-month interval for DB1-C1 alone.
    writeAll(intervals, "point,description,limit,retest_months\r\n"
                        "DB1-C1,Sockets kitchen,rcd30,6\r\n");
    ASSERT_EQ(
        run({"--import-points", intervals, "--site", "Plant North", "--register", registerPath}), 0)
        << galvora.errors().toStdString();

    // The default plan has no retest_months column, so this second inspection must leave DB1-C1 at
    // 6.
    ASSERT_EQ(inspect(), 4) << galvora.errors().toStdString();
    // Without --output the export goes to standard output; every other point keeps 12.
    ASSERT_EQ(run({"--export-points", "--site", "Plant North", "--register", registerPath}), 0)
        << galvora.errors().toStdString();
    EXPECT_EQ(galvora.output(), "point,description,location,limit,retest_months\r\n"
                                "DB1-C1,Sockets kitchen,Ground floor,rcd30,6\r\n"
                                "DB1-C2,Sockets hall,Ground floor,rcd30,12\r\n"
                                "DB1-C3,Lighting,First floor,rcd30,12\r\n"
                                "PAT-001,Kettle,Kitchen,3.5mA,12\r\n"
                                "PAT-002,Toaster,Kitchen,3.5mA,12\r\n"
                                "PAT-003,Heater,Office,,12\r\n");
}

// The four usage and register cases run before any inspection, so the register file does not exist
// during them.
TEST_F(InspectRun, ReportExitCodes) {
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    // A missing register is exit 1; a wrong output ending, a missing --output and --report
    // together with --headless are exit 2.
    const Case cases[] = {
        {{"--report", "latest", "--output", pdf, "--register", registerPath}, 1, "no register at"},
        {{"--report", "latest", "--output", dir.filePath("r.txt")}, 2, "ending in .pdf or .csv"},
        {{"--report", "latest"}, 2, "--report needs --output"},
        {{"--headless", "--report", "latest", "--output", pdf}, 2, "does not go with --headless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run(c.arguments), c.exitCode);
        EXPECT_TRUE(galvora.errors().contains(c.message)) << galvora.errors().toStdString();
        // No case may create the report file or the register.
        EXPECT_FALSE(QFile::exists(pdf));
        EXPECT_FALSE(QFile::exists(registerPath));
    }
    // Only inspection 1 exists afterwards, so asking for 2 fails with exit 1.
    ASSERT_EQ(inspect(), 4);
    EXPECT_EQ(report(QStringLiteral("2"), pdf), 1);
    EXPECT_TRUE(galvora.errors().contains("no inspection 2 in the register"))
        << galvora.errors().toStdString();
    // A site with no inspections gives exit 1 as well.
    EXPECT_EQ(report(QStringLiteral("latest:Plant South"), pdf), 1);
    // An output path inside folders that do not exist ends in 1 with a "could not be saved"
    // message.
    EXPECT_EQ(run({"--report", "1", "--output", dir.filePath("no/such/folder/r.pdf"), "--register",
                   registerPath}),
              1);
    EXPECT_TRUE(galvora.errors().contains("could not be saved")) << galvora.errors().toStdString();
}

// The Inspection window from the main window: "Inspection…" in the reading's and the
// History view's menus, Capture taking the reading the Current view shows, and closing the
// main window asking about an inspection not saved.
class InspectionFromTheWindow : public DialogWindowTest {
protected:
    // The launcher is attached to the fixture's main window and records, with its register in this
    // test's own temporary folder.
    void SetUp() override {
        DialogWindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        launcher = new InspectionLauncher(*window, records(),
                                          dir.filePath(QStringLiteral("register.sqlite")));
    }

    // Opens the context menu the window builds for `control` and triggers the first action whose
    // text matches exactly; FAIL and ASSERT here end only this helper, not the calling test.
    void choose(QWidget* control, const QString& text) {
        const std::unique_ptr<QMenu> menu = window->contextMenu(control);
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                action->trigger();
                return;
            }
        }
        FAIL() << "no " << text.toStdString();
    }

    QTemporaryDir dir;
    InspectionLauncher* launcher = nullptr;
};

// Choosing "Inspection…" from the Current and then the History menu must give back the same
// InspectionWindow, not a second one.
TEST_F(InspectionFromTheWindow, TheMenusOpenOneWindowAndCaptureTakesTheReadingShown) {
    window->show();
    choose(window->panel(MainWindow::View::Current), QStringLiteral("Inspection…"));
    InspectionWindow* inspection = launcher->inspectionWindow();
    ASSERT_NE(inspection, nullptr);
    EXPECT_TRUE(inspection->isVisible());
    window->showHistory();
    choose(window->panel(MainWindow::View::History), QStringLiteral("Inspection…"));
    EXPECT_EQ(launcher->inspectionWindow(), inspection);

    // On the History view no reading is shown.
    EXPECT_FALSE(window->liveReading());
    // Capture with no live reading adds no row.
    inspection->capture();
    EXPECT_EQ(inspection->model().rowCount(), 0);

    window->showCurrent();
    // The 0 shown until a reading comes is no reading.
    EXPECT_FALSE(window->liveReading());
    deliver(linkAnswer(0x5A));
    ASSERT_EQ(window->linkStateText(), "Yes");
    // Reading 734 is shown as 7.34 mA AC in the captured row.
    deliver(readingFrame(734, 0x22));
    ASSERT_TRUE(window->liveReading()) << window->linkStateText().toStdString();
    inspection->capture();
    ASSERT_EQ(inspection->model().rowCount(), 1);
    EXPECT_EQ(inspection->model().index(0, ResultsModel::ReadingColumn).data().toString(),
              "7.34 mA AC");

    // Closing the main window asks about the inspection first; Cancel keeps both open.
    dialogs->unsavedAnswer = UnsavedChanges::Cancel;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(inspection->isVisible());
    EXPECT_EQ(dialogs->unsavedQuestions.size(), 1);
    // With Discard the same close goes through.
    dialogs->unsavedAnswer = UnsavedChanges::Discard;
    EXPECT_TRUE(window->close());
}

} // namespace
