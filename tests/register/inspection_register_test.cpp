// The register on real SQLite files: made by the first save only, and only in a folder that
// exists, read back as saved, every save whole or not at all, a newer register or a file of
// another kind left untouched; a register that may only be read (a read-only file system, a
// file or folder the user may not write) read all the same, and a save telling why not.

#include "register/inspection_register.h"
#include "register/plan_csv.h"

#include "common/as_nobody.h"
#include "common/file_bytes.h"
#include "common/inspection_plan.h"
#include "common/printers.h"
#include "common/small_disk.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Runs statements on the register file through a connection of the test's own.
class Direct {
public:
    // Adds a QSQLITE connection under a fixed name. Opening makes the file if it is missing, which
    // makeFirstSchema and the other-program case rely on.
    explicit Direct(const QString& path) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
    }
    // The connection is closed before removeDatabase. Because the name is fixed, only one Direct
    // may live at a time, which is why the tests keep each Direct in its own block.
    ~Direct() {
        QSqlDatabase::database(kName, false).close();
        QSqlDatabase::removeDatabase(kName);
    }

    // database(kName, false) hands back the connection without opening it again. A failed
    // statement is printed with SQLite's error text.
    void exec(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(kName, false));
        EXPECT_TRUE(query.exec(sql))
            << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    // Every row of every table, as text.
    QString dump() {
        // Tables come in the order db.tables() gives, and rows are sorted by their first two
        // columns, so two dumps of equal content are equal as text.
        QSqlDatabase db = QSqlDatabase::database(kName, false);
        QString text;
        for (const QString& table : db.tables()) {
            text += u'[' + table + u']' + u'\n';
            QSqlQuery query(db);
            EXPECT_TRUE(
                query.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1, 2").arg(table)));
            while (query.next()) {
                QStringList fields;
                // A null is written as NULL, so it differs from an empty text in the comparison.
                for (int f = 0; f < query.record().count(); ++f)
                    fields.append(query.value(f).isNull() ? QStringLiteral("NULL")
                                                          : query.value(f).toString());
                text += fields.join(u'|') + u'\n';
            }
        }
        return text;
    }

private:
    // inline lets the static QString be defined in the class. Every Direct shares this connection
    // name.
    static inline const QString kName = QStringLiteral("test-direct");
};

// The six-point inspection with its sixth record left without a point, and a capture after it.
Inspection withCapture(const QString& site = QStringLiteral("Plant North")) {
    Inspection inspection = sixPointInspection(site);
    // The first five points take the records of sixRecordSlots in turn. The sixth record is left
    // without a point, which the counts text reports as one without a point.
    inspection.results =
        resultsFromRecords(sixRecordSlots(), inspection.points.mid(0, 5), inspection.defaultLimit);
    InspectionResult capture;
    capture.pointId = QStringLiteral("PAT-003");
    capture.source = ResultSource::Capture;
    // A fixed moment down to milliseconds, with an offset of 3600 seconds, so a round trip through
    // the register must keep the exact value.
    capture.capturedAt = QDateTime(QDate(2026, 12, 13), QTime(10, 42, 13, 250), QTimeZone(3600));
    capture.reading = Reading::fromMeter(123, 0x62, {capture.capturedAt, 0});
    capture.limit = QStringLiteral("1mA");
    capture.note = QStringLiteral("heater at 1.2 kW");
    inspection.results.append(capture);
    return inspection;
}

Inspection manyResults(int count) {
    // Keeps withCapture's site, points and plan but replaces its results with count numbered
    // records, each with its own note. The full-disk tests use 200 to need more space than is
    // left.
    Inspection inspection = withCapture();
    inspection.results.clear();
    for (int i = 0; i < count; ++i) {
        InspectionResult result;
        result.recordNumber = i + 1;
        result.reading = Reading::fromMeter(100 + i, 0x22, {});
        result.limit = QStringLiteral("rcd30");
        result.note = QStringLiteral("note %1").arg(i);
        inspection.results.append(result);
    }
    return inspection;
}

class Register : public ::testing::Test {
protected:
    // Only the data folder exists. The register file in it is left for the test itself to make, or
    // not.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("data")));
    }

    QString path() const { return dir.filePath(QStringLiteral("data/register.sqlite")); }

    QTemporaryDir dir;
};

