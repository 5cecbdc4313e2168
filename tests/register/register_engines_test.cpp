// One table of register tests, run on both engines: an SQLite file in a temporary folder, and
// a database on a PostgreSQL server the test starts itself. Saving, reopening, the due list,
// a point's history, points in and out and their order, and a register of the first schema,
// read as it is and brought forward by a write.

#include "register/due_list.h"
#include "register/inspection_register.h"
#include "register/plan_csv.h"

#include "common/inspection_plan.h"
#include "common/postgres_server.h"
#include "common/printers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>

namespace {

enum class Engine { Sqlite, Postgres };

class RegisterOnEngine : public ::testing::TestWithParam<Engine> {
protected:
    // The server every PostgreSQL case shares, each in a database of its own; started by the
    // first of them, stopped after the last.
    static PostgresServer* sharedServer(QString* error) {
        if (!server_) {
            server_ = std::make_unique<PostgresServer>();
            startError_ = server_->start();
            // libpq reads the password from here, as it would for a user.
            qputenv("PGPASSWORD", PostgresServer::kPassword);
        }
        *error = startError_;
        return startError_.isEmpty() ? server_.get() : nullptr;
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (GetParam() == Engine::Sqlite) {
            location = dir.filePath(QStringLiteral("register.sqlite"));
            return;
        }
        QString error;
        server = sharedServer(&error);
        ASSERT_NE(server, nullptr) << error.toStdString();
        static int databases = 0;
        const QString database = QStringLiteral("register_%1").arg(++databases);
        ASSERT_EQ(server->createDatabase(database), "");
        location = server->url(database);
        databaseName = database;
    }

    void TearDown() override { closeDirect(); }

    void closeDirect() {
        if (QSqlDatabase::contains(kDirect)) {
            QSqlDatabase::database(kDirect, false).close();
            QSqlDatabase::removeDatabase(kDirect);
        }
    }

    // A connection of the test's own to the register's database.
    QSqlDatabase direct() {
        if (!QSqlDatabase::contains(kDirect)) {
            QSqlDatabase db = QSqlDatabase::addDatabase(
                GetParam() == Engine::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
                kDirect);
            if (GetParam() == Engine::Sqlite) {
                db.setDatabaseName(location);
            } else {
                db.setHostName(QStringLiteral("127.0.0.1"));
                db.setPort(server->port());
                db.setUserName(QString::fromLatin1(PostgresServer::kUser));
                db.setPassword(QString::fromLatin1(PostgresServer::kPassword));
                db.setDatabaseName(databaseName);
            }
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        }
        return QSqlDatabase::database(kDirect, false);
    }

