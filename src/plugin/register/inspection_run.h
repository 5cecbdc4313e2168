#pragma once

#include "cli/options.h"
#include "io/result.h"
#include "register/inspection.h"
#include "register/plan_csv.h"

#include <QList>
#include <QString>

#include <optional>

class InspectionRegister;
class RecordBook;

// What --inspect does once the meter's records are downloaded: the k-th record goes onto the
// plan's k-th point and is judged against that point's limit (or the default), and the
// inspection is saved in the register. Standard output gets one line, "inspection 7: 6
// tested, 3 passed, 3 failed, 0 without verdict"; what is left over or missing goes to
// standard error.
class InspectionRun {
public:
    // Reads the plan of the request. A plan that cannot be used is told on standard error, a
    // line for each bad line of it ("plan.csv: line 3: …", at most kProblemsTold), and fails.
    Result<> loadPlan(const InspectRequest& request);

    // The inspection of these records, saved in the register: exit code 0 when every result
    // with a verdict passed, 4 when one failed; a failure says why it could not be saved.
    Result<ExitCode> saveInspection(const InspectRequest& request, const RecordBook& records,
                                    InspectionRegister& inspectionRegister) const;

    // The inspection the records make on the plan's points, before it is saved; `known` are
    // the site's points the register has, which give what the plan has no column for.
    Inspection inspectionOf(const InspectRequest& request, const RecordSlots& records,
                            const Site& site, const QList<TestPoint>& known) const;

private:
    PlanRead plan_;
};
