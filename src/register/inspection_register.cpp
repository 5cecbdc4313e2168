#include "register/inspection_register.h"

#include "io/csv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <QHash>

#include <algorithm>
#include <array>

namespace {

// What must differ between the database engines; everything else is the same SQL.
struct SqlDialect {
    QLatin1StringView driver;
    QLatin1StringView connectOptions;
    // The type of a key the database numbers itself.
    QLatin1StringView autoKey;
    QLatin1StringView readVersion;
    // Sets the version, with %1 for it: a number of this program, never outside input.
    QLatin1StringView writeVersion;
    // Set once the version is known to be one this program reads.
    std::array<QLatin1StringView, 2> settings;
    // Begins a transaction that writes, holding the write lock from its start.
    QLatin1StringView beginWrite;
    // Copies the whole database into the file named by the bound value.
    QLatin1StringView backup;
    // How many tables the database holds.
    QLatin1StringView tableCount;
};

// SQLite: the version in PRAGMA user_version; foreign keys are off until asked for; WAL lets
// readers go on during a save; a second Galvora waits up to five seconds for the lock
// (QSQLITE_BUSY_TIMEOUT, which writes nothing).
constexpr SqlDialect kSqlite = {
    QLatin1StringView("QSQLITE"),
    QLatin1StringView("QSQLITE_BUSY_TIMEOUT=5000"),
    QLatin1StringView("INTEGER PRIMARY KEY"),
    QLatin1StringView("PRAGMA user_version"),
    QLatin1StringView("PRAGMA user_version = %1"),
    {QLatin1StringView("PRAGMA foreign_keys = ON"), QLatin1StringView("PRAGMA journal_mode = WAL")},
    QLatin1StringView("BEGIN IMMEDIATE"),
    QLatin1StringView("VACUUM INTO ?"),
    QLatin1StringView("SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
};

const SqlDialect& kDialect = kSqlite;

// The schema, one step per version; %1 is the dialect's automatic key.
struct SchemaStep {
    int version;
    std::array<const char*, 10> statements; // null after the last
};
constexpr std::array<SchemaStep, 1> kSchemaSteps = {{
    {1,
     {"CREATE TABLE sites ("
      " id %1,"
      " name TEXT NOT NULL UNIQUE,"
      " address TEXT NOT NULL,"
      " client TEXT NOT NULL)",
      "CREATE TABLE points ("
      " id %1,"
      " site_id BIGINT NOT NULL REFERENCES sites (id),"
      " point TEXT NOT NULL,"
      " description TEXT NOT NULL,"
      " location TEXT NOT NULL,"
      " limit_text TEXT NOT NULL,"
      " retest_months INTEGER NOT NULL,"
      " UNIQUE (site_id, point))",
      // An inspection keeps the site and its points as they were when it was saved, so
      // that its report never changes under its signature.
      "CREATE TABLE inspections ("
      " id %1,"
      " site_id BIGINT NOT NULL REFERENCES sites (id),"
      " inspected_on TEXT NOT NULL,"
      " site_address TEXT NOT NULL,"
      " site_client TEXT NOT NULL,"
      " inspector TEXT NOT NULL,"
      " instrument TEXT NOT NULL,"
      " calibration_due TEXT,"
      " note TEXT NOT NULL,"
      " default_limit TEXT NOT NULL,"
      " saved_at TEXT NOT NULL)",
      "CREATE TABLE inspection_points ("
      " inspection_id BIGINT NOT NULL REFERENCES inspections (id),"
      " position INTEGER NOT NULL,"
      " point_id BIGINT NOT NULL REFERENCES points (id),"
      " description TEXT NOT NULL,"
      " location TEXT NOT NULL,"
      " limit_text TEXT NOT NULL,"
      " retest_months INTEGER NOT NULL,"
      " plan_position INTEGER,"
      " PRIMARY KEY (inspection_id, position))",
      "CREATE TABLE results ("
      " id %1,"
      " inspection_id BIGINT NOT NULL REFERENCES inspections (id),"
      " position INTEGER NOT NULL,"
      " point_id BIGINT REFERENCES points (id),"
      " source TEXT NOT NULL,"
      " record_number INTEGER,"
      " captured_at TEXT,"
      " digits INTEGER NOT NULL,"
      " decimals INTEGER NOT NULL,"
      " negative INTEGER NOT NULL,"
      " unit TEXT NOT NULL,"
      " mode TEXT NOT NULL,"
      " reading TEXT NOT NULL,"
      " amperes TEXT NOT NULL,"
      " limit_text TEXT NOT NULL,"
      " limit_a TEXT NOT NULL,"
      " verdict TEXT NOT NULL,"
      " note TEXT NOT NULL,"
      " UNIQUE (inspection_id, position))",
      "CREATE INDEX results_point ON results (point_id)",
      "CREATE INDEX inspections_site ON inspections (site_id, inspected_on)", nullptr}},
}};

// How a reading's unit and source are stored.
struct UnitCode {
    ReadingUnit unit;
    QLatin1StringView code;
};
constexpr std::array<UnitCode, 4> kUnitCodes = {{
    {ReadingUnit::None, QLatin1StringView("")},
    {ReadingUnit::Amperes, QLatin1StringView("A")},
    {ReadingUnit::Milliamperes, QLatin1StringView("mA")},
    {ReadingUnit::Unnamed, QLatin1StringView("unnamed")},
}};

QString unitCode(ReadingUnit unit) {
    for (const UnitCode& entry : kUnitCodes) {
        if (entry.unit == unit)
            return entry.code.toString();
    }
    return {};
}

ReadingUnit unitOfCode(const QString& code) {
    for (const UnitCode& entry : kUnitCodes) {
        if (entry.code == code)
            return entry.unit;
    }
    return ReadingUnit::None;
}

const QString kRecordSource = QStringLiteral("record");
const QString kCaptureSource = QStringLiteral("capture");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// The SQLite result codes that deserve words of their own.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoError = 10;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteNotADatabase = 26;

// What went wrong, for the user.
QString reason(const QSqlError& error) {
    const int code = error.nativeErrorCode().toInt() & 0xff;
    switch (code) {
    case kSqliteBusy:
    case kSqliteLocked:
        return QStringLiteral("it is in use by another program, and stayed locked for more than "
                              "5 seconds");
    case kSqliteReadOnly:
        return QStringLiteral("it cannot be written");
    case kSqliteIoError:
        return QStringLiteral("the disk could not be read or written (it may be full)");
    case kSqliteFull:
        return QStringLiteral("the disk is full");
    case kSqliteCantOpen:
        return QStringLiteral("it cannot be opened");
    case kSqliteNotADatabase:
        return QStringLiteral("it is not a Galvora register (not an SQLite database)");
    default:
        break;
    }
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("the database gave no reason") : text;
}

// A query run with its bound values; false when it fails.
bool run(QSqlQuery& query, const QString& sql, const QVariantList& values = {}) {
    if (!query.prepare(sql))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

QVariant nullableDate(const QDate& date) {
    return date.isValid() ? QVariant(date.toString(kDateFormat))
                          : QVariant(QMetaType(QMetaType::QString));
}

// Text for a column that holds no NULL: Qt binds a null QString as NULL.
QVariant text(const QString& value) {
    return value.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(value);
}

QDate dateOf(const QVariant& value) {
    return value.isNull() ? QDate() : QDate::fromString(value.toString(), kDateFormat);
}

} // namespace

InspectionRegister::InspectionRegister(QString location)
    : location_(std::move(location)),
      connectionName_(QStringLiteral("galvora-register-%1").arg(quintptr(this), 0, 16)) {}

InspectionRegister::~InspectionRegister() { close(); }

QString InspectionRegister::defaultLocation() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("register.sqlite"));
}