TEST_F(Register, NothingButASaveMakesTheRegister) {
    {
        InspectionRegister reg(path());
        EXPECT_FALSE(reg.exists());
        EXPECT_TRUE(reg.check().ok());
        EXPECT_TRUE(reg.sites()->isEmpty());
        EXPECT_TRUE(reg.points(QStringLiteral("Plant North"))->isEmpty());
        EXPECT_TRUE(reg.inspections()->isEmpty());
        EXPECT_EQ(reg.findInspection(QStringLiteral("latest")).error(),
                  "no register at " + QDir::toNativeSeparators(path()));
        EXPECT_EQ(reg.inspection(1).error(), "no register at " + QDir::toNativeSeparators(path()));
    }
    // The folder is still empty: neither the constructor, check nor any read made a file.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("data")))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());

    InspectionRegister reg(path());
    const Result<qint64> saved = reg.save(withCapture());
    ASSERT_TRUE(saved.ok()) << saved.error().toStdString();
    // The first inspection saved gets id 1.
    EXPECT_EQ(*saved, 1);
    EXPECT_TRUE(reg.exists());
}

TEST_F(Register, AnInspectionIsReadBackAsItWasSaved) {
    Inspection inspection = withCapture();
    qint64 id = 0;
    {
        InspectionRegister reg(path());
        const Result<qint64> saved = reg.save(inspection);
        ASSERT_TRUE(saved.ok()) << saved.error().toStdString();
        id = *saved;
    }
    // Another program, later.
    InspectionRegister reg(path());
    const Result<Inspection> read = reg.inspection(id);
    ASSERT_TRUE(read.ok()) << read.error().toStdString();
    // The inspection held by the test has no id until the save gives one, so it is set before
    // whole inspections are compared.
    inspection.id = id;
    EXPECT_EQ(read->site, inspection.site);
    EXPECT_EQ(read->points, inspection.points);
    EXPECT_EQ(read->plan, inspection.plan);
    ASSERT_EQ(read->results.size(), inspection.results.size());
    for (qsizetype r = 0; r < inspection.results.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(read->results[r], inspection.results[r]);
    }
    EXPECT_EQ(*read, inspection);
    // Seven results: six from records plus the capture, one of the records having no point.
    EXPECT_EQ(countsDetailText(countResults(*read)),
              "7 tested, 3 passed, 4 failed, 0 without verdict; 1 without a point");
}

