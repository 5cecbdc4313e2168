// A register shared on a PostgreSQL server the test starts itself: two inspectors saving the
// same site at once, a server that goes away, a database without a register, a wrong
// password, a server that never answers.

#include "meter_sim.h"
#include "register/inspection_register.h"

#include "common/inspection_plan.h"
#include "common/postgres_server.h"
#include "common/program_run.h"
#include "common/result_check.h"
#include "common/wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SharedRegister : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<PostgresServer>();
        startError_ = server_->start();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(startError_, "");
        if (!server_->running()) {
            ASSERT_EQ(server_->startAgain(), "");
        }
        static int databases = 0;
        const QString database = QStringLiteral("shared_%1").arg(++databases);
        ASSERT_EQ(server_->createDatabase(database), "");
        url = server_->url(database);
        plan = dir.filePath(QStringLiteral("plan.csv"));
        QFile file(plan);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kSixPointPlan);
    }

    // galvora with the arguments and this password in PGPASSWORD, started without a display.
    static void start(ProgramRun& galvora, const QStringList& arguments,
                      const QString& password = QString::fromLatin1(PostgresServer::kPassword)) {
        QProcessEnvironment environment =
            ProgramRun::environmentWithout({"DISPLAY", "QT_QPA_PLATFORM"});
        environment.insert(QStringLiteral("PGPASSWORD"), password);
        galvora.start(QStringLiteral(GALVORA_BINARY), arguments, environment);
    }

    // galvora run to its end; its exit code.
    int run(const QStringList& arguments,
            const QString& password = QString::fromLatin1(PostgresServer::kPassword)) {
        start(galvora, arguments, password);
        return galvora.exitCode(60000);
    }

    static inline std::unique_ptr<PostgresServer> server_;
    static inline QString startError_;
    QTemporaryDir dir;
    QString url;
    QString plan;
    ProgramRun galvora;
};

// Two --inspect runs of the same site and the same new points, at once: two inspections,
// one site, one of each point, and every result.
TEST_F(SharedRegister, TwoInspectorsSavingTheSameNewSiteAtOnceBothLandWhole) {
    MeterSim meters[2];
    ProgramRun runs[2];
    for (int m = 0; m < 2; ++m) {
        ASSERT_TRUE(succeeded(meters[m].start()));
        QList<SimRecord> records;
        for (const RecordValue& record : kSixRecords)
            records.append({record.number, record.value, record.flags});
        meters[m].setRecords(records);
    }
    for (int m = 0; m < 2; ++m)
        start(runs[m], {"--headless", "--port", meters[m].devicePath(), "--inspect", plan, "--site",
                        "Plant North", "--register", url, "--limit", "3.5mA", "--timeout", "20"});
    ASSERT_TRUE(waitUntil([&] { return !runs[0].running() && !runs[1].running(); }, 90000));
    for (ProgramRun& inspector : runs)
        EXPECT_EQ(inspector.exitCode(), 4) << inspector.errors().toStdString();

    qputenv("PGPASSWORD", PostgresServer::kPassword);
    InspectionRegister reg(url);
    EXPECT_EQ(reg.sites()->size(), 1);
    EXPECT_EQ(reg.points(QStringLiteral("Plant North"))->size(), 6);
    const QList<InspectionSummary> inspections = *reg.inspections();
    ASSERT_EQ(inspections.size(), 2);
    for (const InspectionSummary& inspection : inspections) {
        EXPECT_EQ(inspection.tested, 6);
        EXPECT_EQ(inspection.failed, 3);
    }
}