bool InspectionRegister::exists() const { return QFileInfo::exists(location_); }

void InspectionRegister::close() {
    if (!QSqlDatabase::contains(connectionName_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
    connected_ = false;
    version_ = 0;
}

QString InspectionRegister::openConnection() {
    // The connection is closed only once every handle on it here has gone.
    const QString error = connectAndCheck();
    if (!error.isEmpty())
        close();
    return error;
}

QString InspectionRegister::connectAndCheck() {
    const QString where = QDir::toNativeSeparators(location_);
    if (!QSqlDatabase::isDriverAvailable(kDialect.driver.toString()))
        return QStringLiteral("The register at %1 cannot be opened: Qt SQL has no SQLite driver "
                              "(on Debian and Ubuntu it is the package libqt6sql6-sqlite).")
            .arg(where);
    if (QFileInfo(location_).isDir())
        return QStringLiteral("The register %1 is a folder.").arg(where);
    QSqlDatabase db = QSqlDatabase::addDatabase(kDialect.driver.toString(), connectionName_);
    db.setDatabaseName(location_);
    db.setConnectOptions(kDialect.connectOptions.toString());
    if (!db.open()) {
        const QString why = reason(db.lastError());
        return QStringLiteral("The register %1 cannot be opened: %2.").arg(where, why);
    }
    connected_ = true;

    // The version comes first: a register of a newer Galvora is left exactly as it is.
    QSqlQuery query(db);
    if (!run(query, kDialect.readVersion.toString()) || !query.next()) {
        const QString why = reason(query.lastError());
        return QStringLiteral("The register %1 cannot be read: %2.").arg(where, why);
    }
    version_ = query.value(0).toInt();
    if (version_ > kSchemaVersion) {
        return QStringLiteral("The register %1 was written by a newer Galvora (schema version %2; "
                              "this one knows up to %3). It was left as it is.")
            .arg(where)
            .arg(version_)
            .arg(kSchemaVersion);
    }
    if (version_ == 0) {
        // A database with tables but no version belongs to another program.
        if (!run(query, kDialect.tableCount.toString()) || !query.next() ||
            query.value(0).toInt() != 0) {
            return QStringLiteral("%1 is not a Galvora register: it is a database of another "
                                  "kind. It was left as it is.")
                .arg(where);
        }
    }
    for (const QLatin1StringView setting : kDialect.settings) {
        if (!run(query, setting.toString())) {
            const QString why = reason(query.lastError());
            return QStringLiteral("The register %1 cannot be opened: %2.").arg(where, why);
        }
    }
    if (version_ > 0 && version_ < kSchemaVersion)
        return migrate(version_);
    return {};
}

QString InspectionRegister::open(Access access) {
    if (!connected_) {
        if (access == Access::Read && !exists())
            return {};
        if (!exists()) {
            const QString folder = QFileInfo(location_).absolutePath();
            if (!QDir().mkpath(folder))
                return QStringLiteral("The folder %1 for the register cannot be made.")
                    .arg(QDir::toNativeSeparators(folder));
        }
        if (const QString error = openConnection(); !error.isEmpty())
            return error;
    }
    if (access == Access::Write && version_ == 0)
        return createSchema();
    return {};
}

QString InspectionRegister::check() { return open(Access::Read); }

QString InspectionRegister::createSchema() { return migrate(0); }

// Brings the schema from version `from` to this program's, in one transaction, after a copy
// of an existing register beside it (register.sqlite.v1.bak). Another Galvora may be doing
// the same: the version is read again once the write lock is held, so the steps run once.
QString InspectionRegister::migrate(int from) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery query(db);
    const QString where = QDir::toNativeSeparators(location_);
    if (from > 0) {
        QString backup = QStringLiteral("%1.v%2.bak").arg(location_).arg(from);
        for (int n = 2; QFileInfo::exists(backup); ++n)
            backup = QStringLiteral("%1.v%2.%3.bak").arg(location_).arg(from).arg(n);
        if (!run(query, kDialect.backup.toString(), {backup}))
            return QStringLiteral("The register %1 could not be copied to %2 before it is brought "
                                  "up to date: %3.")
                .arg(where, QDir::toNativeSeparators(backup), reason(query.lastError()));
    }
    const auto failed = [&](const QSqlQuery& at) {
        const QString why = reason(at.lastError());
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        return QStringLiteral("The register %1 could not be %2: %3.")
            .arg(where, from == 0 ? QStringLiteral("made") : QStringLiteral("brought up to date"),
                 why);
    };
    if (!run(query, kDialect.beginWrite.toString()))
        return failed(query);
    if (!run(query, kDialect.readVersion.toString()) || !query.next())
        return failed(query);
    const int current = query.value(0).toInt();
    query.finish();
    if (current > kSchemaVersion) {
        failed(query);
        return QStringLiteral("The register %1 was written by a newer Galvora meanwhile. It was "
                              "left as it is.")
            .arg(where);
    }
    for (const SchemaStep& step : kSchemaSteps) {
        if (step.version <= current)
            continue;
        for (const char* statement : step.statements) {
            if (statement == nullptr)
                break;
            QString sql = QString::fromLatin1(statement);
            if (sql.contains(QLatin1String("%1")))
                sql = sql.arg(kDialect.autoKey);
            if (!run(query, sql))
                return failed(query);
        }
    }
    if (!run(query, kDialect.writeVersion.toString().arg(kSchemaVersion)))
        return failed(query);
    if (!run(query, QStringLiteral("COMMIT")))
        return failed(query);
    version_ = kSchemaVersion;
    return {};
}

// The rows a query gives, each made into a T by `row`; none before the register's first save.
template <typename T>
RegisterResult<QList<T>>
InspectionRegister::readRows(const QString& what, const QString& sql, const QVariantList& values,
                             const std::function<T(const QSqlQuery&)>& row) {
    using Result = RegisterResult<QList<T>>;
    if (const QString error = open(Access::Read); !error.isEmpty())
        return Result::failure(error);
    QList<T> rows;
    if (version_ == 0)
        return Result::success(rows);
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    if (!run(query, sql, values))
        return Result::failure(
            QStringLiteral("The %1 could not be read: %2.").arg(what, reason(query.lastError())));
    while (query.next())
        rows.append(row(query));
    return Result::success(rows);
}

RegisterResult<QList<Site>> InspectionRegister::sites() {
    return readRows<Site>(
        QStringLiteral("sites"),
        QStringLiteral("SELECT name, address, client FROM sites ORDER BY name"), {},
        [](const QSqlQuery& q) {
            return Site{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
        });
}

RegisterResult<std::optional<Site>> InspectionRegister::site(const QString& name) {
    using Result = RegisterResult<std::optional<Site>>;
    const RegisterResult<QList<Site>> all = sites();
    if (!all.ok())
        return Result::failure(all.error);
    for (const Site& site : *all.value) {
        if (site.name == name)
            return Result::success(site);
    }
    return Result::success(std::nullopt);
}

RegisterResult<QList<TestPoint>> InspectionRegister::points(const QString& siteName) {
    return readRows<TestPoint>(
        QStringLiteral("points"),
        QStringLiteral("SELECT p.point, p.description, p.location, p.limit_text, "
                       "p.retest_months FROM points p JOIN sites s ON s.id = p.site_id "
                       "WHERE s.name = ? ORDER BY p.point"),
        {siteName}, [](const QSqlQuery& q) {
            return TestPoint{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                             q.value(3).toString(), q.value(4).toInt()};
        });
}

RegisterResult<QList<InspectionSummary>> InspectionRegister::inspections() {
    return readRows<InspectionSummary>(
        QStringLiteral("inspections"),
        QStringLiteral("SELECT i.id, s.name, i.inspected_on, i.inspector, "
                       "(SELECT count(*) FROM results r WHERE r.inspection_id = i.id), "
                       "(SELECT count(*) FROM results r WHERE r.inspection_id = i.id "
                       "AND r.verdict = 'fail') "
                       "FROM inspections i JOIN sites s ON s.id = i.site_id "
                       "ORDER BY i.inspected_on DESC, i.id DESC"),
        {}, [](const QSqlQuery& q) {
            return InspectionSummary{q.value(0).toLongLong(), q.value(1).toString(),
                                     dateOf(q.value(2)),      q.value(3).toString(),
                                     q.value(4).toInt(),      q.value(5).toInt()};
        });
}

RegisterResult<qint64> InspectionRegister::findInspection(const QString& which) {
    using Result = RegisterResult<qint64>;
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,18}$"));
    const QString where = QDir::toNativeSeparators(location_);
    const bool latest = which == QLatin1String("latest");
    const bool latestOfSite = which.startsWith(QLatin1String("latest:"));
    if (!latest && !latestOfSite && !number.match(which).hasMatch())
        return Result::failure(QStringLiteral("%1 names no inspection: give its number, latest, "
                                              "or latest:SITE")
                                   .arg(which));
    if (!exists())
        return Result::failure(QStringLiteral("no register at %1").arg(where));
    if (const QString error = open(Access::Read); !error.isEmpty())
        return Result::failure(error);
    if (version_ == 0)
        return Result::failure(QStringLiteral("no inspection in the register %1").arg(where));
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    bool ran = false;
    if (latestOfSite) {
        ran = run(query,
                  QStringLiteral("SELECT i.id FROM inspections i JOIN sites s ON s.id = i.site_id "
                                 "WHERE s.name = ? ORDER BY i.inspected_on DESC, i.id DESC "
                                 "LIMIT 1"),
                  {which.mid(int(qstrlen("latest:")))});
    } else if (latest) {
        ran = run(query, QStringLiteral("SELECT id FROM inspections "
                                        "ORDER BY inspected_on DESC, id DESC LIMIT 1"));
    } else {
        ran = run(query, QStringLiteral("SELECT id FROM inspections WHERE id = ?"),
                  {which.toLongLong()});
    }
    if (!ran)
        return Result::failure(QStringLiteral("The register %1 cannot be read: %2.")
                                   .arg(where, reason(query.lastError())));
    if (!query.next()) {
        if (latestOfSite)
            return Result::failure(QStringLiteral("no inspection of the site %1 in the register %2")
                                       .arg(which.mid(int(qstrlen("latest:"))), where));
        if (latest)
            return Result::failure(QStringLiteral("no inspection in the register %1").arg(where));
        return Result::failure(
            QStringLiteral("no inspection %1 in the register %2").arg(which, where));
    }
    return Result::success(query.value(0).toLongLong());
}

RegisterResult<Inspection> InspectionRegister::inspection(qint64 id) {
    using Result = RegisterResult<Inspection>;
    const QString where = QDir::toNativeSeparators(location_);
    if (!exists())
        return Result::failure(QStringLiteral("no register at %1").arg(where));
    if (const QString error = open(Access::Read); !error.isEmpty())
        return Result::failure(error);
    Inspection inspection;
    if (version_ == 0)
        return Result::failure(
            QStringLiteral("no inspection %1 in the register %2").arg(id).arg(where));
    if (const QString error = readInspection(id, inspection); !error.isEmpty())
        return Result::failure(error);
    return Result::success(inspection);
}

QString InspectionRegister::readInspection(qint64 id, Inspection& inspection) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    const QString where = QDir::toNativeSeparators(location_);
    const auto failed = [&](const QSqlQuery& query) {
        return QStringLiteral("The inspection %1 could not be read from %2: %3.")
            .arg(id)
            .arg(where, reason(query.lastError()));
    };
    // One read transaction, so that a save by another Galvora is seen whole or not at all.
    QSqlQuery query(db);
    if (!db.transaction())
        return failed(query);
    const auto end = [&](const QString& error) {
        db.rollback();
        return error;
    };

    if (!run(query,
             QStringLiteral("SELECT s.name, i.site_address, i.site_client, i.inspected_on, "
                            "i.inspector, i.instrument, i.calibration_due, i.note, "
                            "i.default_limit FROM inspections i JOIN sites s ON s.id = i.site_id "
                            "WHERE i.id = ?"),
             {id}))
        return end(failed(query));
    if (!query.next())
        return end(QStringLiteral("no inspection %1 in the register %2").arg(id).arg(where));
    inspection.id = id;
    inspection.site = {query.value(0).toString(), query.value(1).toString(),
                       query.value(2).toString()};
    inspection.date = dateOf(query.value(3));
    inspection.inspector = query.value(4).toString();
    inspection.instrument = query.value(5).toString();
    inspection.calibrationDue = dateOf(query.value(6));
    inspection.note = query.value(7).toString();
    inspection.defaultLimit = query.value(8).toString();

    if (!run(query,
             QStringLiteral("SELECT p.point, ip.description, ip.location, ip.limit_text, "
                            "ip.retest_months, ip.plan_position FROM inspection_points ip "
                            "JOIN points p ON p.id = ip.point_id WHERE ip.inspection_id = ? "
                            "ORDER BY ip.position"),
             {id}))
        return end(failed(query));
    QList<std::pair<int, QString>> plan;
    while (query.next()) {
        inspection.points.append({query.value(0).toString(), query.value(1).toString(),
                                  query.value(2).toString(), query.value(3).toString(),
                                  query.value(4).toInt()});
        if (!query.value(5).isNull())
            plan.append({query.value(5).toInt(), query.value(0).toString()});
    }
    std::sort(plan.begin(), plan.end());
    for (const auto& entry : plan)
        inspection.plan.append(entry.second);

    if (!run(query,
             QStringLiteral("SELECT p.point, r.source, r.record_number, r.captured_at, r.digits, "
                            "r.decimals, r.negative, r.unit, r.mode, r.limit_text, r.note "
                            "FROM results r LEFT JOIN points p ON p.id = r.point_id "
                            "WHERE r.inspection_id = ? ORDER BY r.position"),
             {id}))
        return end(failed(query));
    while (query.next()) {
        InspectionResult result;
        result.pointId = query.value(0).toString();
        result.source = query.value(1).toString() == kCaptureSource ? ResultSource::Capture
                                                                    : ResultSource::Record;
        result.recordNumber = query.value(2).toInt();
        if (!query.value(3).isNull())
            result.capturedAt = QDateTime::fromString(query.value(3).toString(), Qt::ISODateWithMs);
        result.reading = Reading(query.value(4).toInt(), query.value(5).toInt(),
                                 query.value(6).toInt() != 0, unitOfCode(query.value(7).toString()),
                                 query.value(8).toString() == QLatin1String("DC") ? ReadingMode::DC
                                                                                  : ReadingMode::AC,
                                 {result.capturedAt, 0});
        result.limit = query.value(9).toString();
        result.note = query.value(10).toString();
        inspection.results.append(result);
    }
    query.finish();
    db.commit();
    return {};
}

