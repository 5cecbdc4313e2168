/*
 * Implements the viewer plugin by passing each call to the viewer's free functions; a window
 * opened counts as success and a null one as failure.
 */
#include "plugin/viewer/viewer_plugin.h"

#include "viewer/log_viewer_window.h"
#include "viewer/plot_command.h"

int ViewerPlugin::runPlotCommand(const CommandLine& line) {
    return ::runPlotCommand({line.plotPath, line.plotOutput, line.plotFrom, line.plotTo,
                             line.plotSize, line.plotEvents});
}

bool ViewerPlugin::openLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent) {
    return ::openLogViewer(path, dialogs, parent) != nullptr;
}

bool ViewerPlugin::followLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent) {
    return ::followLogViewer(path, dialogs, parent) != nullptr;
}
