// The register's commands end to end: galvora --due, --history, --import-points and
// --export-points run without a display against a register in a temporary folder whose
// inspection dates the test sets, a year apart; a register named that is not there, the
// default one not made yet, and an older or read-only register that the commands that only
// read leave exactly as it was.

#include "register/inspection_register.h"
#include "register/plan_csv.h"

#include "common/file_bytes.h"
#include "common/inspection_plan.h"
#include "common/printers.h"
#include "common/program_run.h"
#include "common/small_disk.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Builds one result at record number 1 with a fixed flag byte and the limit rcd30, so the tests
// below vary only the point and the value; the expected rows show the value divided by 100 in mA
// (200 as 2.00 mA, 950 as 9.50 mA) and rcd30 as a limit of 0.009 A.
InspectionResult resultOf(const QString& point, int value) {
    InspectionResult result;
    result.pointId = point;
    result.recordNumber = 1;
    result.reading = Reading::fromMeter(value, 0x22, {});
    result.limit = QStringLiteral("rcd30");
    return result;
}

// Every inspection the tests save is at the site "Plant North" by "J. Smith", with the site's
// other two fields left empty, which is why each expected CSV row carries those two names.
Inspection visit(const QDate& date, const QList<TestPoint>& points,
                 const QList<InspectionResult>& results) {
    Inspection inspection;
    inspection.site = {QStringLiteral("Plant North"), {}, {}};
    inspection.date = date;
    inspection.inspector = QStringLiteral("J. Smith");
    inspection.points = points;
    inspection.results = results;
    return inspection;
}

// Each test gets its own temporary folder for both the register file and the XDG data folder, so
// no run touches a register outside it and everything is removed when the test ends.
class RegisterCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Only the path is set here; no file is made, and several tests rely on the register not
        // existing until a command that writes makes it.
        registerPath = dir.filePath(QStringLiteral("register.sqlite"));
    }

    // galvora with the arguments, without a display; its exit code.
    int run(const QStringList& arguments) {
        // --register goes after the caller's arguments, so a test that must give its own
        // --register, or none at all, calls runAlone or galvora.start instead.
        return runAlone(arguments + QStringList{"--register", registerPath});
    }

    // galvora with the arguments alone, without a display, its data folder in the test's
    // folder (xdg/Galvora); its exit code.
    int runAlone(const QStringList& arguments) {
        // Removing the display variables and the platform override makes the program start as it
        // would on a machine with no display.
        QProcessEnvironment environment =
            ProgramRun::environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        // With XDG_DATA_HOME here, the default register is looked for at
        // xdg/Galvora/register.sqlite inside the test's folder, the path the expected messages
        // name.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("xdg")));
        // The tests read galvora.output() and galvora.errors() after this returns, so those always
        // describe the latest run.
        galvora.start(QStringLiteral(GALVORA_BINARY), arguments, environment);
        return galvora.exitCode();
    }

    // galvora with the arguments and its standard output on a terminal (a pseudo-terminal in
    // raw mode, which passes the bytes on as written); what it wrote there.
    QByteArray runOnTerminal(const QStringList& arguments) {
        // The order is fixed by POSIX: open the master, grant and unlock it, and only then open
        // the slave by the name ptsname gives.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        EXPECT_EQ(::grantpt(master), 0);
        EXPECT_EQ(::unlockpt(master), 0);
        // The slave is opened close-on-exec; only the copy made by dup2 in the child, which does
        // not keep that flag, reaches the program as its standard output.
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(terminal, 0);
        // Raw mode turns off output processing, so a written "\n" is not turned into "\r\n" and
        // the captured bytes can be compared exactly with what the program wrote.
        termios mode{};
        ::tcgetattr(terminal, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(terminal, TCSANOW, &mode);
        // The modifier runs in the child between fork and exec, so only the program's standard
        // output becomes the terminal and it sees a tty.
        galvora.process().setChildProcessModifier([terminal] { ::dup2(terminal, STDOUT_FILENO); });
        EXPECT_EQ(run(arguments), 0) << galvora.errors().toStdString();
        // Cleared at once, so later run() calls write to a pipe again.
        galvora.process().setChildProcessModifier({});
        ::close(terminal);
        // With the terminal's last holder gone, the master gives what is left, then an error.
        QByteArray shown;
        // The loop stops when read returns 0 or -1, so the error the master gives once drained
        // ends the loop instead of failing the test.
        char buffer[4096];
        for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, got);
        ::close(master);
        return shown;
    }

    // The members are destroyed in reverse order, so galvora goes before the folder it ran in.
    QTemporaryDir dir;
    QString registerPath;
    ProgramRun galvora;
};

