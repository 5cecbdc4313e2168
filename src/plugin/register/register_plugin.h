#pragma once

#include "parts/optional_parts.h"

// The inspection register's plugin: its commands, and the inspections of headless runs.
class RegisterPlugin : public QObject, public RegisterPart {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GALVORA_REGISTER_PART_IID)
    Q_INTERFACES(RegisterPart)

public:
    ExitCode runCommand(int argc, char** argv, const CommandLine& line) override;
    Result<std::unique_ptr<RunInspection>> planInspection(const CommandLine& line) override;
};
