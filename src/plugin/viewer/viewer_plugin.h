#pragma once

#include "parts/optional_parts.h"

// The log viewer's plugin: the viewer window and --plot.
class ViewerPlugin : public QObject, public ViewerPart {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GALVORA_VIEWER_PART_IID)
    Q_INTERFACES(ViewerPart)

public:
    int runPlotCommand(const CommandLine& line) override;
    bool openLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent) override;
    bool followLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent) override;
};
