#include "register/inspection_register.h"

#include "io/csv.h"
#include "register/batch_insert.h"
#include "register/inspection_choice.h"
#include "register/register_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

#include <QHash>

#include <algorithm>
#include <array>

namespace {

// What went wrong, for the user, in the words of one engine.
using ErrorReason = QString (*)(const QSqlError& error);
QString sqliteReason(const QSqlError& error);
QString postgresReason(const QSqlError& error);

// What must differ between the database engines; everything else is the same SQL.
struct SqlDialect {
    QLatin1StringView driver;
    QLatin1StringView driverName;    // for a message when Qt SQL lacks the driver
    QLatin1StringView driverPackage; // the Debian package of the driver
    // Set before opening; PostgreSQL's are completed by the URL's settings.
    QLatin1StringView connectOptions;
    // Run first on every connection, before anything is read: PostgreSQL's time limits, with
    // %1 for a statement's milliseconds and %2 for a wait for a lock or in a transaction;
    // SQLite's memory for reading.
    QLatin1StringView session;
    // The type of a key the database numbers itself.
    QLatin1StringView autoKey;
    // Gives 1 when the database keeps a version, and 0 (or no row) when it does not.
    QLatin1StringView hasVersion;
    QLatin1StringView readVersion;
    // Made in the migrating transaction, before the version is written; empty: none needed.
    QLatin1StringView makeVersion;
    // Sets the version, with %1 for it: a number of this program, never outside input.
    QLatin1StringView writeVersion;
    // Set once the version is known to be one this program reads; empty ones are skipped.
    std::array<QLatin1StringView, 2> settings;
    // Set after those on a connection that writes: SQLite's journal mode, which itself writes.
    QLatin1StringView writeSetting;
    // A connection that only reads is opened with this connect option, and then given this
    // setting, so that it cannot write; either may be empty.
    QLatin1StringView readOnlyOption;
    QLatin1StringView readOnlySetting;
    // Begins a transaction that writes.
    QLatin1StringView beginWrite;
    // Taken in the migrating transaction, so that two programs migrating at once migrate
    // once; empty where beginWrite already holds the database's write lock.
    QLatin1StringView migrationLock;
    // Copies the whole database into the file named by the bound value; empty where the
    // server's own backups (pg_dump) serve.
    QLatin1StringView backup;
    // How many tables the database holds.
    QLatin1StringView tableCount;
    // Rows a save writes with one INSERT.
    int rowsPerInsert;
    ErrorReason reason;
};

// SQLite: the version in PRAGMA user_version; foreign keys are off until asked for; WAL lets
// readers go on during a save; a second Galvora waits up to five seconds for the lock
// (QSQLITE_BUSY_TIMEOUT, which writes nothing). BEGIN IMMEDIATE holds the write lock from
// the start of a transaction. A reading connection is opened read-only, and leaves the
// journal mode as it is. A connection keeps 16 MiB of the register's pages rather than 2: the
// due list reads every result, and its sort spills less to a temporary file. A save's INSERTs
// are short: Qt SQL names every placeholder for SQLite and looks each name up, so that a
// statement costs the square of its values, while a round trip costs nothing.
constexpr SqlDialect kSqlite = {
    QLatin1StringView("QSQLITE"),
    QLatin1StringView("SQLite"),
    QLatin1StringView("libqt6sql6-sqlite"),
    QLatin1StringView("QSQLITE_BUSY_TIMEOUT=5000"),
    QLatin1StringView("PRAGMA cache_size = -16384"),
    QLatin1StringView("INTEGER PRIMARY KEY"),
    QLatin1StringView("SELECT 1"),
    QLatin1StringView("PRAGMA user_version"),
    QLatin1StringView(""),
    QLatin1StringView("PRAGMA user_version = %1"),
    {QLatin1StringView("PRAGMA foreign_keys = ON"), QLatin1StringView("")},
    QLatin1StringView("PRAGMA journal_mode = WAL"),
    QLatin1StringView("QSQLITE_OPEN_READONLY"),
    QLatin1StringView(""),
    QLatin1StringView("BEGIN IMMEDIATE"),
    QLatin1StringView(""),
    QLatin1StringView("VACUUM INTO ?"),
    QLatin1StringView("SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
    20,
    sqliteReason,
};

// PostgreSQL: the version in a table of one row; the server's notices (a table that exists
// already) are kept off the user's terminal; opening gives up after five seconds, and a
// save to a server that stopped answering after five seconds more (tcp_user_timeout, and
// keepalives while it waits), so a lost server never holds the program for long. Every
// statement gets the five seconds of SQLite's busy timeout from the server to wait for a
// lock or to sit idle in a transaction, and a second more to run (DatabaseWatch's limits).
// The migrating transaction takes an advisory lock: when the schema is first made there is
// no row yet to lock. A reading connection's transactions are read-only. A save's INSERTs
// are long: each is a round trip to the server.
constexpr SqlDialect kPostgres = {
    QLatin1StringView("QPSQL"),
    QLatin1StringView("PostgreSQL"),
    QLatin1StringView("libqt6sql6-psql"),
    QLatin1StringView("connect_timeout=5;tcp_user_timeout=5000;keepalives=1;keepalives_idle=5;"
                      "keepalives_interval=1;keepalives_count=5;application_name=galvora"),
    QLatin1StringView("SELECT set_config('statement_timeout', '%1', false), "
                      "set_config('lock_timeout', '%2', false), "
                      "set_config('idle_in_transaction_session_timeout', '%2', false)"),
    QLatin1StringView("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"),
    QLatin1StringView("SELECT count(*) FROM pg_catalog.pg_tables "
                      "WHERE schemaname = current_schema() AND tablename = 'galvora_schema'"),
    QLatin1StringView("SELECT version FROM galvora_schema"),
    QLatin1StringView("CREATE TABLE IF NOT EXISTS galvora_schema ("
                      " one INTEGER PRIMARY KEY CHECK (one = 1),"
                      " version INTEGER NOT NULL)"),
    QLatin1StringView("INSERT INTO galvora_schema (one, version) VALUES (1, %1) "
                      "ON CONFLICT (one) DO UPDATE SET version = excluded.version"),
    {QLatin1StringView("SET client_min_messages = error"), QLatin1StringView("")},
    QLatin1StringView(""),
    QLatin1StringView(""),
    QLatin1StringView("SET default_transaction_read_only = on"),
    QLatin1StringView("BEGIN"),
    QLatin1StringView("SELECT pg_advisory_xact_lock(7154219660293437001)"),
    QLatin1StringView(""),
    QLatin1StringView("SELECT count(*) FROM pg_catalog.pg_tables "
                      "WHERE schemaname = current_schema()"),
    250,
    postgresReason,
};

const SqlDialect& dialectOf(const RegisterLocation& location) {
    return location.engine == RegisterLocation::Engine::Postgres ? kPostgres : kSqlite;
}

// The schema, one step per version; %1 is the dialect's automatic key.
struct SchemaStep {
    int version;
    // The step adds or replaces indexes only: every query reads the tables the same before it.
    bool indexesOnly;
    std::array<const char*, 10> statements; // null after the last
};
constexpr std::array<SchemaStep, 2> kSchemaSteps = {{
    {1,
     false,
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
    // A point's results in the order they were saved: its history, and its last result for
    // the due list.
    {2,
     true,
     {"DROP INDEX results_point",
      "CREATE INDEX results_point_order ON results (point_id, inspection_id, position)", nullptr}},
}};

// A command that only reads never migrates: it reads a register of an older schema as it is,
// which holds while every step since the first only changes indexes. A step that changes
// the tables must come with a way to read the tables before it without writing them (a copy
// migrated in memory, say), for a cron job's --due must go on working after an upgrade.
static_assert(std::all_of(kSchemaSteps.begin() + 1, kSchemaSteps.end(),
                          [](const SchemaStep& step) { return step.indexesOnly; }),
              "reading an older register without writing it needs more than reading it as it is");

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

// The text the database gave, its first line.
QString databaseText(const QSqlError& error) {
    const QString text =
        (error.databaseText().isEmpty() ? error.text() : error.databaseText()).trimmed();
    return text.isEmpty() ? QStringLiteral("the database gave no reason")
                          : text.section(u'\n', 0, 0).trimmed();
}

QString sqliteReason(const QSqlError& error) {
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
    return databaseText(error);
}

// The SQLSTATE codes of PostgreSQL that deserve words of their own.
struct StateWords {
    QLatin1StringView state;
    QLatin1StringView words;
};
constexpr std::array<StateWords, 5> kPostgresStates = {{
    {QLatin1StringView("53100"), QLatin1StringView("the server's disk is full")},
    {QLatin1StringView("57P01"), QLatin1StringView("the server ended the connection")},
    {QLatin1StringView("55P03"),
     QLatin1StringView("it is in use by another program, and stayed locked for more than "
                       "5 seconds")},
    {QLatin1StringView("57014"),
     QLatin1StringView("the server did not finish a statement within 6 seconds")},
    {QLatin1StringView("25P03"),
     QLatin1StringView("the server ended the connection, left idle in a transaction for more "
                       "than 5 seconds")},
}};

QString postgresReason(const QSqlError& error) {
    for (const StateWords& entry : kPostgresStates) {
        if (error.nativeErrorCode() == entry.state)
            return entry.words.toString();
    }
    // libpq's own words: a connection refused or timed out, a password refused, a server
    // that went away.
    return databaseText(error);
}

// Whether an SQLite register that a read-only connection could not open is read whole from its
// file alone: it is in WAL mode (the database could not make the shared-memory file it reads
// that through) and has no write ahead log, or an empty one, that its file lacks.
bool immutableServes(const RegisterLocation& location, const QSqlError& error) {
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (location.engine != RegisterLocation::Engine::Sqlite ||
        (code != kSqliteCantOpen && code != kSqliteReadOnly))
        return false;
    QFile file(location.file);
    // Bytes 18 and 19 of the header are 2 in WAL mode.
    constexpr int kWalModeByte = 18;
    const bool walMode = file.open(QIODevice::ReadOnly) &&
                         file.read(kWalModeByte + 1).mid(kWalModeByte) == QByteArray(1, 2);
    return walMode && QFileInfo(location.file + QLatin1String("-wal")).size() == 0;
}

// The register file as an SQLite URI that reads it as a file that never changes.
QString immutableUri(const QString& file) {
    QUrl uri = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    uri.setQuery(QStringLiteral("mode=ro&immutable=1"));
    return uri.toString(QUrl::FullyEncoded);
}

// Binds the values to the query's placeholders, in order.
void bindAll(QSqlQuery& query, const QVariantList& values) {
    for (qsizetype v = 0; v < values.size(); ++v)
        query.bindValue(int(v), values[v]);
}

// A query run with its bound values; false when it fails. A statement without values runs
// unprepared: PostgreSQL cannot prepare BEGIN, COMMIT or ROLLBACK.
bool run(QSqlQuery& query, const QString& sql, const QVariantList& values = {}) {
    if (values.isEmpty())
        return query.exec(sql);
    if (!query.prepare(sql))
        return false;
    bindAll(query, values);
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

// A date as the register stores it, yyyy-MM-dd. Read through ISO 8601's own parser: a
// format string costs a parser of its own on every call, which showed in a due list of
// twenty thousand points.
QDate dateOf(const QVariant& value) {
    return value.isNull() ? QDate() : QDate::fromString(value.toString(), Qt::ISODate);
}

// The columns of a result that resultOf() reads, with its point's id first.
constexpr QLatin1StringView kResultColumns(
    "p.point, r.source, r.record_number, r.captured_at, r.digits, r.decimals, r.negative, "
    "r.unit, r.mode, r.limit_text, r.note");

// The result whose kResultColumns start at column `first` of the query's row.
InspectionResult resultOf(const QSqlQuery& query, int first) {
    const auto value = [&](int column) { return query.value(first + column); };
    InspectionResult result;
    result.pointId = value(0).toString();
    result.source =
        value(1).toString() == kCaptureSource ? ResultSource::Capture : ResultSource::Record;
    result.recordNumber = value(2).toInt();
    if (!value(3).isNull())
        result.capturedAt = QDateTime::fromString(value(3).toString(), Qt::ISODateWithMs);
    result.reading = Reading(
        value(4).toInt(), value(5).toInt(), value(6).toInt() != 0, unitOfCode(value(7).toString()),
        value(8).toString() == QLatin1String("DC") ? ReadingMode::DC : ReadingMode::AC,
        {result.capturedAt, 0});
    result.limit = value(9).toString();
    result.note = value(10).toString();
    return result;
}

} // namespace

InspectionRegister::InspectionRegister(QString location)
    : location_(std::move(location)), parsed_(parseRegisterLocation(location_)),
      connectionName_(QStringLiteral("galvora-register-%1").arg(quintptr(this), 0, 16)) {}

InspectionRegister::~InspectionRegister() { close(); }

QString InspectionRegister::defaultLocation() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("register.sqlite"));
}

bool InspectionRegister::exists() const {
    return parsed_.engine == RegisterLocation::Engine::Postgres ||
           registerFileMayExist(parsed_.file);
}

Result<bool> InspectionRegister::made() {
    if (const Result<> opened = open(Access::Read); !opened.ok())
        return Failure{opened.error()};
    return version_ > 0;
}

void InspectionRegister::close() {
    if (!QSqlDatabase::contains(connectionName_))
        return;
    watch_.forget();
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
    connected_ = false;
    readOnly_ = false;
    version_ = 0;
}

Result<> InspectionRegister::openConnection(bool readOnly) {
    // The connection is closed only once every handle on it here has gone.
    Result<> connected = connectAndCheck(readOnly);
    if (!connected.ok())
        close();
    return connected;
}

// The schema version of the database the query is on; 0 where none is kept yet.
Result<int> InspectionRegister::readVersion(QSqlQuery& query) {
    const SqlDialect& dialect = dialectOf(parsed_);
    if (!run(query, dialect.hasVersion.toString()))
        return Failure{reason(query.lastError())};
    if (!query.next() || query.value(0).toInt() == 0)
        return 0;
    if (!run(query, dialect.readVersion.toString()))
        return Failure{reason(query.lastError())};
    const int version = query.next() ? query.value(0).toInt() : 0;
    query.finish();
    return version;
}

Result<> InspectionRegister::connectAndCheck(bool readOnly) {
    const SqlDialect& dialect = dialectOf(parsed_);
    const QString& where = parsed_.display;
    if (!parsed_.error.isEmpty())
        return Failure{QStringLiteral("The register cannot be opened: %1.").arg(parsed_.error)};
    if (!QSqlDatabase::isDriverAvailable(dialect.driver.toString()))
        return Failure{
            QStringLiteral("The register at %1 cannot be opened: Qt SQL has no %2 driver (on "
                           "Debian and Ubuntu it is the package %3).")
                .arg(where, dialect.driverName, dialect.driverPackage)};
    QSqlDatabase db = QSqlDatabase::addDatabase(dialect.driver.toString(), connectionName_);
    if (parsed_.engine == RegisterLocation::Engine::Postgres) {
        // No password is set: libpq reads it from PGPASSWORD or ~/.pgpass.
        db.setHostName(parsed_.host);
        db.setPort(parsed_.port);
        db.setUserName(parsed_.user);
        db.setDatabaseName(parsed_.database);
    } else {
        db.setDatabaseName(parsed_.file);
    }
    QStringList options = {dialect.connectOptions.toString()};
    if (readOnly && !dialect.readOnlyOption.isEmpty())
        options.append(dialect.readOnlyOption.toString());
    if (!parsed_.settings.isEmpty())
        options.append(parsed_.settings);
    db.setConnectOptions(options.join(u';'));
    if (!db.open()) {
        const QString why = reason(db.lastError());
        return Failure{QStringLiteral("The register %1 cannot be opened: %2.").arg(where, why)};
    }
    connected_ = true;
    readOnly_ = readOnly;
    watch_.attach(db);

    QSqlQuery query(db);
    QString session = dialect.session.toString();
    if (session.contains(QLatin1String("%1")))
        session = session.arg(DatabaseWatch::kStatementLimit.count())
                      .arg(DatabaseWatch::kLockLimit.count());
    // The session's settings, then the version: a register of a newer Galvora is left exactly
    // as it is.
    const auto readVersionAfterSession = [&]() -> Result<int> {
        if (!run(query, session))
            return Failure{reason(query.lastError())};
        return readVersion(query);
    };
    Result<int> version = readVersionAfterSession();
    if (!version.ok() && readOnly && immutableServes(parsed_, query.lastError())) {
        // A register in WAL mode is read through its shared-memory file, which a read-only
        // file system or folder does not let the database make. With no write ahead log
        // waiting to be checkpointed, the file alone holds the register: it is read as a
        // file that does not change.
        query = QSqlQuery();
        watch_.forget();
        db.close();
        db.setDatabaseName(immutableUri(parsed_.file));
        db.setConnectOptions(options.join(u';') + QLatin1String(";QSQLITE_OPEN_URI"));
        if (!db.open())
            return Failure{QStringLiteral("The register %1 cannot be opened: %2.")
                               .arg(where, reason(db.lastError()))};
        watch_.attach(db);
        query = QSqlQuery(db);
        version = readVersionAfterSession();
    }
    if (!version.ok())
        return Failure{
            QStringLiteral("The register %1 cannot be read: %2.").arg(where, version.error())};
    version_ = *version;
    if (version_ > kSchemaVersion) {
        return Failure{
            QStringLiteral("The register %1 was written by a newer Galvora (schema version %2; "
                           "this one knows up to %3). It was left as it is.")
                .arg(where)
                .arg(version_)
                .arg(kSchemaVersion)};
    }
    if (version_ == 0) {
        // A database with tables but no version belongs to another program.
        if (!run(query, dialect.tableCount.toString()) || !query.next() ||
            query.value(0).toInt() != 0) {
            return Failure{
                QStringLiteral("%1 is not a Galvora register: it is a database of another "
                               "kind. It was left as it is.")
                    .arg(where)};
        }
    }
    const auto apply = [&](QLatin1StringView setting) {
        return setting.isEmpty() || run(query, setting.toString());
    };
    if (!std::all_of(dialect.settings.begin(), dialect.settings.end(), apply) ||
        !apply(readOnly ? dialect.readOnlySetting : dialect.writeSetting)) {
        const QString why = reason(query.lastError());
        return Failure{QStringLiteral("The register %1 cannot be opened: %2.").arg(where, why)};
    }
    // No statement may be left running: the copy before a migration needs the database idle.
    query.finish();
    // A connection that only reads reads an older schema as it is (see kSchemaSteps).
    if (!readOnly && version_ > 0 && version_ < kSchemaVersion)
        return migrate(version_);
    return {};
}

// What stands in the way of the access before the database is even opened, in words for the
// user: a register file that may not be read, or written, or is no database at all; a folder
// for a new one that does not exist. Only the folder of the default register is made: a
// mistyped --register makes nothing.
Result<> InspectionRegister::checkFile(Access access) {
    const QString& where = parsed_.display;
    const QFileInfo file(parsed_.file);
    if (!exists()) {
        if (access == Access::Read)
            return {};
        if (location_ == defaultLocation() && !file.absoluteDir().exists()) {
            if (access == Access::Check)
                return {};
            if (!QDir().mkpath(file.absolutePath()))
                return Failure{QStringLiteral("The folder %1 for the register cannot be made.")
                                   .arg(QDir::toNativeSeparators(file.absolutePath()))};
        }
        if (const QString why = registerFileUnwritable(parsed_.file); !why.isEmpty())
            return Failure{QStringLiteral("The register %1 cannot be made: %2.").arg(where, why)};
        return {};
    }
    if (file.isDir())
        return Failure{QStringLiteral("The register %1 is a folder.").arg(where)};
    if (const QString why = registerFileUnreadable(parsed_.file); !why.isEmpty())
        return Failure{QStringLiteral("The register %1 cannot be read: %2.").arg(where, why)};
    if (file.size() == 0)
        return Failure{QStringLiteral("%1 is not a Galvora register: the file is empty. It was "
                                      "left as it is.")
                           .arg(where)};
    if (access == Access::Read)
        return {};
    if (const QString why = registerFileUnwritable(parsed_.file); !why.isEmpty())
        return Failure{QStringLiteral("The register %1 is read-only: %2.").arg(where, why)};
    return {};
}

Result<> InspectionRegister::open(Access access) {
    const DatabaseWatch::Call call(watch_);
    // A connection that only reads is opened afresh for a write.
    if (connected_ && readOnly_ && access != Access::Read)
        close();
    if (!connected_) {
        if (parsed_.engine == RegisterLocation::Engine::Sqlite) {
            if (const Result<> usable = checkFile(access); !usable.ok())
                return usable;
            if (!exists() && access != Access::Write)
                return {};
        }
        if (Result<> opened = openConnection(access == Access::Read); !opened.ok())
            return opened;
    }
    if (access == Access::Write && version_ == 0)
        return createSchema();
    return {};
}

Result<> InspectionRegister::check() { return open(Access::Check); }

Result<> InspectionRegister::createSchema() { return migrate(0); }

// Brings the schema from version `from` to this program's, in one transaction, after a copy
// of an existing SQLite register beside it (register.sqlite.v1.bak). Another Galvora may be
// doing the same: the version is read again once the lock is held, so the steps run once.
Result<> InspectionRegister::migrate(int from) {
    const SqlDialect& dialect = dialectOf(parsed_);
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery query(db);
    const QString& where = parsed_.display;
    if (from > 0 && !dialect.backup.isEmpty()) {
        QString backup = QStringLiteral("%1.v%2.bak").arg(parsed_.file).arg(from);
        for (int n = 2; QFileInfo::exists(backup); ++n)
            backup = QStringLiteral("%1.v%2.%3.bak").arg(parsed_.file).arg(from).arg(n);
        if (!run(query, dialect.backup.toString(), {backup}))
            return Failure{
                QStringLiteral("The register %1 could not be copied to %2 before it is brought "
                               "up to date: %3.")
                    .arg(where, QDir::toNativeSeparators(backup), reason(query.lastError()))};
    }
    const auto failed = [&](const QString& why) {
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        return Failure{
            QStringLiteral("The register %1 could not be %2: %3.")
                .arg(where,
                     from == 0 ? QStringLiteral("made") : QStringLiteral("brought up to date"),
                     why)};
    };
    const auto failedAt = [&](const QSqlQuery& at) { return failed(reason(at.lastError())); };
    if (!run(query, dialect.beginWrite.toString()))
        return failedAt(query);
    if (!dialect.migrationLock.isEmpty() && !run(query, dialect.migrationLock.toString()))
        return failedAt(query);
    const Result<int> version = readVersion(query);
    if (!version.ok())
        return failed(version.error());
    const int current = *version;
    if (current > kSchemaVersion) {
        failed({});
        return Failure{
            QStringLiteral("The register %1 was written by a newer Galvora meanwhile. It was "
                           "left as it is.")
                .arg(where)};
    }
    for (const SchemaStep& step : kSchemaSteps) {
        if (step.version <= current)
            continue;
        for (const char* statement : step.statements) {
            if (statement == nullptr)
                break;
            QString sql = QString::fromLatin1(statement);
            if (sql.contains(QLatin1String("%1")))
                sql = sql.arg(dialect.autoKey);
            if (!run(query, sql))
                return failedAt(query);
        }
    }
    if (!dialect.makeVersion.isEmpty() && !run(query, dialect.makeVersion.toString()))
        return failedAt(query);
    if (!run(query, dialect.writeVersion.toString().arg(kSchemaVersion)))
        return failedAt(query);
    if (!run(query, QStringLiteral("COMMIT")))
        return failedAt(query);
    version_ = kSchemaVersion;
    return {};
}

// The rows a query gives, each made into a T by `row`; none before the register's first save.
template <typename T>
Result<QList<T>>
InspectionRegister::readRows(const QString& what, const QString& sql, const QVariantList& values,
                             const std::function<T(const QSqlQuery&)>& row, bool retried) {
    const DatabaseWatch::Call call(watch_);
    retried = retried || !connected_;
    if (const Result<> opened = open(Access::Read); !opened.ok())
        return Failure{opened.error()};
    QList<T> rows;
    if (version_ == 0)
        return rows;
    QString why;
    {
        QSqlQuery query(QSqlDatabase::database(connectionName_, false));
        // Rows are read one way, start to end: the driver need not keep them for going back.
        query.setForwardOnly(true);
        if (run(query, sql, values)) {
            while (query.next())
                rows.append(row(query));
            return rows;
        }
        why = reason(query.lastError());
    }
    close();
    // A connection made before may have been lost with a server that restarted since: a read
    // is tried once more on a new one.
    if (!retried)
        return readRows(what, sql, values, row, true);
    return Failure{QStringLiteral("The %1 could not be read from the register %2: %3.")
                       .arg(what, parsed_.display, why)};
}

Result<QList<Site>> InspectionRegister::sites() {
    return readRows<Site>(
        QStringLiteral("sites"),
        QStringLiteral("SELECT name, address, client FROM sites ORDER BY name"), {},
        [](const QSqlQuery& q) {
            return Site{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
        });
}

Result<std::optional<Site>> InspectionRegister::site(const QString& name) {
    const Result<QList<Site>> all = sites();
    if (!all.ok())
        return Failure{all.error()};
    for (const Site& site : *all) {
        if (site.name == name)
            return std::optional(site);
    }
    return std::optional<Site>();
}

Result<QList<TestPoint>> InspectionRegister::points(const QString& siteName) {
    return readRows<TestPoint>(
        QStringLiteral("points"),
        QStringLiteral("SELECT p.point, p.description, p.location, p.limit_text, "
                       "p.retest_months FROM points p JOIN sites s ON s.id = p.site_id "
                       "WHERE s.name = ? ORDER BY p.id"),
        {siteName}, [](const QSqlQuery& q) {
            return TestPoint{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                             q.value(3).toString(), q.value(4).toInt()};
        });
}

Result<QList<InspectionSummary>> InspectionRegister::inspections() {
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

Result<QList<PointStanding>> InspectionRegister::standings(const QString& site) {
    // Each point with the last of its results: of the latest inspection, and the last one
    // taken in it. Points never tested come with no result.
    QString sql =
        QStringLiteral("SELECT s.name, p.description, p.location, p.limit_text, "
                       "p.retest_months, last.inspected_on, %1 "
                       "FROM points p JOIN sites s ON s.id = p.site_id "
                       "LEFT JOIN (SELECT r.id AS result_id, r.point_id, i.inspected_on, "
                       "ROW_NUMBER() OVER (PARTITION BY r.point_id ORDER BY i.inspected_on DESC, "
                       "i.id DESC, r.position DESC) AS n "
                       "FROM results r JOIN inspections i ON i.id = r.inspection_id "
                       "WHERE r.point_id IS NOT NULL) last ON last.point_id = p.id AND last.n = 1 "
                       "LEFT JOIN results r ON r.id = last.result_id")
            .arg(kResultColumns);
    QVariantList values;
    if (!site.isEmpty()) {
        sql += QLatin1String(" WHERE s.name = ?");
        values.append(site);
    }
    return readRows<PointStanding>(
        QStringLiteral("points due"), sql, values, [](const QSqlQuery& q) {
            PointStanding standing;
            standing.site = q.value(0).toString();
            const InspectionResult last = resultOf(q, 6);
            standing.point = {last.pointId, q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toString(), q.value(4).toInt()};
            standing.lastInspection = dateOf(q.value(5));
            if (standing.lastInspection.isValid())
                standing.lastResult = last;
            return standing;
        });
}

Result<QList<DueEntry>> InspectionRegister::dueList(const QDate& today, int withinDays,
                                                    const QString& site) {
    const Result<QList<PointStanding>> all = standings(site);
    if (!all.ok())
        return Failure{all.error()};
    return ::dueList(*all, today, withinDays);
}

Result<std::optional<QList<HistoryEntry>>> InspectionRegister::history(const QString& site,
                                                                       const QString& point) {
    const Result<QList<qint64>> found = readRows<qint64>(
        QStringLiteral("points"),
        QStringLiteral("SELECT p.id FROM points p JOIN sites s ON s.id = p.site_id "
                       "WHERE s.name = ? AND p.point = ?"),
        {site, point}, [](const QSqlQuery& q) { return q.value(0).toLongLong(); });
    if (!found.ok())
        return Failure{found.error()};
    if (found->isEmpty())
        return std::optional<QList<HistoryEntry>>();
    const Result<QList<HistoryEntry>> entries = readRows<HistoryEntry>(
        QStringLiteral("history of %1").arg(point),
        QStringLiteral("SELECT i.inspected_on, i.id, i.inspector, %1 FROM results r "
                       "JOIN inspections i ON i.id = r.inspection_id "
                       "JOIN points p ON p.id = r.point_id WHERE r.point_id = ? "
                       "ORDER BY i.inspected_on, i.id, r.position")
            .arg(kResultColumns),
        {found->constFirst()}, [](const QSqlQuery& q) {
            return HistoryEntry{dateOf(q.value(0)), q.value(1).toLongLong(), q.value(2).toString(),
                                resultOf(q, 3)};
        });
    if (!entries.ok())
        return Failure{entries.error()};
    return std::optional(*entries);
}

Result<qint64> InspectionRegister::findInspection(const QString& which) {
    const InspectionChoice choice = parseInspectionChoice(which);
    if (!choice.error.isEmpty())
        return Failure{choice.error};
    const QString& where = parsed_.display;
    const bool latest = choice.kind == InspectionChoice::Kind::Latest;
    const bool latestOfSite = choice.kind == InspectionChoice::Kind::LatestOfSite;
    if (!exists())
        return Failure{QStringLiteral("no register at %1").arg(where)};
    QString sql;
    QVariantList values;
    if (latestOfSite) {
        sql = QStringLiteral("SELECT i.id FROM inspections i JOIN sites s ON s.id = i.site_id "
                             "WHERE s.name = ? ORDER BY i.inspected_on DESC, i.id DESC LIMIT 1");
        values = {choice.site};
    } else if (latest) {
        sql = QStringLiteral("SELECT id FROM inspections ORDER BY inspected_on DESC, id DESC "
                             "LIMIT 1");
    } else {
        sql = QStringLiteral("SELECT id FROM inspections WHERE id = ?");
        values = {choice.number};
    }
    const Result<QList<qint64>> found =
        readRows<qint64>(QStringLiteral("inspections"), sql, values,
                         [](const QSqlQuery& q) { return q.value(0).toLongLong(); });
    if (!found.ok())
        return Failure{found.error()};
    if (found->isEmpty()) {
        if (latestOfSite)
            return Failure{QStringLiteral("no inspection of the site %1 in the register %2")
                               .arg(choice.site, where)};
        if (latest)
            return Failure{QStringLiteral("no inspection in the register %1").arg(where)};
        return Failure{
            QStringLiteral("no inspection %1 in the register %2").arg(choice.number).arg(where)};
    }
    return found->constFirst();
}

Result<Inspection> InspectionRegister::inspection(qint64 id) {
    const QString& where = parsed_.display;
    if (!exists())
        return Failure{QStringLiteral("no register at %1").arg(where)};
    if (const Result<> opened = open(Access::Read); !opened.ok())
        return Failure{opened.error()};
    if (version_ == 0)
        return Failure{QStringLiteral("no inspection %1 in the register %2").arg(id).arg(where)};
    return readInspection(id);
}

Result<Inspection> InspectionRegister::readInspection(qint64 id) {
    const DatabaseWatch::Call call(watch_);
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    const QString& where = parsed_.display;
    const auto failed = [&](const QSqlQuery& query) {
        return Failure{QStringLiteral("The inspection %1 could not be read from %2: %3.")
                           .arg(id)
                           .arg(where, reason(query.lastError()))};
    };
    // One read transaction, so that a save by another Galvora is seen whole or not at all.
    QSqlQuery query(db);
    if (!db.transaction())
        return failed(query);
    const auto end = [&](Failure failure) {
        db.rollback();
        return failure;
    };

    if (!run(query,
             QStringLiteral("SELECT s.name, i.site_address, i.site_client, i.inspected_on, "
                            "i.inspector, i.instrument, i.calibration_due, i.note, "
                            "i.default_limit FROM inspections i JOIN sites s ON s.id = i.site_id "
                            "WHERE i.id = ?"),
             {id}))
        return end(failed(query));
    if (!query.next())
        return end(
            Failure{QStringLiteral("no inspection %1 in the register %2").arg(id).arg(where)});
    Inspection inspection;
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
             QStringLiteral("SELECT %1 FROM results r LEFT JOIN points p ON p.id = r.point_id "
                            "WHERE r.inspection_id = ? ORDER BY r.position")
                 .arg(kResultColumns),
             {id}))
        return end(failed(query));
    while (query.next())
        inspection.results.append(resultOf(query, 0));
    query.finish();
    db.commit();
    return inspection;
}

Result<qint64> InspectionRegister::save(const Inspection& inspection) {
    if (const Result<> checked = checkInspection(inspection); !checked.ok())
        return Failure{checked.error()};
    return write<qint64>([&] { return saveInTransaction(inspection); });
}

Result<PointsImported> InspectionRegister::importPoints(const QString& site,
                                                        const QList<TestPoint>& points,
                                                        PlanColumns columns) {
    if (site.trimmed().isEmpty())
        return Failure{QStringLiteral("The points need the name of their site.")};
    return write<PointsImported>([&] { return importInTransaction(site, points, columns); });
}

Result<bool> InspectionRegister::setRetestMonths(const QString& site, const QString& point,
                                                 int months) {
    if (months < 1 || months > kLongestRetestMonths)
        return Failure{QStringLiteral("A retest interval is a whole number of months "
                                      "from 1 to %1.")
                           .arg(kLongestRetestMonths)};
    // A register not made yet has no point to set; it is not made for this.
    if (const Result<> opened = open(Access::Read); !opened.ok())
        return Failure{opened.error()};
    if (version_ == 0)
        return false;
    return write<bool>([&] { return retestInTransaction(site, point, months); });
}

template <typename T>
Result<T> InspectionRegister::write(const std::function<Result<T>()>& inTransaction) {
    const DatabaseWatch::Call call(watch_);
    const bool madeHere = !exists();
    const Result<> opened = open(Access::Write);
    Result<T> written = opened.ok() ? inTransaction() : Result<T>(Failure{opened.error()});
    if (written.ok())
        return written;
    // Another Galvora may have saved into the register since this one made it.
    if (madeHere && holdsNothing())
        removeFilesMadeBySave();
    // A server that went away is connected to afresh by the next step.
    close();
    return written;
}

QString InspectionRegister::reason(const QSqlError& error) const {
    const QString ending = watch_.endingText();
    return ending.isEmpty() ? dialectOf(parsed_).reason(error) : ending;
}

// Whether the register holds nothing saved: no table at all, or no site.
bool InspectionRegister::holdsNothing() {
    if (!connected_)
        return true;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    if (!run(query, dialectOf(parsed_).tableCount.toString()) || !query.next())
        return false;
    if (query.value(0).toInt() == 0)
        return true;
    return run(query, QStringLiteral("SELECT count(*) FROM sites")) && query.next() &&
           query.value(0).toLongLong() == 0;
}

// A first save that failed leaves no register behind: the files it made go again.
void InspectionRegister::removeFilesMadeBySave() {
    close();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(parsed_.file + QLatin1String(suffix));
}

namespace {

// Every write of a site's points first writes its site's row, which holds that row's lock
// until the transaction ends (PostgreSQL; SQLite's BEGIN IMMEDIATE locks the whole register):
// two programs writing points of the same site take turns, so each may write them in the
// order of its plan without ever waiting on the other in a circle.

// Adds a site, or updates the address and client of the one of that name.
constexpr QLatin1StringView kUpsertSite(
    "INSERT INTO sites (name, address, client) VALUES (?, ?, ?) "
    "ON CONFLICT (name) DO UPDATE SET address = excluded.address, client = excluded.client "
    "RETURNING id");
// Adds a site of that name, or finds the one there is.
constexpr QLatin1StringView
    kFindOrAddSite("INSERT INTO sites (name, address, client) VALUES (?, '', '') "
                   "ON CONFLICT (name) DO UPDATE SET name = excluded.name RETURNING id");

// Rolls the write back, and says what could not be written and why.
Failure rolledBack(const QSqlDatabase& db, const QString& why, const QString& what) {
    QSqlQuery rollback(db);
    rollback.exec(QStringLiteral("ROLLBACK"));
    return Failure{QStringLiteral("%1: %2. The register is as it was before.").arg(what, why)};
}

} // namespace

Result<qint64> InspectionRegister::saveInTransaction(const Inspection& inspection) {
    const SqlDialect& dialect = dialectOf(parsed_);
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery query(db);
    const auto failed = [&](const QSqlQuery& at) {
        return rolledBack(db, reason(at.lastError()),
                          QStringLiteral("The inspection could not be saved in the register %1")
                              .arg(parsed_.display));
    };
    // A stop signal that came between two statements ends the save as one that came during
    // a statement does.
    const auto stopped = [&] { return watch_.endedCall(); };
    // The id of the row just written, from RETURNING.
    const auto returnedId = [&](qint64& into) {
        if (!query.next())
            return false;
        into = query.value(0).toLongLong();
        query.finish();
        return true;
    };

    if (!run(query, dialect.beginWrite.toString()))
        return failed(query);

    qint64 siteId = 0;
    if (!run(query, kUpsertSite.toString(),
             {text(inspection.site.name), text(inspection.site.address),
              text(inspection.site.client)}) ||
        !returnedId(siteId))
        return failed(query);

    // New points are numbered in the plan's order, which the register keeps as theirs.
    QHash<QString, qint64> pointRows;
    pointRows.reserve(inspection.points.size());
    {
        BatchInsert points(db,
                           QStringLiteral("INSERT INTO points (site_id, point, description, "
                                          "location, limit_text, retest_months) VALUES"),
                           6,
                           QStringLiteral("ON CONFLICT (site_id, point) DO UPDATE SET "
                                          "description = excluded.description, "
                                          "location = excluded.location, "
                                          "limit_text = excluded.limit_text, "
                                          "retest_months = excluded.retest_months "
                                          "RETURNING id, point"),
                           dialect.rowsPerInsert, [&](const QSqlQuery& row) {
                               pointRows.insert(row.value(1).toString(), row.value(0).toLongLong());
                           });
        for (const TestPoint& point : inspection.points) {
            if (!points.add({siteId, text(point.id), text(point.description), text(point.location),
                             text(point.limit), point.retestMonths}) ||
                stopped())
                return failed(points.query());
        }
        if (!points.finish())
            return failed(points.query());
    }

    qint64 id = 0;
    if (stopped() ||
        !run(query,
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

    QHash<QString, int> planPositions;
    planPositions.reserve(inspection.plan.size());
    for (qsizetype p = 0; p < inspection.plan.size(); ++p)
        planPositions.insert(inspection.plan[p], int(p));
    {
        BatchInsert planned(db,
                            QStringLiteral("INSERT INTO inspection_points (inspection_id, "
                                           "position, point_id, description, location, "
                                           "limit_text, retest_months, plan_position) VALUES"),
                            8, {}, dialect.rowsPerInsert);
        for (qsizetype p = 0; p < inspection.points.size(); ++p) {
            const TestPoint& point = inspection.points[p];
            const auto planPosition = planPositions.constFind(point.id);
            if (!planned.add({id, int(p), pointRows.value(point.id), text(point.description),
                              text(point.location), text(point.limit), point.retestMonths,
                              planPosition == planPositions.cend()
                                  ? QVariant(QMetaType(QMetaType::Int))
                                  : QVariant(*planPosition)}) ||
                stopped())
                return failed(planned.query());
        }
        if (!planned.finish())
            return failed(planned.query());
    }

    {
        BatchInsert results(
            db,
            QStringLiteral("INSERT INTO results (inspection_id, position, point_id, source, "
                           "record_number, captured_at, digits, decimals, negative, unit, mode, "
                           "reading, amperes, limit_text, limit_a, verdict, note) VALUES"),
            17, {}, dialect.rowsPerInsert);
        for (qsizetype r = 0; r < inspection.results.size(); ++r) {
            const InspectionResult& result = inspection.results[r];
            const ReadingTexts texts = result.reading.texts();
            const std::optional<ReadingLimit> limit = resultLimit(result);
            const bool record = result.source == ResultSource::Record;
            const std::optional<Verdict> verdict =
                limit ? readingVerdict(result.reading, *limit) : std::nullopt;
            if (!results.add(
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
                     text(verdictText(verdict)), text(result.note)}) ||
                stopped())
                return failed(results.query());
        }
        if (!results.finish())
            return failed(results.query());
    }

    if (stopped())
        return failed(query);
    if (!run(query, QStringLiteral("COMMIT"))) {
        // The server may have taken the commit before its connection was shut.
        if (watch_.shutConnection())
            return Failure{QStringLiteral("The inspection may or may not have been saved in the "
                                          "register %1: %2. Look at the register before saving "
                                          "it again.")
                               .arg(parsed_.display, reason(query.lastError()))};
        return failed(query);
    }
    return id;
}

Result<PointsImported> InspectionRegister::importInTransaction(const QString& site,
                                                               const QList<TestPoint>& points,
                                                               PlanColumns columns) {
    const SqlDialect& dialect = dialectOf(parsed_);
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery query(db);
    const auto failed = [&](const QSqlQuery& at) {
        return rolledBack(db, reason(at.lastError()),
                          QStringLiteral("The points could not be imported into the register %1")
                              .arg(parsed_.display));
    };
    if (!run(query, dialect.beginWrite.toString()))
        return failed(query);
    PointsImported imported;
    if (!run(query, kFindOrAddSite.toString(), {text(site)}) || !query.next())
        return failed(query);
    const qint64 siteId = query.value(0).toLongLong();
    query.finish();

    // A point's location and interval are updated only where the file gives them.
    QString update = QStringLiteral("description = excluded.description, "
                                    "limit_text = excluded.limit_text");
    if (columns.location)
        update += QLatin1String(", location = excluded.location");
    if (columns.retestMonths)
        update += QLatin1String(", retest_months = excluded.retest_months");
    QSqlQuery upsert(db);
    if (!upsert.prepare(QStringLiteral("INSERT INTO points (site_id, point, description, "
                                       "location, limit_text, retest_months) "
                                       "VALUES (?, ?, ?, ?, ?, ?) "
                                       "ON CONFLICT (site_id, point) DO UPDATE SET %1")
                            .arg(update)))
        return failed(upsert);
    if (!query.prepare(QStringLiteral("SELECT count(*) FROM points WHERE site_id = ? AND "
                                      "point = ?")))
        return failed(query);
    for (const TestPoint& point : points) {
        bindAll(query, {siteId, text(point.id)});
        if (!query.exec() || !query.next())
            return failed(query);
        const bool known = query.value(0).toInt() > 0;
        query.finish();
        bindAll(upsert, {siteId, text(point.id), text(point.description), text(point.location),
                         text(point.limit), point.retestMonths});
        if (!upsert.exec())
            return failed(upsert);
        ++(known ? imported.updated : imported.added);
    }
    if (!run(query, QStringLiteral("COMMIT")))
        return failed(query);
    return imported;
}

Result<bool> InspectionRegister::retestInTransaction(const QString& site, const QString& point,
                                                     int months) {
    const SqlDialect& dialect = dialectOf(parsed_);
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery query(db);
    const auto failed = [&](const QSqlQuery& at) {
        return rolledBack(db, reason(at.lastError()),
                          QStringLiteral("The retest interval could not be saved in the "
                                         "register %1")
                              .arg(parsed_.display));
    };
    if (!run(query, dialect.beginWrite.toString()))
        return failed(query);
    if (!run(query,
             QStringLiteral("UPDATE points SET retest_months = ? WHERE point = ? AND "
                            "site_id IN (SELECT id FROM sites WHERE name = ?)"),
             {months, text(point), text(site)}))
        return failed(query);
    const bool found = query.numRowsAffected() > 0;
    if (!run(query, QStringLiteral("COMMIT")))
        return failed(query);
    return found;
}
