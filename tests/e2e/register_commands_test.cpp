// The register's commands end to end: galvora --due, --history, --import-points and
// --export-points run without a display against a register in a temporary folder whose
// inspection dates the test sets, a year apart.

#include "register/inspection_register.h"
#include "register/plan_csv.h"

#include "common/file_bytes.h"
#include "common/printers.h"
#include "common/program_run.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

InspectionResult resultOf(const QString& point, int value) {
    InspectionResult result;
    result.pointId = point;
    result.recordNumber = 1;
    result.reading = Reading::fromMeter(value, 0x22, {});
    result.limit = QStringLiteral("rcd30");
    return result;
}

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

class RegisterCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        registerPath = dir.filePath(QStringLiteral("register.sqlite"));
    }

    // galvora with the arguments, without a display; its exit code.
    int run(const QStringList& arguments) {
        galvora.start(
            QStringLiteral(GALVORA_BINARY), arguments + QStringList{"--register", registerPath},
            ProgramRun::environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
        return galvora.exitCode();
    }

    QTemporaryDir dir;
    QString registerPath;
    ProgramRun galvora;
};

// Two inspections a year apart: the first a year and two weeks ago, the second a month ago.
TEST_F(RegisterCommands, DueListsOverdueDueAndFailedPointsAfterAYear) {
    const QDate today = QDate::currentDate();
    const QDate first = today.addYears(-1).addDays(-14);
    const QDate second = today.addMonths(-1);
    {
        InspectionRegister reg(registerPath);
        const TestPoint a{"A", "Sockets", "Board 1", "rcd30", 12};
        const TestPoint b{"B", "Lights", "Board 1", "rcd30", 13};
        const TestPoint c{"C", "Heater", "Board 2", "rcd30", 12};
        ASSERT_TRUE(reg.save(visit(first, {a, b, c},
                                   {resultOf("A", 200), resultOf("B", 300), resultOf("C", 400)}))
                        .ok());
        ASSERT_TRUE(reg.save(visit(second, {c}, {resultOf("C", 950)})).ok());
    }
    const auto date = [](const QDate& d) { return d.toString(Qt::ISODate).toUtf8(); };
    const QByteArray header = "site,point,description,location,last_inspection,last_reading,"
                              "last_verdict,due,status\r\n";
    const QByteArray overdue = "Plant North,A,Sockets,Board 1," + date(first) +
                               ",2.00 mA AC,pass," + date(first.addMonths(12)) + ",overdue\r\n";
    const QByteArray due = "Plant North,B,Lights,Board 1," + date(first) + ",3.00 mA AC,pass," +
                           date(first.addMonths(13)) + ",due\r\n";
    const QByteArray failed = "Plant North,C,Heater,Board 2," + date(second) + ",9.50 mA AC,fail," +
                              date(second.addMonths(12)) + ",failed\r\n";
    struct Case {
        QStringList arguments;
        QByteArray csv;
    };
    const Case cases[] = {
        {{"--due"}, header + overdue + due + failed},
        {{"--due", "--within", "0", "--site", "Plant North"}, header + overdue + failed},
        {{"--due", "--site", "Plant South"}, header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(run(c.arguments), 0) << galvora.errors().toStdString();
        EXPECT_EQ(galvora.output(), c.csv);
        EXPECT_EQ(galvora.errors(), "");
    }

    EXPECT_EQ(run({"--history", "Plant North", "C"}), 0) << galvora.errors().toStdString();
    EXPECT_EQ(galvora.output(),
              "date,inspection,inspector,source,record,reading,unit,mode,amperes,limit_a,"
              "verdict,note\r\n" +
                  date(first) + ",1,J. Smith,record,1,4.00,mA,AC,0.004,0.009,pass,\r\n" +
                  date(second) + ",2,J. Smith,record,1,9.50,mA,AC,0.0095,0.009,fail,\r\n");
    EXPECT_EQ(run({"--history", "Plant North", "Z"}), 1);
    EXPECT_EQ(galvora.errors(), "galvora: the register " + registerPath.toUtf8() +
                                    " has no point Z at the site Plant North\n");
}

// --due reads a register and never makes one: none yet is an empty list.
TEST_F(RegisterCommands, NoRegisterYetIsAnEmptyListAndAnUnreadableOneExit1) {
    EXPECT_EQ(run({"--due"}), 0) << galvora.errors().toStdString();
    EXPECT_EQ(galvora.output(), "site,point,description,location,last_inspection,last_reading,"
                                "last_verdict,due,status\r\n");
    EXPECT_FALSE(QFile::exists(registerPath));

    writeAll(registerPath, QByteArray("not a database, ").repeated(100));
    EXPECT_EQ(run({"--due"}), 1);
    EXPECT_EQ(galvora.output(), "");
    EXPECT_TRUE(galvora.errors().contains("not a Galvora register"))
        << galvora.errors().toStdString();
}

// An inspection that --report cannot name, and a server at port 0, are mistakes in the
// command line: exit code 2 and one sentence, before any register or broker is looked for.
TEST_F(RegisterCommands, AnInspectionOrAServerThatCannotBeNamedIsAUsageError) {
    const QString report = dir.filePath(QStringLiteral("report.pdf"));
    const QString plan = dir.filePath(QStringLiteral("plan.csv"));
    writeAll(plan, "point,description,limit\r\nA,Sockets,rcd30\r\n");
    const QString portZero = QStringLiteral("postgresql://inspector@127.0.0.1:0/galvora");
    struct Case {
        QStringList arguments;
        const char* message; // the sentence after "galvora: "
    };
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
        galvora.start(QStringLiteral(GALVORA_BINARY), c.arguments,
                      ProgramRun::environmentWithout({"DISPLAY", "WAYLAND_DISPLAY"}));
        EXPECT_EQ(galvora.exitCode(), 2) << galvora.errors().toStdString();
        const QByteArray errors = galvora.errors();
        EXPECT_TRUE(errors.startsWith("galvora: " + QByteArray(c.message))) << errors.toStdString();
        EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
        EXPECT_FALSE(errors.contains("  ")) << errors.toStdString();
        EXPECT_EQ(galvora.output(), "");
    }
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_FALSE(QFile::exists(registerPath));
}

TEST_F(RegisterCommands, PointsGoInAllOrNothingAndComeOutTheSame) {
    const QString bad = dir.filePath(QStringLiteral("bad.csv"));
    writeAll(bad, "point,description,limit,retest_months\r\nA,Sockets,rcd30,12\r\n"
                  "B,Lights,9 amps,12\r\nC,Heater,1mA,0\r\n");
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
    const QByteArray points = "point,description,location,limit,retest_months\r\n"
                              "A,Sockets,Board 1,rcd30,12\r\n"
                              "\"B, \"\"old\"\"\",\"Lights,\nhall\",,3.5mA,6\r\n";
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
    EXPECT_EQ(run({"--import-points", exported, "--site", "Plant North"}), 0);
    EXPECT_EQ(galvora.output(), "Plant North: 0 points added, 2 updated\n");

    EXPECT_EQ(run({"--export-points", "--site", "Plant East"}), 1);
    EXPECT_EQ(galvora.errors(),
              "galvora: the register " + registerPath.toUtf8() + " has no site Plant East\n");
    EXPECT_EQ(run({"--export-points", "--site", "Plant North", "--output",
                   dir.filePath(QStringLiteral("missing/points.csv"))}),
              1);
    EXPECT_TRUE(
        galvora.errors().startsWith("galvora: The points of Plant North could not be saved to "))
        << galvora.errors().toStdString();
}

} // namespace
