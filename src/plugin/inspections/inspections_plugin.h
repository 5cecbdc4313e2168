#pragma once

#include "parts/optional_parts.h"

// Inspections in the window, on the register's plugin: the Inspection window and --report.
class InspectionsPlugin : public QObject, public InspectionsPart {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GALVORA_INSPECTIONS_PART_IID)
    Q_INTERFACES(InspectionsPart)

public:
    ExitCode runReportCommand(const CommandLine& line) override;
    void showInspections(MainWindow& window, RecordBook& records, const CommandLine& line) override;
};
