/*
 * Looks up the site first, so an unknown site gives an empty optional rather than an empty plan,
 * and any register failure is passed on unchanged.
 */
#include "register/points_export.h"

#include "register/plan_csv.h"

Result<std::optional<QByteArray>> exportedPoints(InspectionRegister& reg, const QString& site) {
    const Result<std::optional<Site>> known = reg.site(site);
    if (!known.ok())
        return Failure{known.error()};
    if (!*known)
        return std::optional<QByteArray>();
    const Result<QList<TestPoint>> points = reg.points(site);
    if (!points.ok())
        return Failure{points.error()};
    return std::optional<QByteArray>(planCsv(*points));
}