RegisterResult<qint64> InspectionRegister::save(const Inspection& inspection) {
    using Result = RegisterResult<qint64>;
    if (const QString problem = inspectionProblem(inspection); !problem.isEmpty())
        return Result::failure(problem);
    const bool madeBySave = !exists();
    if (const QString error = open(Access::Write); !error.isEmpty()) {
        if (madeBySave && holdsNoInspection())
            removeFilesMadeBySave();
        return Result::failure(error);
    }
    qint64 id = 0;
    if (const QString error = saveInTransaction(inspection, id); !error.isEmpty()) {
        // Another Galvora may have saved into the register since this one made it.
        if (madeBySave && holdsNoInspection())
            removeFilesMadeBySave();
        return Result::failure(error);
    }
    return Result::success(id);
}

// Whether the register holds nothing saved: no table at all, or no inspection.
bool InspectionRegister::holdsNoInspection() {
    if (!connected_)
        return true;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    if (!run(query, kDialect.tableCount.toString()) || !query.next())
        return false;
    if (query.value(0).toInt() == 0)
        return true;
    return run(query, QStringLiteral("SELECT count(*) FROM inspections")) && query.next() &&
           query.value(0).toLongLong() == 0;
}

// A first save that failed leaves no register behind: the files it made go again.
void InspectionRegister::removeFilesMadeBySave() {
    close();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(location_ + QLatin1String(suffix));
}

