// The register on real SQLite files: made by the first save only, read back as saved, every
// save whole or not at all, a newer register or a file of another kind left untouched.

#include "register/inspection_register.h"
#include "register/plan_csv.h"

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
    explicit Direct(const QString& path) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
    }
    ~Direct() {
        QSqlDatabase::database(kName, false).close();
        QSqlDatabase::removeDatabase(kName);
    }

    void exec(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(kName, false));
        EXPECT_TRUE(query.exec(sql))
            << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    // Every row of every table, as text.
    QString dump() {
        QSqlDatabase db = QSqlDatabase::database(kName, false);
        QString text;
        for (const QString& table : db.tables()) {
            text += u'[' + table + u']' + u'\n';
            QSqlQuery query(db);
            EXPECT_TRUE(
                query.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1, 2").arg(table)));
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

private:
    static inline const QString kName = QStringLiteral("test-direct");
};

// The six-point inspection with its sixth record left without a point, and a capture after it.
Inspection withCapture(const QString& site = QStringLiteral("Plant North")) {
    Inspection inspection = sixPointInspection(site);
    inspection.results =
        resultsFromRecords(sixRecordSlots(), inspection.points.mid(0, 5), inspection.defaultLimit);
    InspectionResult capture;
    capture.pointId = QStringLiteral("PAT-003");
    capture.source = ResultSource::Capture;
    capture.capturedAt = QDateTime(QDate(2026, 12, 13), QTime(10, 42, 13, 250), QTimeZone(3600));
    capture.reading = Reading::fromMeter(123, 0x62, {capture.capturedAt, 0});
    capture.limit = QStringLiteral("1mA");
    capture.note = QStringLiteral("heater at 1.2 kW");
    inspection.results.append(capture);
    return inspection;
}

Inspection manyResults(int count) {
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
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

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
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("data"))));

    InspectionRegister reg(path());
    const Result<qint64> saved = reg.save(withCapture());
    ASSERT_TRUE(saved.ok()) << saved.error().toStdString();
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
    EXPECT_EQ(countsDetailText(countResults(*read)),
              "7 tested, 3 passed, 4 failed, 0 without verdict; 1 without a point");
}

TEST_F(Register, SitesPointsAndInspectionsAccumulateAndTheLatestIsFound) {
    InspectionRegister reg(path());
    ASSERT_TRUE(reg.save(withCapture()).ok());
    Inspection second = withCapture();
    second.date = QDate(2027, 12, 1);
    second.site.address = QStringLiteral("2 Mill Lane");
    second.points[0].description = QStringLiteral("Sockets kitchen, rewired");
    second.points.append({QStringLiteral("DB2-C1"), QStringLiteral("New board"), {}, {}, 6});
    ASSERT_TRUE(reg.save(second).ok());
    Inspection south = withCapture(QStringLiteral("Plant South"));
    south.date = QDate(2027, 1, 5);
    ASSERT_TRUE(reg.save(south).ok());

    const QList<Site> sites = *reg.sites();
    ASSERT_EQ(sites.size(), 2);
    EXPECT_EQ(sites[0].name, "Plant North");
    EXPECT_EQ(sites[0].address, "2 Mill Lane");
    const QList<TestPoint> points = *reg.points(QStringLiteral("Plant North"));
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
    EXPECT_EQ(list[0], (InspectionSummary{2, "Plant North", QDate(2027, 12, 1), "J. Smith", 7, 4}));
    EXPECT_EQ(list[1].id, 3);
    EXPECT_EQ(list[2].id, 1);

    struct Case {
        const char* which;
        qint64 id;
        const char* error;
    };
    const QString where = QDir::toNativeSeparators(path());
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
        EXPECT_EQ(found.valueOr(0), c.id);
        QString error = QString::fromUtf8(c.error);
        if (error.contains(QLatin1String("%1")))
            error = error.arg(where);
        EXPECT_EQ(found.error(), error);
    }
}

TEST_F(Register, IdsNamesAndNotesAreStoredAsTyped) {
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
        Direct direct(path());
        // The fourth result of the next save fails, after its site, points, inspection and
        // first three results were written.
        direct.exec(QStringLiteral("CREATE TRIGGER fail_fourth AFTER INSERT ON results "
                                   "WHEN NEW.position = 3 AND NEW.inspection_id = 2 "
                                   "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
        before = direct.dump();
    }
    const Result<qint64> saved = reg.save(next);
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().contains("injected")) << saved.error().toStdString();
    EXPECT_TRUE(saved.error().endsWith("The register is as it was before."));
    {
        Direct direct(path());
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
    ASSERT_EQ(disk.mount(2 * 1024 * 1024), "");
    const QString location = disk.filePath(QStringLiteral("register.sqlite"));
    InspectionRegister reg(location);
    ASSERT_TRUE(reg.save(withCapture()).ok());
    QString before;
    {
        Direct direct(location);
        before = direct.dump();
    }
    ASSERT_EQ(disk.leaveFree(0), "");
    const Result<qint64> saved = reg.save(manyResults(200));
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().contains("the disk is full")) << saved.error().toStdString();
    QFile::remove(disk.filePath(QString::fromLatin1(SmallDisk::kFillerName)));
    {
        Direct direct(location);
        EXPECT_EQ(direct.dump(), before);
    }
    EXPECT_TRUE(reg.save(manyResults(200)).ok());
}

TEST_F(Register, AFirstSaveThatFailsLeavesNoRegister) {
    if (!SmallDisk::runningAsRoot())
        GTEST_SKIP() << "mounting a small disk needs root";
    SmallDisk disk;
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
        direct.exec(
            QStringLiteral("PRAGMA user_version = %1").arg(InspectionRegister::kSchemaVersion + 1));
    }
    const QByteArray bytes = readIfAny(path());
    const QStringList entries = QDir(dir.filePath("data")).entryList(QDir::Files | QDir::Hidden);
    InspectionRegister reg(path());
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
    EXPECT_EQ(QDir(dir.filePath("data")).entryList(QDir::Files | QDir::Hidden), entries);
}

TEST_F(Register, AFileThatIsNoRegisterIsAClearMessageAndLeftUntouched) {
    const QString where = QDir::toNativeSeparators(path());
    struct Case {
        const char* name;
        std::function<void()> make;
        QString message;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(dir.filePath(QStringLiteral("data")));
        QFile::remove(path());
        c.make();
        const QByteArray bytes = readIfAny(path());
        InspectionRegister reg(path());
        EXPECT_EQ(reg.check().error(), c.message);
        EXPECT_EQ(reg.save(withCapture()).error(), c.message);
        EXPECT_EQ(readIfAny(path()), bytes);
    }
}

TEST_F(Register, AFolderThatCannotBeMadeIsAClearMessage) {
    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    InspectionRegister reg(dir.filePath(QStringLiteral("plain/sub/register.sqlite")));
    EXPECT_EQ(reg.save(withCapture()).error(),
              QStringLiteral("The folder %1 for the register cannot be made.")
                  .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("plain/sub")))));
}

} // namespace
