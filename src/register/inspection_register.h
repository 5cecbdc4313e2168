#pragma once

#include "io/result.h"
#include "register/database_watch.h"
#include "register/due_list.h"
#include "register/inspection.h"
#include "register/plan_csv.h"
#include "register/register_location.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <functional>
#include <optional>

class QSqlError;
class QSqlQuery;

// One line of the list of inspections in the register.
struct InspectionSummary {
    qint64 id = 0;
    QString site;
    QDate date;
    QString inspector;
    int tested = 0;
    int failed = 0;

    bool operator==(const InspectionSummary&) const = default;
};

// What an import of points did.
struct PointsImported {
    int added = 0;
    int updated = 0;

    bool operator==(const PointsImported&) const = default;
};

// The register of sites, test points, inspections and their results: a database reached
// through Qt SQL, an SQLite file by default or a PostgreSQL database that a team shares.
// Every query of the register is in this class, the same for both engines but for the few
// statements of its dialect table;
// the window, the run and the report speak to it in the words of inspections and points.
//
// The register is made by the first save and by nothing else: reading from a register that
// does not exist yet finds no sites and no inspections. Only the folder of the default
// register is made; another register's folder must exist. Reading never writes: the register
// is opened read-only, so that a register on a read-only file system, or one the user may
// only read, is read all the same. Opening reads the schema version first and refuses a
// register written by a newer Galvora before anything is written; a register of an older
// version is read as it is, and the first write copies it beside itself and brings it forward
// in one transaction. Every save is one transaction: it lands whole or not at all. Values go
// into the queries only as bound values. No call waits for long: each statement has the
// database's own time limit, a server that stops answering is given up, and a stop signal
// ends the call under way (DatabaseWatch), which then fails as any other.
class InspectionRegister {
public:
    // The version of the schema this program writes.
    static constexpr int kSchemaVersion = 2;

    // The register at location: an SQLite file, or a postgresql:// URL (see
    // register_location.h). Nothing is opened yet.
    explicit InspectionRegister(QString location);
    ~InspectionRegister();
    InspectionRegister(const InspectionRegister&) = delete;
    InspectionRegister& operator=(const InspectionRegister&) = delete;

    // register.sqlite in the user's data folder.
    static QString defaultLocation();
    // The register given (--register), or else the default one.
    static QString locationOf(const QString& given) {
        return given.isEmpty() ? defaultLocation() : given;
    }

    const QString& location() const { return location_; }
    // How messages name the register: its file, or its URL without settings.
    const QString& where() const { return parsed_.display; }
    // Whether the register may have been made (by a first save, here or by another Galvora):
    // its file exists; a server's database is asked once it is opened.
    bool exists() const;
    // Whether the register has been made: its file, or the server's database, holds the
    // tables of a register. Opens it to read, and fails on what is wrong with it.
    Result<bool> made();

    // Opens the register for a save to come, to tell at once what stands in its way (not a
    // register, written by a newer Galvora, read-only, locked, a folder that does not exist);
    // a register that does not exist yet is fine, and is not made.
    Result<> check();

    // The sites, by name.
    Result<QList<Site>> sites();
    // The site of this name, or nothing when there is none.
    Result<std::optional<Site>> site(const QString& name);
    // The points of a site in the order they were first planned or imported; none for a site
    // the register does not know.
    Result<QList<TestPoint>> points(const QString& siteName);
    // Every inspection, the latest first.
    Result<QList<InspectionSummary>> inspections();
    // The inspection with this id, as it was saved.
    Result<Inspection> inspection(qint64 id);
    // The id of the inspection named as the command line names it: an id, "latest", or
    // "latest:SITE" (the latest of that site).
    Result<qint64> findInspection(const QString& which);

    // The points due within `withinDays` of today, overdue and failed ones, of one site or
    // (site empty) of every site; ordered by due date, then site, then point.
    Result<QList<DueEntry>> dueList(const QDate& today, int withinDays, const QString& site = {});
    // Every point with its last result, of one site or (site empty) of every site.
    Result<QList<PointStanding>> standings(const QString& site = {});
    // The results of a point over time, the oldest first; nothing for a point the register
    // does not know.
    Result<std::optional<QList<HistoryEntry>>> history(const QString& site, const QString& point);

    // Adds the points to the site, or updates the description, location, limit and retest
    // interval of those it has (location and interval only where their file has those
    // columns); deletes nothing. Makes the site when it is new, and the register when it
    // does not exist yet. One transaction.
    Result<PointsImported> importPoints(const QString& site, const QList<TestPoint>& points,
                                        PlanColumns columns);

    // Sets the retest interval of a point the register has, from 1 to kLongestRetestMonths
    // months. True when it was set; false, with nothing written, when the register has no
    // such point at the site (or no register is made yet).
    Result<bool> setRetestMonths(const QString& site, const QString& point, int months);

    // Saves the inspection as a new one, with its site and its points (new points are added
    // to the site, known ones take what the inspection says of them), in one transaction;
    // makes the register first when it does not exist yet. Returns the new inspection's id.
    // On failure the register is as it was before.
    Result<qint64> save(const Inspection& inspection);

private:
    // Read never writes; Check opens for writing but makes nothing; Write makes the file and
    // the schema when they do not exist, and brings an older schema forward.
    enum class Access { Read, Check, Write };
    // Opens the database when it is not open yet, or opens it afresh for writing when it is
    // open read-only.
    Result<> open(Access access);
    Result<> checkFile(Access access);
    Result<> openConnection(bool readOnly);
    Result<> connectAndCheck(bool readOnly);
    Result<> createSchema();
    Result<> migrate(int from);
    Result<qint64> saveInTransaction(const Inspection& inspection);
    Result<PointsImported> importInTransaction(const QString& site, const QList<TestPoint>& points,
                                               PlanColumns columns);
    Result<bool> retestInTransaction(const QString& site, const QString& point, int months);
    // Runs a write in one transaction, making the register first when it does not exist
    // yet; a failed first write leaves no register behind.
    template <typename T> Result<T> write(const std::function<Result<T>()>& inTransaction);
    Result<int> readVersion(QSqlQuery& query);
    Result<Inspection> readInspection(qint64 id);
    template <typename T>
    Result<QList<T>> readRows(const QString& what, const QString& sql, const QVariantList& values,
                              const std::function<T(const QSqlQuery&)>& row, bool retried = false);
    void close();
    // Why a statement failed, for the user: what ended the call (a stop signal, a server that
    // stopped answering), or else the database's own reason.
    QString reason(const QSqlError& error) const;
    bool holdsNothing();
    void removeFilesMadeBySave();

    QString location_;
    RegisterLocation parsed_;
    QString connectionName_;
    bool connected_ = false;
    bool readOnly_ = false; // the connection only reads
    int version_ = 0;       // the schema version of the open register; 0 before its first save
    DatabaseWatch watch_;
};
