#include "register/points_export.h"

#include "register/plan_csv.h"

RegisterResult<std::optional<QByteArray>> exportedPoints(InspectionRegister& reg,
                                                         const QString& site) {
    using Result = RegisterResult<std::optional<QByteArray>>;
    const RegisterResult<std::optional<Site>> known = reg.site(site);
    if (!known.ok())
        return Result::failure(known.error);
    if (!*known.value)
        return Result::success(std::nullopt);
    const RegisterResult<QList<TestPoint>> points = reg.points(site);
    if (!points.ok())
        return Result::failure(points.error);
    return Result::success(planCsv(*points.value));
}