    void exec(const QString& sql) {
        QSqlQuery query(direct());
        EXPECT_TRUE(query.exec(sql))
            << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    int schemaVersion() {
        QSqlQuery query(direct());
        EXPECT_TRUE(query.exec(GetParam() == Engine::Sqlite
                                   ? QStringLiteral("PRAGMA user_version")
                                   : QStringLiteral("SELECT version FROM galvora_schema")));
        return query.next() ? query.value(0).toInt() : -1;
    }

    // Every row of the register's tables, as text.
    QString dump() {
        QString text;
        for (const char* table :
             {"sites", "points", "inspections", "inspection_points", "results"}) {
            text += QStringLiteral("[%1]\n").arg(QLatin1String(table));
            QSqlQuery query(direct());
            EXPECT_TRUE(query.exec(
                QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(QLatin1String(table))));
            while (query.next()) {
                QStringList fields;
                for (int f = 0; f < query.record().count(); ++f)
                    fields.append(query.value(f).isNull() ? QStringLiteral("NULL")
                                                          : query.value(f).toString());
                text += fields.join(u'|') + u'\n';
            }
        }
        return text;
    }

    static inline const QString kDirect = QStringLiteral("engine-test-direct");
    static inline std::unique_ptr<PostgresServer> server_;
    static inline QString startError_;
    QTemporaryDir dir;
    PostgresServer* server = nullptr;
    QString location;
    QString databaseName;
};

// A result of the point: 0x22 gives two decimals, mA, AC.
InspectionResult resultOf(const QString& point, int value, const QString& limit = "rcd30") {
    InspectionResult result;
    result.pointId = point;
    result.recordNumber = value % 100 + 1;
    result.reading = Reading::fromMeter(value, 0x22, {});
    result.limit = limit;
    return result;
}

Inspection visit(const QString& site, const QDate& date, const QList<TestPoint>& points,
                 const QList<InspectionResult>& results) {
    Inspection inspection;
    inspection.site = {site, QStringLiteral("1 Mill Lane"), QStringLiteral("North Ltd")};
    inspection.date = date;
    inspection.inspector = QStringLiteral("J. Smith");
    inspection.points = points;
    for (const TestPoint& point : points)
        inspection.plan.append(point.id);
    inspection.results = results;
    return inspection;
}

TestPoint point(const char* id, int months) {
    return {QString::fromUtf8(id), QStringLiteral("Circuit %1").arg(QLatin1String(id)),
            QStringLiteral("Board 1"), QStringLiteral("rcd30"), months};
}

// The six points, then a round longer than the rows a save writes at once: points planned
// and not planned, results on points, without one and captured, in an order of their own.
Inspection longInspection() {
    Inspection inspection = sixPointInspection(QStringLiteral("Plant East"));
    for (int p = 0; p < 1234; ++p) {
        const QString id = QStringLiteral("C%1").arg(1234 - p);
        inspection.points.append({id, QStringLiteral("Circuit %1").arg(p), QStringLiteral("Board"),
                                  p % 3 == 0 ? QStringLiteral("rcd30") : QString(), 1 + p % 24});
        if (p % 5 != 0)
            inspection.plan.append(id);
        InspectionResult result = resultOf(id, 100 + p, p % 7 == 0 ? QString() : "9mA");
        if (p % 11 == 0)
            result.pointId.clear();
        if (p % 13 == 0) {
            result.source = ResultSource::Capture;
            result.recordNumber = 0;
            result.capturedAt = QDateTime(QDate(2026, 12, 13), QTime(10, p % 60, 0));
            result.reading = Reading::fromMeter(100 + p, 0x22, {result.capturedAt, 0});
        }
        inspection.results.append(result);
    }
    return inspection;
}

TEST_P(RegisterOnEngine, AnInspectionIsSavedAndReadBackByAnotherProgram) {
    struct Case {
        const char* name;
        Inspection inspection;
        qsizetype points;
    };
    Case cases[] = {{"six points", sixPointInspection(), 6},
                    {"a long round", longInspection(), 1240}};
    cases[0].inspection.results[2].note = QStringLiteral("x'); DROP TABLE results; --");
    {
        InspectionRegister reg(location);
        EXPECT_TRUE(reg.sites()->isEmpty());
        EXPECT_EQ(reg.made().valueOr(true), false);
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inspection& inspection = c.inspection;
        qint64 id = 0;
        {
            InspectionRegister reg(location);
            const Result<qint64> saved = reg.save(inspection);
            ASSERT_TRUE(saved.ok()) << saved.error().toStdString();
            id = *saved;
        }
        InspectionRegister reg(location);
        const Result<Inspection> read = reg.inspection(id);
        ASSERT_TRUE(read.ok()) << read.error().toStdString();
        inspection.id = id;
        EXPECT_EQ(*read, inspection);
        EXPECT_EQ(*reg.findInspection("latest:" + inspection.site.name), id);
        EXPECT_EQ(reg.points(inspection.site.name)->size(), c.points);
        EXPECT_EQ(reg.made().valueOr(false), true);
        EXPECT_EQ(schemaVersion(), InspectionRegister::kSchemaVersion);
    }
}

// Two visits a year apart. The first tests A (11 months), B (12), C (24) and D (12), all
// passing; the second, D again, which now fails, and plans E, which it does not reach.
// South's X was never tested.
class DueFixture {
public:
    static inline const QDate kToday = QDate(2027, 3, 15);