// Two inspections a year apart: the first a year and two weeks ago, the second a month ago.
TEST_F(RegisterCommands, DueListsOverdueDueAndFailedPointsAfterAYear) {
    // Dates come from today, so the overdue, due and failed states below hold on any day the test
    // runs.
    const QDate today = QDate::currentDate();
    const QDate first = today.addYears(-1).addDays(-14);
    const QDate second = today.addMonths(-1);
    {
        InspectionRegister reg(registerPath);
        // The last number is the retest interval in months: A is due at first plus 12 months,
        // about two weeks ago, so overdue; B is due at first plus 13 months, about two weeks
        // ahead, so due; C's later reading fails.
        const TestPoint a{"A", "Sockets", "Board 1", "rcd30", 12};
        const TestPoint b{"B", "Lights", "Board 1", "rcd30", 13};
        const TestPoint c{"C", "Heater", "Board 2", "rcd30", 12};
        ASSERT_TRUE(reg.save(visit(first, {a, b, c},
                                   {resultOf("A", 200), resultOf("B", 300), resultOf("C", 400)}))
                        .ok());
        // Only C is inspected again, so A and B keep their first inspection as the last one.
        ASSERT_TRUE(reg.save(visit(second, {c}, {resultOf("C", 950)})).ok());
    }
    const auto date = [](const QDate& d) { return d.toString(Qt::ISODate).toUtf8(); };
    const QByteArray header = "site,point,description,location,last_inspection,last_reading,"
                              "last_verdict,due,status\r\n";
    const QByteArray overdue = "Plant North,A,Sockets,Board 1," + date(first) +
                               ",2.00 mA AC,pass," + date(first.addMonths(12)) + ",overdue\r\n";
    const QByteArray due = "Plant North,B,Lights,Board 1," + date(first) + ",3.00 mA AC,pass," +
                           date(first.addMonths(13)) + ",due\r\n";
    // C's due date is eleven months away, yet its status is failed, so a failed last reading
    // outweighs the due date.
    const QByteArray failed = "Plant North,C,Heater,Board 2," + date(second) + ",9.50 mA AC,fail," +
                              date(second.addMonths(12)) + ",failed\r\n";
    struct Case {
        QStringList arguments;
        int exitCode;
        QByteArray csv;
        QByteArray errors;
    };
    // --within 0 keeps the overdue and failed rows but drops B, whose due date is still ahead; a
    // window of 400 days, like no --within at all, takes B in.
    const Case cases[] = {
        {{"--due"}, 0, header + overdue + due + failed, ""},
        {{"--due", "--within", "0", "--site", "Plant North"}, 0, header + overdue + failed, ""},
        {{"--due", "--within", "400", "--site", "Plant North"},
         0,
         header + overdue + due + failed,
         ""},
        // A site the register does not have is a mistake, not "nothing due".
        {{"--due", "--site", "Plant South"},
         1,
         "",
         "galvora: the register " + registerPath.toUtf8() + " has no site Plant South\n"},
    };
    // Exit code, standard output and standard error are each compared whole, so a stray warning on
    // either stream fails the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(run(c.arguments), c.exitCode) << galvora.errors().toStdString();
        EXPECT_EQ(galvora.output(), c.csv);
        EXPECT_EQ(galvora.errors(), c.errors);
    }

    // C's history lists both inspections oldest first: 400 gives 0.004 A, under the 0.009 limit, a
    // pass; 950 gives 0.0095 A, over it, a fail.
    EXPECT_EQ(run({"--history", "Plant North", "C"}), 0) << galvora.errors().toStdString();
    EXPECT_EQ(galvora.output(),
              "date,inspection,inspector,source,record,reading,unit,mode,amperes,limit_a,"
              "verdict,note\r\n" +
                  date(first) + ",1,J. Smith,record,1,4.00,mA,AC,0.004,0.009,pass,\r\n" +
                  date(second) + ",2,J. Smith,record,1,9.50,mA,AC,0.0095,0.009,fail,\r\n");
    // An unknown point is exit 1 with its own sentence, not an empty history.
    EXPECT_EQ(run({"--history", "Plant North", "Z"}), 1);
    EXPECT_EQ(galvora.errors(), "galvora: the register " + registerPath.toUtf8() +
                                    " has no point Z at the site Plant North\n");
}

