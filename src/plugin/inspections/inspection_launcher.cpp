/*
 * Opens the Inspection window when the main window's inspectionWanted signal fires, and keeps one
 * open at a time on a register made once here. As a child and event filter of the main window, it
 * lets an Inspection window that refuses to close cancel the main window's close too.
 */
#include "plugin/inspections/inspection_launcher.h"

#include "inspections/inspection_window.h"
#include "register/inspection_register.h"
#include "ui/main_window.h"

#include <QCloseEvent>

InspectionLauncher::InspectionLauncher(MainWindow& window, RecordBook& records,
                                       const QString& location)
    : QObject(&window), window_(window), records_(records),
      register_(std::make_unique<InspectionRegister>(location)) {
    connect(&window_, &MainWindow::inspectionWanted, this,
            &InspectionLauncher::showInspectionWindow);
    window_.installEventFilter(this);
}

InspectionLauncher::~InspectionLauncher() { delete inspectionWindow_; }

InspectionWindow* InspectionLauncher::inspectionWindow() const { return inspectionWindow_; }

void InspectionLauncher::showInspectionWindow() {
    if (!inspectionWindow_) {
        inspectionWindow_ = new InspectionWindow(
            *register_, records_, [this] { return window_.liveReading(); }, window_.dialogs());
        // Closing deletes the window and nulls the QPointer, so the next request builds a new one.
        inspectionWindow_->setAttribute(Qt::WA_DeleteOnClose);
        inspectionWindow_->setDefaultLimit(window_.limit());
    }
    inspectionWindow_->show();
    inspectionWindow_->raise();
    inspectionWindow_->activateWindow();
}

bool InspectionLauncher::eventFilter(QObject* watched, QEvent* event) {
    // close() returns false when the Inspection window stays open, such as for unsaved changes;
    // ignoring and consuming the event keeps the main window open.
    if (watched == &window_ && event->type() == QEvent::Close && inspectionWindow_ &&
        !inspectionWindow_->close()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