    static void fill(InspectionRegister& reg) {
        const QList<TestPoint> first = {point("A", 11), point("B", 12), point("C", 24),
                                        point("D", 12)};
        ASSERT_TRUE(reg.save(visit(QStringLiteral("Plant North"), QDate(2026, 3, 30), first,
                                   {resultOf("A", 200), resultOf("B", 300), resultOf("C", 400),
                                    resultOf("D", 500)}))
                        .ok());
        ASSERT_TRUE(reg.save(visit(QStringLiteral("Plant North"), QDate(2027, 3, 1),
                                   {point("D", 12), point("E", 12)}, {resultOf("D", 950)}))
                        .ok());
        ASSERT_TRUE(
            reg.save(visit(QStringLiteral("Plant South"), QDate(2027, 3, 1), {point("X", 12)}, {}))
                .ok());
    }
};

TEST_P(RegisterOnEngine, TheDueListHasOverdueDueAndFailedPointsInDueOrder) {
    InspectionRegister reg(location);
    DueFixture::fill(reg);
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* name;
        int within;
        QString site;
        QStringList rows; // point due status
    };
    const Case cases[] = {
        {"thirty days",
         30,
         {},
         {"Plant North A 2027-02-28 overdue", "Plant North E 2027-03-15 due",
          "Plant South X 2027-03-15 due", "Plant North B 2027-03-30 due",
          "Plant North D 2028-03-01 failed"}},
        {"today only",
         0,
         {},
         {"Plant North A 2027-02-28 overdue", "Plant North E 2027-03-15 due",
          "Plant South X 2027-03-15 due", "Plant North D 2028-03-01 failed"}},
        {"a year and more",
         400,
         "Plant North",
         {"Plant North A 2027-02-28 overdue", "Plant North E 2027-03-15 due",
          "Plant North B 2027-03-30 due", "Plant North D 2028-03-01 failed",
          "Plant North C 2028-03-30 due"}},
        {"a site the register does not know", 30, "Plant East", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QList<DueEntry>> due = reg.dueList(DueFixture::kToday, c.within, c.site);
        ASSERT_TRUE(due.ok()) << due.error().toStdString();
        QStringList rows;
        for (const DueEntry& entry : *due)
            rows.append(QStringLiteral("%1 %2 %3 %4")
                            .arg(entry.standing.site, entry.standing.point.id,
                                 entry.due.toString(Qt::ISODate), dueStatusText(entry.status)));
        EXPECT_EQ(rows, c.rows);
    }

    const QList<DueEntry> due = *reg.dueList(DueFixture::kToday, 30);
    EXPECT_EQ(dueCsv(due),
              "site,point,description,location,last_inspection,last_reading,last_verdict,due,"
              "status\r\n"
              "Plant North,A,Circuit A,Board 1,2026-03-30,2.00 mA AC,pass,2027-02-28,overdue\r\n"
              "Plant North,E,Circuit E,Board 1,,,,2027-03-15,due\r\n"
              "Plant South,X,Circuit X,Board 1,,,,2027-03-15,due\r\n"
              "Plant North,B,Circuit B,Board 1,2026-03-30,3.00 mA AC,pass,2027-03-30,due\r\n"
              "Plant North,D,Circuit D,Board 1,2027-03-01,9.50 mA AC,fail,2028-03-01,failed\r\n");
}

TEST_P(RegisterOnEngine, APointsHistoryIsItsResultsOldestFirst) {
    InspectionRegister reg(location);
    DueFixture::fill(reg);
    ASSERT_FALSE(HasFatalFailure());
    const Result<std::optional<QList<HistoryEntry>>> history =
        reg.history(QStringLiteral("Plant North"), QStringLiteral("D"));
    ASSERT_TRUE(history.ok()) << history.error().toStdString();
    ASSERT_TRUE(history->has_value());
    EXPECT_EQ(historyCsv(**history),
              "date,inspection,inspector,source,record,reading,unit,mode,amperes,limit_a,"
              "verdict,note\r\n"
              "2026-03-30,1,J. Smith,record,1,5.00,mA,AC,0.005,0.009,pass,\r\n"
              "2027-03-01,2,J. Smith,record,51,9.50,mA,AC,0.0095,0.009,fail,\r\n");
    // A point planned and never measured has an empty history; an unknown one none at all.
    EXPECT_TRUE(reg.history(QStringLiteral("Plant North"), QStringLiteral("E"))->value().isEmpty());
    EXPECT_FALSE(reg.history(QStringLiteral("Plant North"), QStringLiteral("X"))->has_value());
    EXPECT_FALSE(reg.history(QStringLiteral("Plant East"), QStringLiteral("A"))->has_value());
}

TEST_P(RegisterOnEngine, PointsImportedAreAddedOrUpdatedAndExportedAsTheyCameIn) {
    InspectionRegister reg(location);
    ASSERT_TRUE(reg.save(visit(QStringLiteral("Plant North"), QDate(2026, 3, 30),
                               {point("A", 6), point("B", 6)}, {resultOf("A", 200)}))
                    .ok());
    const QString before = dump();

    // A file with two bad lines imports nothing, and says so for each.
    const PlanRead bad = readPlan("point,description,limit\r\nA,x,9mA\r\n,empty,9mA\r\n"
                                  "C,y,lots\r\n");
    EXPECT_EQ(bad.problems, (QStringList{"line 3: the point id is empty",
                                         "line 4: the limit \"lots\" is not one --limit reads: a "
                                         "current with its unit (9mA, 3.5mA, 1.2A), rcdN, or "
                                         "empty for the default"}));
    EXPECT_TRUE(bad.points.isEmpty());

    // Without location and interval columns, those of known points stay as they were.
    const PlanRead plan = readPlan("point,description,limit\r\nB,Kitchen sockets,3.5mA\r\n"
                                   "\"C, \"\"new\"\"\",Heater,1mA\r\n");
    ASSERT_TRUE(plan.problems.isEmpty());
    const Result<PointsImported> imported =
        reg.importPoints(QStringLiteral("Plant North"), plan.points, plan.columns);
    ASSERT_TRUE(imported.ok()) << imported.error().toStdString();
    EXPECT_EQ(*imported, (PointsImported{1, 1}));
    const QList<TestPoint> points = *reg.points(QStringLiteral("Plant North"));
    EXPECT_EQ(points, (QList<TestPoint>{point("A", 6),
                                        {"B", "Kitchen sockets", "Board 1", "3.5mA", 6},
                                        {"C, \"new\"", "Heater", "", "1mA", 12}}));
    // Nothing else changed: the inspection keeps its points as they were.
    EXPECT_EQ(reg.inspection(1)->points, (QList<TestPoint>{point("A", 6), point("B", 6)}));
    EXPECT_NE(dump(), before);

    // Out, into another site, and out again: the same bytes.
    const QByteArray exported = planCsv(points);
    const PlanRead again = readPlan(exported);
    ASSERT_TRUE(again.problems.isEmpty());
    ASSERT_TRUE(reg.importPoints(QStringLiteral("Plant South"), again.points, again.columns).ok());
    EXPECT_EQ(planCsv(*reg.points(QStringLiteral("Plant South"))), exported);
}

QStringList idsOf(const QList<TestPoint>& points) {
    QStringList ids;
    for (const TestPoint& point : points)
        ids.append(point.id);
    return ids;
}

// A site's points keep the order in which they were first planned or imported, whatever
// their ids: the order a round measures them in, and the order of the plan they export to.
TEST_P(RegisterOnEngine, PointsKeepTheOrderTheyWereFirstPlannedIn) {
    InspectionRegister reg(location);
    const PlanRead imported = readPlan("point,description,limit\r\nC9,Nine,rcd30\r\n"
                                       "C10,Ten,rcd30\r\nC2,Two,rcd30\r\n");
    ASSERT_TRUE(imported.problems.isEmpty());
    ASSERT_TRUE(
        reg.importPoints(QStringLiteral("Plant North"), imported.points, imported.columns).ok());
    EXPECT_EQ(idsOf(*reg.points(QStringLiteral("Plant North"))), (QStringList{"C9", "C10", "C2"}));

    // A round on a known point between two new ones: the new ones follow, in its order.
    ASSERT_TRUE(reg.save(visit(QStringLiteral("Plant North"), QDate(2026, 3, 30),
                               {point("B7", 12), point("C10", 12), point("A1", 12)},
                               {resultOf("C10", 200)}))
                    .ok());
    // The known points imported backwards keep their places.
    const PlanRead backwards = readPlan("point,description,limit\r\nA1,One,rcd30\r\n"
                                        "C2,Two,rcd30\r\nC9,Nine,rcd30\r\n");
    ASSERT_TRUE(
        reg.importPoints(QStringLiteral("Plant North"), backwards.points, backwards.columns).ok());
    const QList<TestPoint> points = *reg.points(QStringLiteral("Plant North"));
    EXPECT_EQ(idsOf(points), (QStringList{"C9", "C10", "C2", "B7", "A1"}));
    EXPECT_EQ(idsOf(readPlan(planCsv(points)).points), idsOf(points));
}

// Two programs import the same new points of a new site at once, in opposite orders: both
// land, neither waits on the other for good, and the points take the order of the import
// that came first.
TEST_P(RegisterOnEngine, TwoImportsOfTheSamePointsInOppositeOrdersBothLand) {
    // The register is made first, so that the two only race for the site and its points.
    ASSERT_TRUE(InspectionRegister(location)
                    .importPoints(QStringLiteral("Plant South"), {point("X", 12)}, {})
                    .ok());
    QList<TestPoint> forwards;
    for (int p = 1; p <= 400; ++p)
        forwards.append(point(QStringLiteral("P%1").arg(p).toLatin1().constData(), 12));
    const QList<TestPoint> backwards(forwards.rbegin(), forwards.rend());

    std::latch start(2);
    QString errors[2];
    const auto import = [&](int which, const QList<TestPoint>& points) {
        InspectionRegister reg(location);
        start.arrive_and_wait();
        const Result<PointsImported> imported =
            reg.importPoints(QStringLiteral("Plant North"), points, {});
        errors[which] = imported.ok() ? QString() : imported.error();
    };
    std::thread first(import, 0, std::cref(forwards));
    std::thread second(import, 1, std::cref(backwards));
    first.join();
    second.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");

    const QStringList ids = idsOf(*InspectionRegister(location).points("Plant North"));
    EXPECT_TRUE(ids == idsOf(forwards) || ids == idsOf(backwards))
        << ids.mid(0, 5).join(u' ').toStdString();
}

TEST_P(RegisterOnEngine, ARetestIntervalIsSetOnItsOwnPointAlone) {
    InspectionRegister reg(location);
    // Before the first save there is no point to set, and no register is made for it.
    const Result<bool> early =
        reg.setRetestMonths(QStringLiteral("Plant North"), QStringLiteral("A"), 3);
    ASSERT_TRUE(early.ok()) << early.error().toStdString();
    EXPECT_FALSE(*early);
    if (GetParam() == Engine::Sqlite) {
        EXPECT_FALSE(QFileInfo::exists(location));
    }

    for (const char* site : {"Plant North", "Plant South"})
        ASSERT_TRUE(reg.save(visit(QString::fromLatin1(site), QDate(2026, 3, 30),
                                   {point("A", 6), point("B", 6)}, {resultOf("A", 200)}))
                        .ok());
    const QString before = dump();
    // A point or a site it does not have, and intervals out of bounds: nothing is written.
    struct Case {
        const char* site;
        const char* point;
        int months;
    };
    const Case refused[] = {{"Plant North", "Z", 3},
                            {"Plant East", "A", 3},
                            {"Plant North", "A", 0},
                            {"Plant North", "A", 601}};
    for (const Case& c : refused) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.site, c.point).arg(c.months).toStdString());
        const Result<bool> set = reg.setRetestMonths(QString::fromLatin1(c.site),
                                                     QString::fromLatin1(c.point), c.months);
        if (set.ok()) {
            EXPECT_FALSE(*set);
        }
        EXPECT_EQ(set.ok(), c.months >= 1 && c.months <= 600);
        EXPECT_EQ(dump(), before);
    }

    const Result<bool> set =
        reg.setRetestMonths(QStringLiteral("Plant North"), QStringLiteral("A"), 3);
    ASSERT_TRUE(set.ok()) << set.error().toStdString();
    EXPECT_TRUE(*set);
    EXPECT_EQ(*reg.points(QStringLiteral("Plant North")),
              (QList<TestPoint>{point("A", 3), point("B", 6)}));
    EXPECT_EQ(*reg.points(QStringLiteral("Plant South")),
              (QList<TestPoint>{point("A", 6), point("B", 6)}));
    // The inspection keeps the interval its points had when it was saved.
    EXPECT_EQ(reg.inspection(1)->points, (QList<TestPoint>{point("A", 6), point("B", 6)}));
}