// The commands that read never make a register. One named by --register that is not there is
// a mistake, told with exit 1, which a cron job must not take for "nothing due"; the default
// one not made yet is nothing due, said once.
TEST_F(RegisterCommands, ARegisterNamedThatIsNotThereIsExit1AndTheDefaultOneNotMadeYetIsSaid) {
    // The default register not made yet still prints this header with exit 0 for --due, so a
    // reader of the CSV gets an empty list.
    const QByteArray header = "site,point,description,location,last_inspection,last_reading,"
                              "last_verdict,due,status\r\n";
    const QByteArray notThere = "galvora: no register at " + registerPath.toUtf8() + "\n";
    const QByteArray notYet =
        "galvora: no inspections saved yet (register " +
        QDir::toNativeSeparators(dir.filePath("xdg/Galvora/register.sqlite")).toUtf8() + ")\n";
    struct Case {
        QStringList arguments;
        bool named;
        int exitCode;
        QByteArray output;
        QByteArray errors;
    };
    // named cases go through run, which adds --register for a file that does not exist; the others
    // use runAlone, which looks for the default register under xdg.
    const Case cases[] = {
        {{"--due"}, true, 1, "", notThere},
        {{"--due", "--site", "Plant North"}, true, 1, "", notThere},
        {{"--history", "Plant North", "A"}, true, 1, "", notThere},
        {{"--export-points", "--site", "Plant North"}, true, 1, "", notThere},
        {{"--due"}, false, 0, header, notYet},
        {{"--history", "Plant North", "A"}, false, 1, "", notYet},
        {{"--export-points", "--site", "Plant North"}, false, 1, "", notYet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.arguments.join(' ') + (c.named ? " --register" : "")).toStdString());
        EXPECT_EQ(c.named ? run(c.arguments) : runAlone(c.arguments), c.exitCode);
        EXPECT_EQ(galvora.output(), c.output);
        EXPECT_EQ(galvora.errors(), c.errors);
        // The test's folder must stay empty after every case: neither the named register nor the
        // xdg/Galvora folder may be made by a command that only reads.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList());
    }
}

// A file that is no register is exit 1, and is left as it is: an empty file too.
TEST_F(RegisterCommands, AFileThatIsNoRegisterIsExit1AndLeftAsItIs) {
    // name only labels the trace; told is a part of standard error that must appear whatever else
    // the message says.
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* told;
    };
    const Case cases[] = {
        {"text", QByteArray("not a database, ").repeated(100),
         "it is not a Galvora register (not an SQLite database)"},
        {"an empty file", "", "is not a Galvora register: the file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // writeAll rewrites the file for each case, and the same bytes must come back after every
        // command.
        writeAll(registerPath, c.bytes);
        for (const QStringList& arguments :
             {QStringList{"--due"}, QStringList{"--history", "Plant North", "A"},
              QStringList{"--export-points", "--site", "Plant North"}}) {
            SCOPED_TRACE(arguments.join(' ').toStdString());
            EXPECT_EQ(run(arguments), 1);
            EXPECT_EQ(galvora.output(), "");
            EXPECT_TRUE(galvora.errors().contains(c.told)) << galvora.errors().toStdString();
            // Compared after each command, so one that set up the empty file as a new register, or
            // changed the text file, fails at once.
            EXPECT_EQ(readIfAny(registerPath), c.bytes);
        }
    }
}

