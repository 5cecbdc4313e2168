// A register shared on a PostgreSQL server the test starts itself: two inspectors saving the
// same site at once, a server that goes away, a database without a register, a wrong
// password, a server that never answers, a server stopped in the middle of a save; and a save
// held up by another program's lock and stopped by a signal, on PostgreSQL and on an SQLite
// file.

#include "meter_sim.h"
#include "register/inspection_register.h"

#include "common/inspection_plan.h"
#include "common/postgres_server.h"
#include "common/program_run.h"
#include "common/result_check.h"
#include "common/wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/syscall.h>
#include <sys/types.h>

namespace {

// The meter of an inspection: the six records of the plan.
void startMeter(MeterSim& meter) {
    ASSERT_TRUE(succeeded(meter.start()));
    QList<SimRecord> records;
    for (const RecordValue& record : kSixRecords)
        records.append({record.number, record.value, record.flags});
    meter.setRecords(records);
}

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

    // A connection of the test's own to the register: to PostgreSQL's database of the test, or
    // to an SQLite file.
    QSqlDatabase holder(const QString& location) {
        const QString name = QStringLiteral("holder");
        QSqlDatabase db;
        if (location.startsWith(QLatin1String("postgresql:"))) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(server_->port());
            db.setUserName(QString::fromLatin1(PostgresServer::kUser));
            db.setPassword(QString::fromLatin1(PostgresServer::kPassword));
            db.setDatabaseName(location.section(u'/', -1));
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(location);
        }
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    }

    void TearDown() override { releaseHolder(); }

    static void releaseHolder() {
        if (QSqlDatabase::contains(QStringLiteral("holder"))) {
            QSqlDatabase::database(QStringLiteral("holder"), false).close();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        }
    }

    // An inspection of Plant North saved in the register; then another program (a connection
    // of the test's own, `db`) takes the register's lock in a transaction that it keeps open,
    // and galvora --inspect of Plant South starts on `meter`, to be held up in its save.
    void startHeldUpInspection(const QString& location, MeterSim& meter, QSqlDatabase& db) {
        {
            InspectionRegister reg(location);
            ASSERT_TRUE(succeeded(reg.save(sixPointInspection())));
        }
        startMeter(meter);
        ASSERT_FALSE(HasFatalFailure());
        db = holder(location);
        ASSERT_TRUE(db.transaction());
        QSqlQuery lock(db);
        ASSERT_TRUE(lock.exec(location.startsWith(QLatin1String("postgresql:"))
                                  ? "LOCK TABLE sites IN EXCLUSIVE MODE"
                                  : "UPDATE sites SET client = client"))
            << lock.lastError().text().toStdString();
        start(galvora,
              {"--headless", "--port", meter.devicePath(), "--inspect", plan, "--site",
               "Plant South", "--register", location, "--limit", "3.5mA", "--timeout", "20"});
    }

    // The register as startHeldUpInspection() left it, once the holder has let go: one site,
    // one inspection; and a save goes through again.
    static void expectAsItWas(const QString& location) {
        InspectionRegister reg(location);
        EXPECT_EQ(reg.sites()->size(), 1);
        EXPECT_EQ(reg.inspections()->size(), 1);
        EXPECT_TRUE(succeeded(reg.save(sixPointInspection(QStringLiteral("Plant South")))));
    }

    // The server process of galvora's session while that waits for a lock; 0 while none does.
    // The sessions are looked at afresh: a transaction keeps what it first saw of them.
    static qint64 waitingForLock(const QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec("SELECT pg_stat_clear_snapshot()") ||
            !query.exec("SELECT pid FROM pg_stat_activity WHERE application_name = 'galvora' "
                        "AND wait_event_type = 'Lock'") ||
            !query.next())
            return 0;
        return query.value(0).toLongLong();
    }

    // Whether the main thread of the process sleeps: SQLite's wait for another program's lock
    // sleeps between its tries, where an event loop waits in poll.
    static bool sleeping(qint64 pid) {
        QFile file(QStringLiteral("/proc/%1/syscall").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const qint64 call = file.readAll().split(' ').value(0).toLongLong();
        return call == SYS_clock_nanosleep || call == SYS_nanosleep;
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
    for (MeterSim& meter : meters) {
        startMeter(meter);
        ASSERT_FALSE(HasFatalFailure());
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

// Another program holds a lock on the register while --inspect saves: a stop signal ends the
// save at once, rolled back, with exit code 1 and one message. The register is as it was.
TEST_F(SharedRegister, AStopSignalEndsASaveHeldUpByALock) {
    struct Case {
        const char* name;
        bool postgres;
        int signal;
        const char* stoppedBy;
    };
    const Case cases[] = {
        {"PostgreSQL, SIGTERM", true, SIGTERM, "SIGTERM"},
        {"PostgreSQL, Ctrl+C", true, SIGINT, "SIGINT"},
        {"SQLite, SIGTERM", false, SIGTERM, "SIGTERM"},
        {"SQLite, Ctrl+C", false, SIGINT, "SIGINT"},
    };
    qputenv("PGPASSWORD", PostgresServer::kPassword);
    int registers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("stopped_%1").arg(++registers);
        if (c.postgres) {
            ASSERT_EQ(server_->createDatabase(name), "");
        }
        const QString location =
            c.postgres ? server_->url(name) : dir.filePath(name + QStringLiteral(".sqlite"));
        MeterSim meter;
        {
            QSqlDatabase db;
            startHeldUpInspection(location, meter, db);
            ASSERT_FALSE(HasFatalFailure());
            const qint64 pid = galvora.process().processId();
            ASSERT_TRUE(waitUntil(
                [&] { return c.postgres ? waitingForLock(db) != 0 : sleeping(pid); }, 30000))
                << galvora.errors().toStdString();
            QElapsedTimer timer;
            timer.start();
            galvora.sendSignal(c.signal);
            EXPECT_EQ(galvora.exitCode(30000), 1);
            // At once, and well before the lock's own limit of 5 seconds would have ended it.
            EXPECT_LT(timer.elapsed(), 4000);
            EXPECT_EQ(galvora.output(), "");
            EXPECT_EQ(galvora.errors(),
                      "galvora: The inspection could not be saved in the register " +
                          location.toUtf8() + ": stopped by " + c.stoppedBy +
                          ". The register is as it was before.\n");
            ASSERT_TRUE(db.rollback());
        }
        releaseHolder();
        expectAsItWas(location);
    }
}

// The server process of a save is stopped (SIGSTOP) while it waits for a lock: it still takes
// every packet, so no time limit of the server or of TCP ever fires. The run gives up at its
// own deadline with one message, and the register is as it was.
TEST_F(SharedRegister, AServerStoppedInTheMiddleOfASaveIsGivenUpAtTheDeadline) {
    qputenv("PGPASSWORD", PostgresServer::kPassword);
    MeterSim meter;
    {
        QSqlDatabase db;
        startHeldUpInspection(url, meter, db);
        ASSERT_FALSE(HasFatalFailure());
        qint64 backend = 0;
        ASSERT_TRUE(waitUntil([&] { return (backend = waitingForLock(db)) != 0; }, 30000))
            << galvora.errors().toStdString();
        ASSERT_EQ(::kill(pid_t(backend), SIGSTOP), 0);
        // The server process goes on again, whatever happens to the test.
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{pid_t(backend)};
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(galvora.exitCode(60000), 1);
        // Eleven seconds after the server last answered; well before never.
        EXPECT_LT(timer.elapsed(), 30000);
        EXPECT_EQ(galvora.output(), "");
        EXPECT_EQ(galvora.errors(),
                  "galvora: The inspection could not be saved in the register " + url.toUtf8() +
                      ": the server did not answer for 11 seconds. The register is as it was "
                      "before.\n");
        ::kill(resume.pid, SIGCONT);
        ASSERT_TRUE(db.rollback());
    }
    releaseHolder();
    expectAsItWas(url);
}

} // namespace
