#include "plugin/inspections/inspections_plugin.h"

#include "plugin/inspections/inspection_launcher.h"
#include "plugin/inspections/report_command.h"
#include "register/inspection_register.h"
#include "ui/main_window.h"

ExitCode InspectionsPlugin::runReportCommand(const CommandLine& line) {
    return ::runReportCommand(InspectionRegister::locationOf(line.registerPath),
                              line.reportInspection, line.reportOutput);
}

void InspectionsPlugin::showInspections(MainWindow& window, RecordBook& records,
                                        const CommandLine& line) {
    // One launcher per main window: it keeps the Inspection window and asks it first when
    // the main window closes.
    auto* launcher = window.findChild<InspectionLauncher*>(QString(), Qt::FindDirectChildrenOnly);
    if (launcher == nullptr)
        launcher = new InspectionLauncher(window, records,
                                          InspectionRegister::locationOf(line.registerPath));
    launcher->showInspectionWindow();
}