// Only the default register's folder is made; a register named in a folder that does not
// exist is refused, naming the folder, and no folder is made.
TEST_F(RegisterCommands, OnlyTheDefaultRegistersFolderIsMade) {
    const QString plan = dir.filePath(QStringLiteral("plan.csv"));
    writeAll(plan, kSixPointPlan);
    // Changed for this test only; SetUp sets the path again for the next one.
    registerPath = dir.filePath(QStringLiteral("missing/sub/register.sqlite"));
    EXPECT_EQ(run({"--import-points", plan, "--site", "Plant North"}), 1);
    EXPECT_EQ(galvora.errors(),
              "galvora: The register " + QDir::toNativeSeparators(registerPath).toUtf8() +
                  " cannot be made: its folder " +
                  QDir::toNativeSeparators(dir.filePath(QStringLiteral("missing/sub"))).toUtf8() +
                  " does not exist.\n");
    // The top folder is checked too, so making even the first folder of the missing path is
    // caught.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));

    // Without --register the default register is used, and its folder under xdg is made; the six
    // points come from kSixPointPlan.
    EXPECT_EQ(runAlone({"--import-points", plan, "--site", "Plant North"}), 0)
        << galvora.errors().toStdString();
    EXPECT_EQ(galvora.output(), "Plant North: 6 points added, 0 updated\n");
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("xdg/Galvora/register.sqlite"))));
}

// A register of the first schema, on a writable disk and on a file system mounted read-only:
// --due, --history, --report and --export-points read it as it is and write nothing, no
// migration and no copy; a write on the read-only one says why it cannot be.
TEST_F(RegisterCommands, CommandsThatReadLeaveAnOlderOrReadOnlyRegisterAsItWas) {
    SmallDisk disk;
    // Mounting the small disk needs root; without it the read-only pass is skipped and only the
    // writable disk is checked.
    const bool root = SmallDisk::runningAsRoot();
    if (root) {
        ASSERT_EQ(disk.mount(4 * 1024 * 1024), "");
    }
    const QString plan = dir.filePath(QStringLiteral("plan.csv"));
    writeAll(plan, kSixPointPlan);
    for (const bool readOnly : {false, true}) {
        if (readOnly && !root)
            continue;
        SCOPED_TRACE(readOnly ? "a read-only file system" : "a writable disk");
        // On the read-only pass the register is made on the small disk, which stays writable until
        // the remount below.
        registerPath = (readOnly ? disk.path() : dir.path()) + QStringLiteral("/register.sqlite");
        // A current register is saved first and then turned back into the first schema: the index
        // swapped and user_version set to 1.
        ASSERT_TRUE(InspectionRegister(registerPath).save(sixPointInspection()).ok());
        {
            // A named connection keeps it apart from any default one; the query is finished and
            // the database closed, and both leave scope at the brace, before removeDatabase, which
            // Qt expects.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "first");
            db.setDatabaseName(registerPath);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(QStringLiteral("DROP INDEX results_point_order")));
            ASSERT_TRUE(query.exec(QStringLiteral("CREATE INDEX results_point ON results "
                                                  "(point_id)")));
            ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version = 1")));
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("first"));
        // The bytes after the downgrade and before the remount are the baseline every later
        // comparison uses.
        const QByteArray bytes = readIfAny(registerPath);
        if (readOnly) {
            ASSERT_EQ(disk.remountReadOnly(), "");
        }
        // The report goes to the test's own writable folder even on the read-only pass, so only
        // the register sits on the read-only disk.
        const QString csv = dir.filePath(QStringLiteral("results.csv"));
        struct Case {
            QStringList arguments;
            QByteArray starts;
        };
        // --report writes to its --output file, so its empty prefix accepts any standard output
        // and its result is checked through the file instead.
        const Case cases[] = {
            {{"--due"}, "site,point,description,location,last_inspection"},
            {{"--history", "Plant North", "DB1-C3"}, "date,inspection,inspector"},
            {{"--export-points", "--site", "Plant North"}, "point,description,location"},
            {{"--report", "latest", "--output", csv}, ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.arguments.join(' ').toStdString());
            EXPECT_EQ(run(c.arguments), 0) << galvora.errors().toStdString();
            EXPECT_TRUE(galvora.output().startsWith(c.starts)) << galvora.output().toStdString();
            EXPECT_EQ(readIfAny(registerPath), bytes);
            // A file beside the register with this name would be a migration backup, which a
            // command that only reads must not leave.
            EXPECT_FALSE(QFile::exists(registerPath + QStringLiteral(".v1.bak")));
        }
        // The same file is written on each pass, so both the writable and the read-only register
        // must give the same results CSV.
        EXPECT_EQ(readIfAny(csv), kSixPointResultsCsv);
        if (readOnly) {
            // A write on the read-only register is refused with exit 1 and says why in one
            // sentence.
            EXPECT_EQ(run({"--import-points", plan, "--site", "Plant North"}), 1);
            EXPECT_EQ(galvora.errors(), "galvora: The register " + registerPath.toUtf8() +
                                            " is read-only: it is on a read-only file system.\n");
            // Nothing beside the register is left on the disk, such as a journal or backup from
            // the refused write.
            EXPECT_EQ(disk.entries(), QStringList{QStringLiteral("register.sqlite")});
        }
        // Checked after the refused write as well, for both passes.
        EXPECT_EQ(readIfAny(registerPath), bytes);
    }
}

