/*
 * Implements the register plugin. Commands go straight to runRegisterCommand. planInspection
 * builds a RunInspection that pairs the --inspect request with an InspectionRun and the register
 * of the command line. The plan is read at once, so a bad plan fails before the object is handed
 * out.
 */
#include "plugin/register/register_plugin.h"

#include "plugin/register/inspection_run.h"
#include "plugin/register/register_command.h"
#include "register/inspection_register.h"

namespace {

// The inspection of a headless run's records, on the register of its command line.
class RegisterRunInspection : public RunInspection {
public:
    explicit RegisterRunInspection(const CommandLine& line)
        : request_(*line.inspect), register_(InspectionRegister::locationOf(line.registerPath)) {}

    Result<> loadPlan() { return run_.loadPlan(request_); }

    Result<> checkRegister() override { return register_.check(); }

    Result<ExitCode> save(const RecordBook& records) override {
        return run_.saveInspection(request_, records, register_);
    }

private:
    const InspectRequest request_;
    InspectionRun run_;
    InspectionRegister register_;
};

} // namespace

ExitCode RegisterPlugin::runCommand(int argc, char** argv, const CommandLine& line) {
    return runRegisterCommand(argc, argv, line);
}

Result<std::unique_ptr<RunInspection>> RegisterPlugin::planInspection(const CommandLine& line) {
    auto inspection = std::make_unique<RegisterRunInspection>(line);
    if (const Result<> plan = inspection->loadPlan(); !plan.ok())
        return Failure{plan.error()};
    return std::unique_ptr<RunInspection>(std::move(inspection));
}