// The connection is cut in the middle of a save, after some results were written: nothing of
// the save is left, the error says so, and the next save goes through.
TEST_F(SharedRegister, AServerLostDuringASaveLeavesTheRegisterAsItWas) {
    qputenv("PGPASSWORD", PostgresServer::kPassword);
    InspectionRegister reg(url);
    ASSERT_TRUE(reg.save(sixPointInspection()).ok());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), "cut");
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(server_->port());
        db.setUserName(QString::fromLatin1(PostgresServer::kUser));
        db.setPassword(QString::fromLatin1(PostgresServer::kPassword));
        db.setDatabaseName(url.section(u'/', -1));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // The fourth result of the next save ends its own connection, as a lost server does.
        ASSERT_TRUE(query.exec(
            "CREATE FUNCTION cut() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.position = 3 AND NEW.inspection_id = 2 THEN "
            "PERFORM pg_terminate_backend(pg_backend_pid()); END IF; RETURN NEW; END $$"));
        ASSERT_TRUE(query.exec("CREATE TRIGGER cut AFTER INSERT ON results FOR EACH ROW "
                               "EXECUTE FUNCTION cut()"));
        db.close();
    }
    QSqlDatabase::removeDatabase("cut");
    const Result<qint64> saved = reg.save(sixPointInspection(QStringLiteral("Plant South")));
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().endsWith("The register is as it was before."))
        << saved.error().toStdString();
    EXPECT_TRUE(saved.error().contains("the server ended the connection"))
        << saved.error().toStdString();
    EXPECT_EQ(reg.sites()->size(), 1);
    EXPECT_EQ(reg.inspections()->size(), 1);

    // The server itself stops: a command says so and ends with exit code 1.
    server_->stop(true);
    EXPECT_EQ(run({"--due", "--register", url}), 1);
    EXPECT_EQ(galvora.output(), "");
    EXPECT_EQ(galvora.errors().count('\n'), 1) << galvora.errors().toStdString();
    EXPECT_TRUE(galvora.errors().startsWith("galvora: The register " + url.toUtf8() +
                                            " cannot be opened: "))
        << galvora.errors().toStdString();
    ASSERT_EQ(server_->startAgain(), "");
    EXPECT_EQ(reg.inspections()->size(), 1);
}

// A database that holds no register yet is, to the commands that read, a register that is
// not there: exit 1, not an empty list that a cron job would take for "nothing due".
TEST_F(SharedRegister, ADatabaseWithoutARegisterIsExit1ForTheCommandsThatRead) {
    EXPECT_EQ(run({"--due", "--register", url}), 1);
    EXPECT_EQ(galvora.output(), "");
    EXPECT_EQ(galvora.errors(), "galvora: no register at " + url.toUtf8() + "\n");

    ASSERT_EQ(run({"--import-points", plan, "--site", "Plant North", "--register", url}), 0)
        << galvora.errors().toStdString();
    EXPECT_EQ(run({"--due", "--site", "Plant North", "--register", url}), 0)
        << galvora.errors().toStdString();
    EXPECT_EQ(galvora.output().count('\n'), 7) << galvora.output().toStdString();
    EXPECT_EQ(run({"--due", "--site", "Plant East", "--register", url}), 1);
    EXPECT_EQ(galvora.output(), "");
    EXPECT_EQ(galvora.errors(),
              "galvora: the register " + url.toUtf8() + " has no site Plant East\n");
}

TEST_F(SharedRegister, AWrongPasswordIsOneMessageThatNeverShowsIt) {
    const QString wrong = QStringLiteral("Wrong-Pw-5521");
    EXPECT_EQ(run({"--due", "--register", url}, wrong), 1);
    EXPECT_TRUE(galvora.errors().startsWith("galvora: The register " + url.toUtf8() +
                                            " cannot be opened: "))
        << galvora.errors().toStdString();
    EXPECT_TRUE(galvora.errors().contains("password authentication failed"))
        << galvora.errors().toStdString();
    EXPECT_EQ(galvora.errors().count('\n'), 1) << galvora.errors().toStdString();
    EXPECT_FALSE(galvora.errors().contains(wrong.toUtf8()));
    EXPECT_FALSE(galvora.output().contains(wrong.toUtf8()));
    EXPECT_FALSE(server_->log().contains(wrong));
}

// A server that takes the connection and never answers: opening gives up within seconds.
TEST_F(SharedRegister, AServerThatNeverAnswersIsGivenUpWithinSeconds) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(
        run({"--due", "--register",
             QStringLiteral("postgresql://galvora@127.0.0.1:%1/galvora").arg(silent.serverPort())}),
        1);
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_TRUE(galvora.errors().contains("cannot be opened: ")) << galvora.errors().toStdString();
    EXPECT_EQ(galvora.errors().count('\n'), 1) << galvora.errors().toStdString();
}

} // namespace