// An inspection that --report cannot name, and a server at port 0, are mistakes in the
// command line: exit code 2 and one sentence, before any register or broker is looked for.
TEST_F(RegisterCommands, AnInspectionOrAServerThatCannotBeNamedIsAUsageError) {
    const QString report = dir.filePath(QStringLiteral("report.pdf"));
    const QString plan = dir.filePath(QStringLiteral("plan.csv"));
    // A one-point plan, valid, so the command would run but for the unusable port named with it.
    writeAll(plan, "point,description,limit\r\nA,Sockets,rcd30\r\n");
    const QString portZero = QStringLiteral("postgresql://inspector@127.0.0.1:0/galvora");
    struct Case {
        QStringList arguments;
        const char* message; // the sentence after "galvora: "
    };
    // "latest: " with only a space is refused like "latest:"; and that case's --register names a
    // file that must still not exist afterwards.
    const Case cases[] = {
        {{"--report", "abc", "--output", report},
         "--report abc names no inspection: give its number, latest, or latest:SITE"},
        {{"--report", "-1", "--output", report},
         "--report -1 names no inspection: give its number, latest, or latest:SITE"},
        {{"--report", "latest:", "--output", report},
         "--report latest: names no site: give latest:SITE with the site's name"},
        {{"--report", "latest: ", "--output", report, "--register", registerPath},
         "--report latest: names no site: give latest:SITE with the site's name"},
        {{"--due", "--register", portZero},
         "--register: the register URL names port 0: a server's port is from 1 to 65535"},
        {{"--report", "latest", "--output", report, "--register", portZero},
         "--register: the register URL names port 0"},
        {{"--headless", "--inspect", plan, "--site", "North", "--register", portZero},
         "--register: the register URL names port 0"},
        {{"--headless", "--log", "-", "--mqtt", "mqtt://127.0.0.1:0"},
         "--mqtt needs a port from 1 to 65535: mqtt://127.0.0.1:0"},
        {{"--mqtt", "mqtts://127.0.0.1:0/plant"},
         "--mqtt needs a port from 1 to 65535: mqtts://127.0.0.1:0/plant"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // started directly, so no --register is added and each case's arguments stand as written.
        galvora.start(QStringLiteral(GALVORA_BINARY), c.arguments,
                      ProgramRun::environmentWithout({"DISPLAY", "WAYLAND_DISPLAY"}));
        EXPECT_EQ(galvora.exitCode(), 2) << galvora.errors().toStdString();
        const QByteArray errors = galvora.errors();
        // Only the start is compared, so the longer port-0 messages may go on past the part given
        // in the case.
        EXPECT_TRUE(errors.startsWith("galvora: " + QByteArray(c.message))) << errors.toStdString();
        // A single newline means the whole error is one line, and the check below refuses any
        // double space in it.
        EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
        EXPECT_FALSE(errors.contains("  ")) << errors.toStdString();
        EXPECT_EQ(galvora.output(), "");
    }
    // Neither the report nor the register may exist after all cases, so each refusal came before
    // either was touched.
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_FALSE(QFile::exists(registerPath));
}

TEST_F(RegisterCommands, PointsGoInAllOrNothingAndComeOutTheSame) {
    const QString bad = dir.filePath(QStringLiteral("bad.csv"));
    writeAll(bad, "point,description,limit,retest_months\r\nA,Sockets,rcd30,12\r\n"
                  "B,Lights,9 amps,12\r\nC,Heater,1mA,0\r\n");
    // Both bad lines are told, then "nothing was imported", exit 2, and no register is made, so
    // the valid line A is not saved either.
    EXPECT_EQ(run({"--import-points", bad, "--site", "Plant North"}), 2);
    EXPECT_EQ(galvora.errors(),
              "galvora: " + bad.toUtf8() +
                  ": line 3: the limit \"9 amps\" is not one --limit reads: a current "
                  "with its unit (9mA, 3.5mA, 1.2A), rcdN, or empty for the default\n"
                  "galvora: " +
                  bad.toUtf8() +
                  ": line 4: the retest interval \"0\" is not a whole number of months "
                  "from 1 to 600\n"
                  "galvora: nothing was imported from " +
                  bad.toUtf8() + "\n");
    EXPECT_FALSE(QFile::exists(registerPath));

    const QString plan = dir.filePath(QStringLiteral("plan.csv"));
    // B's point holds a comma and doubled quotes and its description a comma and a newline, and
    // its location is empty, so the quoting must survive both directions.
    const QByteArray points = "point,description,location,limit,retest_months\r\n"
                              "A,Sockets,Board 1,rcd30,12\r\n"
                              "\"B, \"\"old\"\"\",\"Lights,\nhall\",,3.5mA,6\r\n";
    // A UTF-8 byte order mark is put before the import; the export below equals points without it,
    // so the mark is read past and never written.
    writeAll(plan, "\xEF\xBB\xBF" + points);
    EXPECT_EQ(run({"--import-points", plan, "--site", "Plant North"}), 0)
        << galvora.errors().toStdString();
    EXPECT_EQ(galvora.output(), "Plant North: 2 points added, 0 updated\n");

    EXPECT_EQ(run({"--export-points", "--site", "Plant North"}), 0)
        << galvora.errors().toStdString();
    EXPECT_EQ(galvora.output(), points);
    const QString exported = dir.filePath(QStringLiteral("out/points.csv"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(run({"--export-points", "--site", "Plant North", "--output", exported}), 0);
    EXPECT_EQ(readIfAny(exported), points);
    // Reimporting the exported file finds both points already there, so 0 are added and 2 updated.
    EXPECT_EQ(run({"--import-points", exported, "--site", "Plant North"}), 0);
    EXPECT_EQ(galvora.output(), "Plant North: 0 points added, 2 updated\n");

    EXPECT_EQ(run({"--export-points", "--site", "Plant East"}), 1);
    EXPECT_EQ(galvora.errors(),
              "galvora: the register " + registerPath.toUtf8() + " has no site Plant East\n");
    // The output's folder does not exist, so saving fails with exit 1 and a sentence naming the
    // site.
    EXPECT_EQ(run({"--export-points", "--site", "Plant North", "--output",
                   dir.filePath(QStringLiteral("missing/points.csv"))}),
              1);
    EXPECT_TRUE(
        galvora.errors().startsWith("galvora: The points of Plant North could not be saved to "))
        << galvora.errors().toStdString();
}

// A name given on the command line is refused with a control character in it, before any
// register is opened.
TEST_F(RegisterCommands, ControlCharactersInANameAreAUsageError) {
    const QString plan = dir.filePath(QStringLiteral("plan.csv"));
    // A valid plan, so only the control character in a name can cause the refusal.
    writeAll(plan, "point,description,limit\r\nA,a,\r\n");
    struct Case {
        QStringList arguments;
        const char* message;
    };
    // Only the first control character is named: "Tab\there\x1b[2J" is refused for U+0009, not for
    // the ESC after it; U+009B, U+007F and U+0007 are refused too.
    const Case cases[] = {
        {{"--due", "--site", "Tab\there\x1b[2J"},
         "--site holds the control character U+0009, and may hold none"},
        {{"--export-points", "--site", "North\x1b[2J"},
         "--site holds the control character U+001B, and may hold none"},
        {{"--import-points", plan, "--site", "North\u009b2J"},
         "--site holds the control character U+009B, and may hold none"},
        {{"--history", "North\x7f", "A"},
         "the site of --history holds the control character U+007F, and may hold none"},
        {{"--history", "North", "A\a"},
         "the point of --history holds the control character U+0007, and may hold none"},
        {{"--headless", "--inspect", plan, "--site", "North", "--inspector", "J.\tSmith"},
         "--inspector holds the control character U+0009, and may hold none"},
        {{"--headless", "--inspect", plan, "--site", "North", "--instrument", "GLV\x1b[2J"},
         "--instrument holds the control character U+001B, and may hold none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run(c.arguments), 2);
        EXPECT_EQ(galvora.errors(),
                  QByteArray("galvora: ") + c.message + " (see galvora --help)\n");
        EXPECT_EQ(galvora.output(), "");
        // No register is made for any case, so the check runs before any register is opened.
        EXPECT_FALSE(QFile::exists(registerPath));
    }
}

// What an older register holds is written as stored to a file or a pipe, and escaped on a
// terminal, where an escape sequence would act.
TEST_F(RegisterCommands, AnOlderRegistersControlCharactersAreEscapedOnATerminalOnly) {
    // Two years ago, so point A's twelve-month interval is long past and --due lists it overdue.
    const QDate day = QDate::currentDate().addYears(-2);
    {
        InspectionRegister reg(registerPath);
        Inspection north =
            visit(day, {TestPoint{"A", "Sockets", "Board 1", "rcd30", 12}}, {resultOf("A", 200)});
        ASSERT_TRUE(reg.save(north).ok());
        // A second site from the same inspection, renamed below through SQL to a name with control
        // characters.
        Inspection south = north;
        south.site.name = QStringLiteral("South");
        ASSERT_TRUE(reg.save(south).ok());
    }
    {
        // The values go in with raw SQL because the command line itself refuses names with control
        // characters, as the test above shows.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "older");
        db.setDatabaseName(registerPath);
        ASSERT_TRUE(db.open());
        // Bound values store the control bytes exactly, with no SQL quoting in the way.
        const auto set = [&](const char* statement, const QString& value) {
            QSqlQuery query(db);
            ASSERT_TRUE(query.prepare(QString::fromLatin1(statement)));
            query.addBindValue(value);
            ASSERT_TRUE(query.exec()) << statement;
        };
        set("UPDATE sites SET name = ? WHERE name = 'South'", "Tab\there\x1b[2J");
        set("UPDATE points SET description = ?", "Sockets\x1b]0;owned\a");
        set("UPDATE inspections SET inspector = ?", "J.\x1b[31mSmith");
        set("UPDATE results SET note = ?", "two\r\nlines");
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));

    const QByteArray date = day.toString(Qt::ISODate).toUtf8();
    // The due date is the inspection date plus A's twelve months.
    const QByteArray due = day.addMonths(12).toString(Qt::ISODate).toUtf8();
    struct Case {
        QStringList arguments;
        QByteArray stored; // the second row as stored
        QByteArray shown;  // the second row on a terminal
    };
    // On the terminal ESC is shown as \x1b, BEL as \x07 and the note's CR LF as \r\n inside its
    // quotes, while each row still ends in a real CR LF.
    const Case cases[] = {
        {{"--due"},
         "Plant North,A,Sockets\x1b]0;owned\a,Board 1," + date + ",2.00 mA AC,pass," + due +
             ",overdue\r\n",
         "Plant North,A,Sockets\\x1b]0;owned\\x07,Board 1," + date + ",2.00 mA AC,pass," + due +
             ",overdue\r\n"},
        {{"--history", "Plant North", "A"},
         date + ",1,J.\x1b[31mSmith,record,1,2.00,mA,AC,0.002,0.009,pass,\"two\r\nlines\"\r\n",
         date + ",1,J.\\x1b[31mSmith,record,1,2.00,mA,AC,0.002,0.009,pass,\"two\\r\\nlines\"\r\n"},
        {{"--export-points", "--site", "Plant North"},
         "A,Sockets\x1b]0;owned\a,Board 1,rcd30,12\r\n",
         "A,Sockets\\x1b]0;owned\\x07,Board 1,rcd30,12\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ASSERT_EQ(run(c.arguments), 0) << galvora.errors().toStdString();
        const QByteArray piped = galvora.output();
        // The same command run a second time with its standard output on a terminal.
        const QByteArray shown = runOnTerminal(c.arguments);
        EXPECT_TRUE(piped.contains(c.stored)) << piped.toStdString();
        EXPECT_TRUE(shown.contains(c.shown)) << shown.toStdString();
        // No raw ESC or BEL may reach the terminal at all, not only in the rows the cases name.
        EXPECT_FALSE(shown.contains('\x1b') || shown.contains('\a')) << shown.toStdString();
    }
    // The other site's name, on a terminal and to a pipe.
    ASSERT_EQ(run({"--due"}), 0);
    // The renamed site's row: to a pipe its tab and ESC bytes stay as stored, while on a terminal
    // the tab is shown as \t and the ESC as \x1b.
    EXPECT_TRUE(galvora.output().contains("\nTab\there\x1b[2J,A,"));
    EXPECT_TRUE(runOnTerminal({"--due"}).contains("\nTab\\there\\x1b[2J,A,"));
}

// Every bad line of a plan is told, at most twenty, and a file that is no text is refused at
// once with a short message.
TEST_F(RegisterCommands, AnImportTellsTwentyBadLinesAndRefusesAFileThatIsNoText) {
    const QString plan = dir.filePath(QStringLiteral("plan.csv"));
    QByteArray manyBad = "point,description,limit\r\n";
    for (int line = 2; line <= 26; ++line)
        manyBad += "P" + QByteArray::number(line) + ",x,nine\r\n";
    QStringList twentyFive;
    for (int line = 2; line <= 21; ++line)
        twentyFive.append(QStringLiteral("line %1: the limit \"nine\" is not one --limit reads: a "
                                         "current with its unit (9mA, 3.5mA, 1.2A), rcdN, or "
                                         "empty for the default")
                              .arg(line));
    twentyFive.append(QStringLiteral("and 5 more bad lines"));
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList told;
    };
    const Case cases[] = {
        {"25 bad lines", manyBad, twentyFive},
        {"nothing but NULs",
         QByteArray(16 * 1024 * 1024, '\0'),
         {"line 1: a NUL byte: this is not a text file"}},
        {"a line of 100 KiB",
         "point,description,limit\r\nA," + QByteArray(100 * 1024, 'x') + ",\r\n",
         {"line 2: a line longer than 64 KiB: \"A," + QString(78, u'x') + QStringLiteral("…\"")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(plan, c.bytes);
        EXPECT_EQ(run({"--import-points", plan, "--site", "Plant North"}), 2);
        QByteArray expected;
        for (const QString& line : c.told)
            expected += "galvora: " + plan.toUtf8() + ": " + line.toUtf8() + "\n";
        expected += "galvora: nothing was imported from " + plan.toUtf8() + "\n";
        EXPECT_EQ(galvora.errors(), expected);
        // After each refusal there is no register, so nothing of a rejected plan is kept.
        EXPECT_FALSE(QFile::exists(registerPath));
    }
}

} // namespace
