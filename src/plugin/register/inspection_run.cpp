/*
 * Carries out --inspect once the records are downloaded. loadPlan reads and keeps the plan, so it
 * must come first. saveInspection then builds the inspection from the records on the plan's
 * points, saves it in the register and reports. The counts go to standard output. Records without
 * a point, untested points and an overdue calibration go to standard error as warnings that leave
 * the exit code alone.
 */
#include "plugin/register/inspection_run.h"

#include "cli/console_text.h"
#include "records/record_book.h"
#include "register/inspection_register.h"

#include <QDir>

#include <cstdio>
#include <utility>

namespace {

// The points a message lists by name; the rest are counted.
constexpr qsizetype kPointsNamed = 20;

// "3 points not tested, for want of records: DB1-C4, DB1-C5, DB1-C6"; beyond the first
// kPointsNamed, "… and 180 more".
QString notTestedText(const QStringList& missing) {
    // For example, 203 missing points give "203 points not tested, for want of records: ", then
    // the first 20 names, then " and 183 more".
    QString text =
        missing.size() == 1
            ? QStringLiteral("1 point not tested, for want of records: ")
            : QStringLiteral("%1 points not tested, for want of records: ").arg(missing.size());
    // mid clamps, so a list shorter than kPointsNamed is named in full.
    text += missing.mid(0, kPointsNamed).join(QStringLiteral(", "));
    if (missing.size() > kPointsNamed)
        text += QStringLiteral(" and %1 more").arg(missing.size() - kPointsNamed);
    return text;
}

} // namespace

Result<> InspectionRun::loadPlan(const InspectRequest& request) {
    PlanRead plan = readPlanFile(request.planPath);
    // Any problem rejects the whole plan: each problem is printed with the plan's path, and plan_
    // is left as it was.
    if (!plan.problems.isEmpty()) {
        for (const QString& problem : problemsTold(plan.problems))
            printMessage(QStringLiteral("%1: %2").arg(request.planPath, problem));
        return Failure{
            QStringLiteral("nothing was inspected with the plan %1").arg(request.planPath)};
    }
    plan_ = std::move(plan);
    return {};
}

Inspection InspectionRun::inspectionOf(const InspectRequest& request, const RecordSlots& records,
                                       const Site& site, const QList<TestPoint>& known) const {
    Inspection inspection;
    inspection.site = site;
    // The date is today's, not that of any record.
    inspection.date = QDate::currentDate();
    inspection.inspector = request.inspector;
    inspection.instrument = request.instrument;
    inspection.calibrationDue = request.calibrationDue;
    inspection.defaultLimit = request.defaultLimit;
    // Points the register already knows lend what the plan lacks, and inspection.plan lists the
    // resulting points' ids in their order.
    inspection.points = planOnKnownPoints(plan_.points, plan_.columns, known);
    for (const TestPoint& point : inspection.points)
        inspection.plan.append(point.id);
    // Records are matched to points and judged against each point's limit, falling back to the
    // request's default.
    inspection.results = resultsFromRecords(records, inspection.points, request.defaultLimit);
    return inspection;
}

Result<ExitCode> InspectionRun::saveInspection(const InspectRequest& request,
                                               const RecordBook& records,
                                               InspectionRegister& reg) const {
    // A site the register knows keeps its address and client.
    const Result<std::optional<Site>> known = reg.site(request.site);
    if (!known.ok())
        return Failure{known.error()};
    // A site the register does not know becomes a new one with only its name.
    const Site site = known->value_or(Site{request.site, {}, {}});
    // Its points keep the location and interval the plan has no column for.
    const Result<QList<TestPoint>> points = reg.points(request.site);
    if (!points.ok())
        return Failure{points.error()};
    const Inspection inspection = inspectionOf(request, records.downloadedRecords(), site, *points);
    const Result<qint64> saved = reg.save(inspection);
    if (!saved.ok())
        return Failure{saved.error()};

    const InspectionCounts counts = countResults(inspection);
    // Flushed before the standard-error lines, so the summary comes first when both streams go to
    // one place.
    std::printf("inspection %lld: %s\n", *saved, qPrintable(countsText(counts)));
    std::fflush(stdout);
    if (counts.withoutPoint > 0)
        std::fprintf(stderr, "galvora: %d records beyond the plan were saved without a point\n",
                     counts.withoutPoint);
    if (const QStringList missing = pointsNotTested(inspection); !missing.isEmpty())
        std::fprintf(stderr, "galvora: %s\n", qPrintable(notTestedText(missing)));
    if (calibrationOverdue(inspection))
        std::fprintf(stderr,
                     "galvora: warning: the instrument's calibration was due on %s, before the "
                     "inspection; its report says \"calibration overdue\"\n",
                     qPrintable(inspection.calibrationDue.toString(Qt::ISODate)));
    std::fprintf(stderr, "galvora: inspection %lld saved in %s\n", *saved, qPrintable(reg.where()));
    // Only a failed result gives LimitExceeded; results without a verdict do not.
    return counts.failed > 0 ? ExitCode::LimitExceeded : ExitCode::Done;
}