TEST_F(Register, SitesPointsAndInspectionsAccumulateAndTheLatestIsFound) {
    InspectionRegister reg(path());
    ASSERT_TRUE(reg.save(withCapture()).ok());
    Inspection second = withCapture();
    // The second inspection is dated later, changes the site's address and a point's description,
    // and adds a point. This shows which values the register keeps as the current ones.
    second.date = QDate(2027, 12, 1);
    second.site.address = QStringLiteral("2 Mill Lane");
    second.points[0].description = QStringLiteral("Sockets kitchen, rewired");
    second.points.append({QStringLiteral("DB2-C1"), QStringLiteral("New board"), {}, {}, 6});
    ASSERT_TRUE(reg.save(second).ok());
    Inspection south = withCapture(QStringLiteral("Plant South"));
    south.date = QDate(2027, 1, 5);
    ASSERT_TRUE(reg.save(south).ok());

    // Two sites: saving Plant North again updates it rather than adding a second one, and its
    // address is the one saved last.
    const QList<Site> sites = *reg.sites();
    ASSERT_EQ(sites.size(), 2);
    EXPECT_EQ(sites[0].name, "Plant North");
    EXPECT_EQ(sites[0].address, "2 Mill Lane");
    const QList<TestPoint> points = *reg.points(QStringLiteral("Plant North"));
    // Seven points: the six of the first save, the first one with its changed description, plus
    // DB2-C1 at the end.
    ASSERT_EQ(points.size(), 7);
    EXPECT_EQ(points[0].description, "Sockets kitchen, rewired");
    EXPECT_EQ(points[1].id, "DB1-C2");
    EXPECT_EQ(points[2].id, "DB1-C3");
    // A new point follows the site's others, whatever its id.
    EXPECT_EQ(points[6], (TestPoint{"DB2-C1", "New board", {}, {}, 6}));

    // The first inspection keeps the site and the points as they were.
    const Inspection first = *reg.inspection(1);
    EXPECT_EQ(first.site.address, "1 Mill Lane, Northtown");
    EXPECT_EQ(first.points[0].description, "Sockets kitchen");

    const QList<InspectionSummary> list = *reg.inspections();
    ASSERT_EQ(list.size(), 3);
    // Ordered by date, latest first, not by save order: id 2 (2027-12-01), then id 3 (2027-01-05),
    // then id 1.
    EXPECT_EQ(list[0], (InspectionSummary{2, "Plant North", QDate(2027, 12, 1), "J. Smith", 7, 4}));
    EXPECT_EQ(list[1].id, 3);
    EXPECT_EQ(list[2].id, 1);

    struct Case {
        const char* which;
        qint64 id;
        const char* error;
    };
    const QString where = QDir::toNativeSeparators(path());
    // latest picks the newest date over all sites (2), latest:SITE the newest of one site (3), and
    // a number names one inspection. An unknown number or site gives a message naming the
    // register, and any other word gives a message listing the accepted forms.
    const Case cases[] = {
        {"latest", 2, ""},
        {"latest:Plant South", 3, ""},
        {"1", 1, ""},
        {"4", 0, "no inspection 4 in the register %1"},
        {"latest:Plant East", 0, "no inspection of the site Plant East in the register %1"},
        {"first", 0, "first names no inspection: give its number, latest, or latest:SITE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        const Result<qint64> found = reg.findInspection(QString::fromUtf8(c.which));
        // valueOr(0) gives 0 for a failed lookup, matching the cases whose id is 0.
        EXPECT_EQ(found.valueOr(0), c.id);
        QString error = QString::fromUtf8(c.error);
        // Only messages with %1 get the register's path. The others are compared as written.
        if (error.contains(QLatin1String("%1")))
            error = error.arg(where);
        EXPECT_EQ(found.error(), error);
    }
}

TEST_F(Register, IdsNamesAndNotesAreStoredAsTyped) {
    // Quotes, semicolons and SQL words are placed in the site name, a point id, the plan and a
    // note. They must all come back as typed.
    const QString sly = QStringLiteral("x'); DROP TABLE results; --");
    Inspection inspection = withCapture(QStringLiteral("O'Brien \"Works\"; DELETE FROM sites"));
    inspection.points[0].id = sly;
    inspection.plan[0] = sly;
    inspection.results[0].pointId = sly;
    inspection.results[0].note = QStringLiteral("'; UPDATE results SET verdict = 'pass'; --");
    inspection.inspector = QString(); // a null text is stored as empty, not as NULL
    InspectionRegister reg(path());
    const Result<qint64> saved = reg.save(inspection);
    ASSERT_TRUE(saved.ok()) << saved.error().toStdString();
    const Inspection read = *reg.inspection(*saved);
    EXPECT_EQ(read.site.name, inspection.site.name);
    EXPECT_EQ(read.points[0].id, sly);
    EXPECT_EQ(read.results[0].pointId, sly);
    EXPECT_EQ(read.results[0].note, inspection.results[0].note);
    EXPECT_EQ(read.inspector, "");
    // An equal count of results and the lookup by the odd site name show that no other row or
    // table was touched.
    EXPECT_EQ(read.results.size(), inspection.results.size());
    EXPECT_EQ(*reg.findInspection("latest:" + inspection.site.name), *saved);
}

TEST_F(Register, AFailureInsideTheSaveLeavesTheRegisterAsItWas) {
    InspectionRegister reg(path());
    ASSERT_TRUE(reg.save(withCapture()).ok());
    Inspection next = withCapture(QStringLiteral("Plant South"));
    next.points.append({QStringLiteral("NEW-1"), {}, {}, {}, 12});
    QString before;
    {
        // Direct opens its own connection to the file while reg is alive, to add a trigger the
        // program knows nothing of.
        Direct direct(path());
        // The fourth result of the next save fails, after its site, points, inspection and
        // first three results were written.
        direct.exec(QStringLiteral("CREATE TRIGGER fail_fourth AFTER INSERT ON results "
                                   "WHEN NEW.position = 3 AND NEW.inspection_id = 2 "
                                   "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
        // The dump is taken with the trigger in place, so the trigger is part of the state the
        // failed save must leave.
        before = direct.dump();
    }
    const Result<qint64> saved = reg.save(next);
    EXPECT_FALSE(saved.ok());
    // The message carries the trigger's own text and ends by saying that the register is
    // unchanged.
    EXPECT_TRUE(saved.error().contains("injected")) << saved.error().toStdString();
    EXPECT_TRUE(saved.error().endsWith("The register is as it was before."));
    {
        Direct direct(path());
        // Equal dumps mean the site, points, inspection and first three results written before the
        // failure were all undone.
        EXPECT_EQ(direct.dump(), before);
        direct.exec(QStringLiteral("DROP TRIGGER fail_fourth"));
    }
    // The same register takes the next save.
    const Result<qint64> again = reg.save(next);
    ASSERT_TRUE(again.ok()) << again.error().toStdString();
    EXPECT_EQ(reg.inspection(*again)->results.size(), next.results.size());
}

TEST_F(Register, ASaveOnAFullDiskLeavesTheRegisterAsItWas) {
    if (!SmallDisk::runningAsRoot())
        GTEST_SKIP() << "mounting a small disk needs root";
    SmallDisk disk;
    // 2 MiB. An empty string means the mount succeeded.
    ASSERT_EQ(disk.mount(2 * 1024 * 1024), "");
    const QString location = disk.filePath(QStringLiteral("register.sqlite"));
    InspectionRegister reg(location);
    ASSERT_TRUE(reg.save(withCapture()).ok());
    QString before;
    {
        Direct direct(location);
        before = direct.dump();
    }
    // Nothing is left free, and the save that follows has 200 results to write.
    ASSERT_EQ(disk.leaveFree(0), "");
    const Result<qint64> saved = reg.save(manyResults(200));
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().contains("the disk is full")) << saved.error().toStdString();
    // Removing the filler gives back the space, so the final save of the same inspection has room
    // to succeed.
    QFile::remove(disk.filePath(QString::fromLatin1(SmallDisk::kFillerName)));
    {
        Direct direct(location);
        EXPECT_EQ(direct.dump(), before);
    }
    // The register is still usable after the failed save.
    EXPECT_TRUE(reg.save(manyResults(200)).ok());
}

TEST_F(Register, AFirstSaveThatFailsLeavesNoRegister) {
    if (!SmallDisk::runningAsRoot())
        GTEST_SKIP() << "mounting a small disk needs root";
    SmallDisk disk;
    // A 1 MiB disk with nothing free. The save that would make the register fails, and the filler
    // must be the only entry, with no register file of any size and no other file beside it.
    ASSERT_EQ(disk.mount(1024 * 1024), "");
    ASSERT_EQ(disk.leaveFree(0), "");
    InspectionRegister reg(disk.filePath(QStringLiteral("register.sqlite")));
    const Result<qint64> saved = reg.save(manyResults(200));
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(disk.entries(), QStringList{SmallDisk::kFillerName});
}

TEST_F(Register, ARegisterOfANewerGalvoraIsRefusedAndLeftUntouched) {
    {
        InspectionRegister reg(path());
        ASSERT_TRUE(reg.save(withCapture()).ok());
    }
    {
        Direct direct(path());
        // Sets SQLite's user_version one above kSchemaVersion, which the refusal then reports as
        // the register's schema version.
        direct.exec(
            QStringLiteral("PRAGMA user_version = %1").arg(InspectionRegister::kSchemaVersion + 1));
    }
    // The bytes and file names before, to show that the refusal writes nothing.
    const QByteArray bytes = readIfAny(path());
    const QStringList entries = QDir(dir.filePath("data")).entryList(QDir::Files | QDir::Hidden);
    InspectionRegister reg(path());
    // check, save, inspection and sites all give this same refusal.
    const QString refusal = reg.check().error();
    EXPECT_EQ(refusal, QStringLiteral("The register %1 was written by a newer Galvora (schema "
                                      "version %2; this one knows up to %3). It was left as it is.")
                           .arg(QDir::toNativeSeparators(path()))
                           .arg(InspectionRegister::kSchemaVersion + 1)
                           .arg(InspectionRegister::kSchemaVersion));
    EXPECT_EQ(reg.save(withCapture()).error(), refusal);
    EXPECT_EQ(reg.inspection(1).error(), refusal);
    EXPECT_EQ(reg.sites().error(), refusal);
    EXPECT_EQ(readIfAny(path()), bytes);
    // No copy, nor any other file; a connection that only reads may leave the database's own
    // empty write-ahead log and its index beside it.
    QStringList after = QDir(dir.filePath("data")).entryList(QDir::Files | QDir::Hidden);
    after.removeIf([](const QString& name) {
        return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"));
    });
    EXPECT_EQ(after, entries);
}

TEST_F(Register, AFileThatIsNoRegisterIsAClearMessageAndLeftUntouched) {
    const QString where = QDir::toNativeSeparators(path());
    struct Case {
        const char* name;
        std::function<void()> make;
        QString message;
    };
    // Three wrong files: plain text, an SQLite database with a table of its own, and an empty
    // file. Each one gets its own message.
    const Case cases[] = {
        {"text",
         [&] {
             QFile file(path());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray("point,description,limit\r\n").repeated(100));
         },
         QStringLiteral("The register %1 cannot be read: it is not a Galvora register (not an "
                        "SQLite database).")
             .arg(where)},
        {"a database of another program",
         [&] {
             Direct direct(path());
             direct.exec(QStringLiteral("CREATE TABLE recipes (name TEXT)"));
         },
         QStringLiteral("%1 is not a Galvora register: it is a database of another kind. It "
                        "was left as it is.")
             .arg(where)},
        {"an empty file",
         [&] {
             QFile file(path());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         QStringLiteral("%1 is not a Galvora register: the file is empty. It was left as it is.")
             .arg(where)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case removes the last case's file and makes its own in the same folder.
        QDir().mkpath(dir.filePath(QStringLiteral("data")));
        QFile::remove(path());
        // An ASSERT inside make only ends the lambda, not the test, so the checks below still run.
        c.make();
        const QByteArray bytes = readIfAny(path());
        InspectionRegister reg(path());
        // Reads, made, check and save all give the same message. The file's bytes and the folder's
        // single entry stay unchanged.
        EXPECT_EQ(reg.sites().error(), c.message);
        EXPECT_EQ(reg.made().error(), c.message);
        EXPECT_EQ(reg.check().error(), c.message);
        EXPECT_EQ(reg.save(withCapture()).error(), c.message);
        EXPECT_EQ(readIfAny(path()), bytes);
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("data"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("register.sqlite")});
    }
}

// A register named in a folder that does not exist is refused, naming the folder, and
// nothing is made: a mistyped path makes no folders.
TEST_F(Register, AFolderThatDoesNotExistIsNamedAndNotMade) {
    // plain is a file, so plain/sub cannot exist either.
    writeAll(dir.filePath(QStringLiteral("plain")), "not a folder");
    struct Case {
        const char* location;
        const char* folder;
    };
    const Case cases[] = {
        {"missing/sub/register.sqlite", "missing/sub"},
        {"plain/sub/register.sqlite", "plain/sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const QString location = dir.filePath(QString::fromLatin1(c.location));
        // The refusal names the register's own parent folder, missing/sub, not just the first part
        // of the path that is missing.
        const QString refusal =
            QStringLiteral("The register %1 cannot be made: its folder %2 does not exist.")
                .arg(QDir::toNativeSeparators(location),
                     QDir::toNativeSeparators(dir.filePath(QString::fromLatin1(c.folder))));
        InspectionRegister reg(location);
        EXPECT_EQ(reg.check().error(), refusal);
        EXPECT_EQ(reg.save(withCapture()).error(), refusal);
        EXPECT_EQ(reg.importPoints(QStringLiteral("Plant North"), withCapture().points, {}).error(),
                  refusal);
        // Only data and plain remain: no folder on either path was made.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{"data", "plain"}));
    }
}

// Makes the register of the first schema out of one of this program's: the index of results
// by point alone, and version 1.
void makeFirstSchema(const QString& location) {
    // Replaces the results_point_order index with results_point and sets user_version to 1, so the
    // file looks like a register of the first schema.
    Direct direct(location);
    direct.exec(QStringLiteral("DROP INDEX results_point_order"));
    direct.exec(QStringLiteral("CREATE INDEX results_point ON results (point_id)"));
    direct.exec(QStringLiteral("PRAGMA user_version = 1"));
}

// What a command that only reads asks of the register (--due, --history, --report,
// --export-points, the window's Open), on a register that holds the inspection withCapture()
// as number 1; nothing when each answered right, or else what went wrong.
QString readsOfCommands(InspectionRegister& reg) {
    QStringList wrong;
    // Collects one line per wrong answer instead of failing at once, so the caller sees every
    // failing read in one message.
    const auto check = [&](bool right, const char* what, const QString& error) {
        if (!right)
            wrong.append(QStringLiteral("%1: %2").arg(QLatin1String(what), error));
    };
    const Result<bool> made = reg.made();
    check(made.ok() && *made, "made", made.error());
    const Result<QList<DueEntry>> due = reg.dueList(QDate(2030, 1, 1), 30);
    // The due list up to 2030-01-01, with 30 as its second argument, is expected to hold six
    // entries.
    check(due.ok() && due->size() == 6, "due list", due.error());
    const Result<std::optional<QList<HistoryEntry>>> history =
        reg.history(QStringLiteral("Plant North"), QStringLiteral("DB1-C1"));
    // history must succeed and hold a value with exactly one entry for DB1-C1.
    check(history.ok() && history->has_value() && (*history)->size() == 1, "history",
          history.error());
    const Result<QList<TestPoint>> points = reg.points(QStringLiteral("Plant North"));
    check(points.ok() && *points == withCapture().points, "points", points.error());
    const Result<QList<InspectionSummary>> list = reg.inspections();
    check(list.ok() && list->size() == 1, "inspections", list.error());
    Inspection saved = withCapture();
    // The id is set to 1 so the inspection read back can be compared whole.
    saved.id = 1;
    const Result<qint64> latest = reg.findInspection(QStringLiteral("latest"));
    check(latest.ok() && *latest == 1, "latest", latest.error());
    const Result<Inspection> read = reg.inspection(1);
    check(read.ok() && *read == saved, "inspection 1", read.error());
    return wrong.join(u'\n');
}

// A register on a file system mounted read-only, and one of the first schema at that: every
// command that only reads reads it, nothing is written, and a save says why it cannot be.
TEST_F(Register, ARegisterOnAReadOnlyFileSystemIsReadAndASaveSaysWhyNot) {
    if (!SmallDisk::runningAsRoot())
        GTEST_SKIP() << "mounting a small disk needs root";
    SmallDisk disk;
    ASSERT_EQ(disk.mount(4 * 1024 * 1024), "");
    const QString location = disk.filePath(QStringLiteral("register.sqlite"));
    // Saved by this build first, then made into a first-schema register. Reading it on a read-only
    // mount must work, and its bytes must not change.
    ASSERT_TRUE(InspectionRegister(location).save(withCapture()).ok());
    makeFirstSchema(location);
    const QByteArray bytes = readIfAny(location);
    // The register file alone before the remount: no journal or write-ahead log is left beside it.
    ASSERT_EQ(disk.entries(), QStringList{QStringLiteral("register.sqlite")});
    ASSERT_EQ(disk.remountReadOnly(), "");

    InspectionRegister reg(location);
    EXPECT_EQ(readsOfCommands(reg), "");
    const QString refusal = QStringLiteral("The register %1 is read-only: it is on a read-only "
                                           "file system.")
                                .arg(QDir::toNativeSeparators(location));
    // save, check, importPoints and setRetestMonths all give the same read-only refusal.
    EXPECT_EQ(reg.save(withCapture()).error(), refusal);
    EXPECT_EQ(reg.check().error(), refusal);
    EXPECT_EQ(reg.importPoints(QStringLiteral("Plant North"), withCapture().points, {}).error(),
              refusal);
    EXPECT_EQ(
        reg.setRetestMonths(QStringLiteral("Plant North"), QStringLiteral("DB1-C1"), 3).error(),
        refusal);
    // Still readable after the refused save.
    EXPECT_EQ(readsOfCommands(reg), "");
    // The bytes are unchanged, so no read upgraded the first-schema file.
    EXPECT_EQ(readIfAny(location), bytes);
    EXPECT_EQ(disk.entries(), QStringList{QStringLiteral("register.sqlite")});
}

// A register file or folder the user may not write or read. Root may read and write any file,
// so as root the test runs itself again as the unprivileged user nobody.
TEST(RegisterPermissions, WhatTheUserMayNotDoIsToldByItsCause) {
    // True means this process handed the test over to a run as nobody, so it stops here. Otherwise
    // the checks below run in this process.
    if (ranAsNobody())
        return;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("data"));
    const QString location = folder + QStringLiteral("/register.sqlite");
    const QString where = QDir::toNativeSeparators(location);
    const QString nativeFolder = QDir::toNativeSeparators(folder);
    using P = QFile::Permission;
    // Owner-only bits. all is a normal folder. enter lets the folder be listed and entered but not
    // written. readWrite on a folder gives no search bit, so it cannot be entered. read is a file
    // that cannot be written.
    const QFile::Permissions all = P::ReadOwner | P::WriteOwner | P::ExeOwner;
    const QFile::Permissions readWrite = P::ReadOwner | P::WriteOwner;
    const QFile::Permissions read = P::ReadOwner;
    const QFile::Permissions enter = P::ReadOwner | P::ExeOwner;
    const QString notWritten = QStringLiteral("The register %1 is read-only: you are not allowed "
                                              "to write it.")
                                   .arg(where);
    struct Case {
        const char* name;
        QFile::Permissions folder;
        QFile::Permissions file;
        QString readRefusal; // empty: every read answers
        QString saveRefusal;
    };
    // While the file can still be read, every read answers and only writes are refused. When the
    // file or its folder cannot be read, saveRefusal is empty and the save gives the read refusal
    // instead.
    const Case cases[] = {
        {"a file the user may only read", all, read, {}, notWritten},
        {"a folder the user may not write in",
         enter,
         readWrite,
         {},
         QStringLiteral("The register %1 is read-only: you are not allowed to write in its "
                        "folder %2.")
             .arg(where, nativeFolder)},
        {"both", enter, read, {}, notWritten},
        {"a file the user may not read",
         all,
         {},
         QStringLiteral("The register %1 cannot be read: you are not allowed to read it.")
             .arg(where),
         {}},
        {"a folder the user may not enter",
         readWrite,
         readWrite,
         QStringLiteral("The register %1 cannot be read: you are not allowed to open its "
                        "folder %2.")
             .arg(where, nativeFolder),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores full rights first, since the last case may have locked the folder against
        // removal.
        QFile::setPermissions(folder, all);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        // A fresh register is made with full rights, and its bytes are kept, before the rights are
        // cut.
        ASSERT_TRUE(InspectionRegister(location).save(withCapture()).ok());
        const QByteArray bytes = readIfAny(location);
        ASSERT_TRUE(QFile::setPermissions(location, c.file));
        // The file's rights are set before the folder's, because once the folder cannot be entered
        // the file's rights can no longer be changed.
        ASSERT_TRUE(QFile::setPermissions(folder, c.folder));
        {
            InspectionRegister reg(location);
            // An empty saveRefusal falls back to the read refusal.
            const QString saveRefusal = c.saveRefusal.isEmpty() ? c.readRefusal : c.saveRefusal;
            if (c.readRefusal.isEmpty()) {
                EXPECT_EQ(readsOfCommands(reg), "");
            } else {
                EXPECT_EQ(reg.made().error(), c.readRefusal);
                EXPECT_EQ(reg.dueList(QDate(2030, 1, 1), 30).error(), c.readRefusal);
                EXPECT_EQ(reg.inspection(1).error(), c.readRefusal);
            }
            EXPECT_EQ(reg.save(withCapture()).error(), saveRefusal);
            EXPECT_EQ(reg.check().error(), saveRefusal);
        }
        // Rights come back so the bytes can be read and the next case can remove the folder.
        QFile::setPermissions(folder, all);
        QFile::setPermissions(location, readWrite);
        EXPECT_EQ(readIfAny(location), bytes);
    }
    // Leaves the folder removable for QTemporaryDir.
    QFile::setPermissions(folder, all);
}

} // namespace