// Reading a register of the first schema writes nothing: no migration, no copy. The first
// write brings it forward, after the copy.
TEST_P(RegisterOnEngine, ARegisterOfTheFirstSchemaIsReadAsItIsAndBroughtForwardByAWrite) {
    {
        InspectionRegister reg(location);
        DueFixture::fill(reg);
        ASSERT_FALSE(HasFatalFailure());
    }
    // The register as the first schema left it: its index of results by point alone.
    exec(QStringLiteral("DROP INDEX results_point_order"));
    exec(QStringLiteral("CREATE INDEX results_point ON results (point_id)"));
    exec(GetParam() == Engine::Sqlite ? QStringLiteral("PRAGMA user_version = 1")
                                      : QStringLiteral("UPDATE galvora_schema SET version = 1"));
    const QString before = dump();
    closeDirect();

    InspectionRegister reg(location);
    EXPECT_EQ(reg.made().valueOr(false), true);
    EXPECT_EQ(reg.dueList(DueFixture::kToday, 30)->size(), 5);
    EXPECT_EQ(reg.history(QStringLiteral("Plant North"), QStringLiteral("D"))->value().size(), 2);
    EXPECT_EQ(reg.points(QStringLiteral("Plant North"))->size(), 5);
    EXPECT_EQ(reg.inspections()->size(), 3);
    EXPECT_EQ(reg.findInspection(QStringLiteral("latest")).valueOr(0), 3);
    EXPECT_EQ(reg.inspection(2)->results.size(), 1);
    EXPECT_EQ(schemaVersion(), 1);
    EXPECT_EQ(dump(), before);
    EXPECT_FALSE(QFileInfo::exists(location + QStringLiteral(".v1.bak")));
    closeDirect();

    EXPECT_TRUE(reg.check().ok());
    EXPECT_EQ(schemaVersion(), InspectionRegister::kSchemaVersion);
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(reg.dueList(DueFixture::kToday, 30)->size(), 5);
    if (GetParam() == Engine::Sqlite) {
        // The copy made before, still of the first schema.
        EXPECT_TRUE(QFileInfo::exists(location + QStringLiteral(".v1.bak")));
    }
    // The index of the second schema is there, the first one's gone.
    QSqlQuery query(direct());
    EXPECT_FALSE(query.exec(QStringLiteral("DROP INDEX results_point")));
    EXPECT_TRUE(query.exec(QStringLiteral("DROP INDEX results_point_order")));
}

