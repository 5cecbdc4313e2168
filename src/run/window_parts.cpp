/*
 * Answers the window's log-view and inspection requests by loading the matching plugin, showing a
 * failed load in an error dialog titled after the request. The inspection handler is bound to a
 * guard object deleted after the first successful load, so later requests skip it; a failed load
 * keeps it for a retry.
 */
#include "run/window_parts.h"

#include "dialogs/dialogs.h"
#include "parts/optional_parts.h"
#include "run/part_loader.h"
#include "ui/main_window.h"

namespace {

// Null when the plugin fails; the error goes to a dialog under title, and the window carries on.
template <class Interface>
Interface* partForWindow(Part part, MainWindow& window, const QString& title) {
    const Result<Interface*> loaded = loadPart<Interface>(part);
    if (!loaded.ok()) {
        window.dialogs().showError(&window, title, loaded.error());
        return nullptr;
    }
    return *loaded;
}

} // namespace

void offerOptionalParts(MainWindow& window, RecordBook& records, const CommandLine& line) {
    QObject::connect(
        &window, &MainWindow::logViewWanted, &window, [&window](const QString& path, bool follow) {
            ViewerPart* viewer =
                partForWindow<ViewerPart>(Part::Viewer, window, QStringLiteral("Open log"));
            if (viewer && follow)
                viewer->followLogViewer(path, window.dialogs(), &window);
            else if (viewer)
                viewer->openLogViewer(path, window.dialogs(), &window);
        });
    // Once open, the Inspection window answers "Inspection…" itself, and is asked first when
    // the main window closes.
    auto* firstInspection = new QObject(&window);
    QObject::connect(&window, &MainWindow::inspectionWanted, firstInspection,
                     [&window, &records, line, firstInspection] {
                         InspectionsPart* inspections = partForWindow<InspectionsPart>(
                             Part::Inspections, window, QStringLiteral("Inspection"));
                         if (!inspections)
                             return;
                         // deleteLater waits for the event loop, so this lambda still finishes
                         // before the guard and its connection go.
                         firstInspection->deleteLater();
                         inspections->showInspections(window, records, line);
                     });
}
