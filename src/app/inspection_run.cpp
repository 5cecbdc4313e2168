/*
 * Turns a plan file and downloaded records into a saved inspection. loadPlan() reads the plan into
 * plan_. inspectionOf() joins plan_ with the request, the site and the records. saveInspection()
 * looks the site up in the register, saves the inspection and reports the counts. loadPlan() must
 * succeed first, since the points and results come from plan_.
 */
#include "app/inspection_run.h"

#include "records/record_book.h"
#include "register/inspection_register.h"
#include "register/plan_csv.h"

#include <QDir>
#include <QFile>

#include <cstdio>

Result<> InspectionRun::loadPlan(const InspectRequest& request) {
    QFile file(request.planPath);
    // Both a file that cannot be opened and a plan that cannot be read fail with the plan's path
    // in front of the reason.
    if (!file.open(QIODevice::ReadOnly))
        return Failure{QStringLiteral("%1: %2").arg(request.planPath, file.errorString())};
    const PlanRead plan = readPlan(file.readAll());
    if (!plan.error.isEmpty())
        return Failure{QStringLiteral("%1: %2").arg(request.planPath, plan.error)};
    // plan_ is replaced only when the whole plan reads, so a failure keeps the earlier plan.
    plan_ = plan.points;
    return {};
}

Inspection InspectionRun::inspectionOf(const InspectRequest& request, const RecordSlots& records,
                                       const Site& site) const {
    Inspection inspection;
    inspection.site = site;
    inspection.date = QDate::currentDate();
    inspection.inspector = request.inspector;
    inspection.instrument = request.instrument;
    inspection.calibrationDue = request.calibrationDue;
    inspection.defaultLimit = request.defaultLimit;
    inspection.points = plan_;
    for (const TestPoint& point : plan_)
        inspection.plan.append(point.id);
    inspection.results = resultsFromRecords(records, plan_, request.defaultLimit);
    return inspection;
}

Result<ExitCode> InspectionRun::saveInspection(const InspectRequest& request,
                                               const RecordBook& records,
                                               InspectionRegister& reg) const {
    // A site the register knows keeps its address and client.
    const Result<std::optional<Site>> known = reg.site(request.site);
    if (!known.ok())
        return Failure{known.error()};
    // A site the register does not know is saved with the requested name and its other two fields
    // empty.
    const Site site = known->value_or(Site{request.site, {}, {}});
    const Inspection inspection = inspectionOf(request, records.downloadedRecords(), site);
    const Result<qint64> saved = reg.save(inspection);
    if (!saved.ok())
        return Failure{saved.error()};

    const InspectionCounts counts = countResults(inspection);
    // The new inspection's id goes to standard output, flushed at once, while the warnings go to
    // standard error.
    std::printf("inspection %lld: %s\n", *saved, qPrintable(countsText(counts)));
    std::fflush(stdout);
    if (counts.withoutPoint > 0)
        std::fprintf(stderr, "galvora: %d records beyond the plan were saved without a point\n",
                     counts.withoutPoint);
    if (const QStringList missing = pointsNotTested(inspection); !missing.isEmpty())
        std::fprintf(stderr, "galvora: not tested, for want of records: %s\n",
                     qPrintable(missing.join(QStringLiteral(", "))));
    std::fprintf(stderr, "galvora: inspection %lld saved in %s\n", *saved, qPrintable(reg.where()));
    // A single failed result is enough to end with LimitExceeded.
    return counts.failed > 0 ? ExitCode::LimitExceeded : ExitCode::Done;
}