// Another program holds the register's lock (a write under way on SQLite, LOCK TABLE on
// PostgreSQL): a save waits for it no longer than five seconds, then fails whole with a
// message that says so.
TEST_P(RegisterOnEngine, ALockHeldByAnotherProgramFailsASaveWithinTheLimit) {
    InspectionRegister reg(location);
    ASSERT_TRUE(reg.save(sixPointInspection()).ok());
    const QString before = dump();
    QSqlDatabase holder = direct();
    ASSERT_TRUE(holder.transaction());
    exec(GetParam() == Engine::Sqlite ? QStringLiteral("UPDATE sites SET client = client")
                                      : QStringLiteral("LOCK TABLE sites IN EXCLUSIVE MODE"));
    QElapsedTimer timer;
    timer.start();
    const Result<qint64> saved = reg.save(sixPointInspection(QStringLiteral("Plant South")));
    // Five seconds and a little; well before the holder lets go, which here is never.
    EXPECT_LT(timer.elapsed(), 20000);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(),
              QStringLiteral("The inspection could not be saved in the register %1: it is in use "
                             "by another program, and stayed locked for more than 5 seconds. The "
                             "register is as it was before.")
                  .arg(location));
    ASSERT_TRUE(holder.rollback());
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(reg.save(sixPointInspection(QStringLiteral("Plant South"))).ok());
}

INSTANTIATE_TEST_SUITE_P(Engines, RegisterOnEngine,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             return info.param == Engine::Sqlite ? std::string("Sqlite")
                                                                 : std::string("Postgres");
                         });

} // namespace