QString InspectionRegister::saveInTransaction(const Inspection& inspection, qint64& id) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery query(db);
    const QString where = QDir::toNativeSeparators(location_);
    const auto failed = [&](const QSqlQuery& at) {
        const QString why = reason(at.lastError());
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        return QStringLiteral("The inspection could not be saved in the register %1: %2. The "
                              "register is as it was before.")
            .arg(where, why);
    };
    // The id of the row just written, from RETURNING.
    const auto returnedId = [&](qint64& into) {
        if (!query.next())
            return false;
        into = query.value(0).toLongLong();
        query.finish();
        return true;
    };

    if (!run(query, kDialect.beginWrite.toString()))
        return failed(query);

    qint64 siteId = 0;
    if (!run(query,
             QStringLiteral("INSERT INTO sites (name, address, client) VALUES (?, ?, ?) "
                            "ON CONFLICT (name) DO UPDATE SET address = excluded.address, "
                            "client = excluded.client RETURNING id"),
             {text(inspection.site.name), text(inspection.site.address),
              text(inspection.site.client)}) ||
        !returnedId(siteId))
        return failed(query);

    QHash<QString, qint64> pointRows;
    for (const TestPoint& point : inspection.points) {
        qint64 row = 0;
        if (!run(query,
                 QStringLiteral("INSERT INTO points (site_id, point, description, location, "
                                "limit_text, retest_months) VALUES (?, ?, ?, ?, ?, ?) "
                                "ON CONFLICT (site_id, point) DO UPDATE SET "
                                "description = excluded.description, "
                                "location = excluded.location, limit_text = excluded.limit_text, "
                                "retest_months = excluded.retest_months RETURNING id"),
                 {siteId, text(point.id), text(point.description), text(point.location),
                  text(point.limit), point.retestMonths}) ||
            !returnedId(row))
            return failed(query);
        pointRows.insert(point.id, row);
    }

    if (!run(query,
             QStringLiteral("INSERT INTO inspections (site_id, inspected_on, site_address, "
                            "site_client, inspector, instrument, calibration_due, note, "
                            "default_limit, saved_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                            "RETURNING id"),
             {siteId, inspection.date.toString(kDateFormat), text(inspection.site.address),
              text(inspection.site.client), text(inspection.inspector), text(inspection.instrument),
              nullableDate(inspection.calibrationDue), text(inspection.note),
              text(inspection.defaultLimit), isoTime(QDateTime::currentDateTime())}) ||
        !returnedId(id))
        return failed(query);

    for (qsizetype p = 0; p < inspection.points.size(); ++p) {
        const TestPoint& point = inspection.points[p];
        const qsizetype planPosition = inspection.plan.indexOf(point.id);
        if (!run(query,
                 QStringLiteral("INSERT INTO inspection_points (inspection_id, position, "
                                "point_id, description, location, limit_text, retest_months, "
                                "plan_position) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                 {id, int(p), pointRows.value(point.id), text(point.description),
                  text(point.location), text(point.limit), point.retestMonths,
                  planPosition < 0 ? QVariant(QMetaType(QMetaType::Int))
                                   : QVariant(int(planPosition))}))
            return failed(query);
    }

    for (qsizetype r = 0; r < inspection.results.size(); ++r) {
        const InspectionResult& result = inspection.results[r];
        const ReadingTexts texts = result.reading.texts();
        const std::optional<ReadingLimit> limit = resultLimit(result);
        const bool record = result.source == ResultSource::Record;
        if (!run(query,
                 QStringLiteral("INSERT INTO results (inspection_id, position, point_id, source, "
                                "record_number, captured_at, digits, decimals, negative, unit, "
                                "mode, reading, amperes, limit_text, limit_a, verdict, note) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {id, int(r),
                  result.pointId.isEmpty() ? QVariant(QMetaType(QMetaType::LongLong))
                                           : QVariant(pointRows.value(result.pointId)),
                  record ? kRecordSource : kCaptureSource,
                  record ? QVariant(result.recordNumber) : QVariant(QMetaType(QMetaType::Int)),
                  record ? QVariant(QMetaType(QMetaType::QString))
                         : QVariant(isoTime(result.capturedAt)),
                  result.reading.digits(), result.reading.decimals(),
                  result.reading.isNegative() ? 1 : 0, text(unitCode(result.reading.unit())),
                  result.reading.modeText(), text(texts.reading), text(texts.amperes),
                  text(result.limit), text(limit ? limitAmperesText(*limit) : QString()),
                  text(verdictText(resultVerdict(result))), text(result.note)}))
            return failed(query);
    }

    if (!run(query, QStringLiteral("COMMIT")))
        return failed(query);
    return {};
}
