#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class InspectionRegister;
class InspectionWindow;
class MainWindow;
class RecordBook;

// Opens the Inspection window when the main window asks ("Inspection…"), on the register at
// `location`, and keeps one open at a time. Closing the main window first closes the
// Inspection window, which asks about changes that are not saved; when the user keeps them
// open, the main window stays open too.
class InspectionLauncher : public QObject {
    Q_OBJECT

public:
    InspectionLauncher(MainWindow& window, RecordBook& records, const QString& location);
    ~InspectionLauncher() override;

    // The Inspection window on view, or null.
    InspectionWindow* inspectionWindow() const;

    // Shows the Inspection window, opening it when none is open.
    void showInspectionWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindow& window_;
    RecordBook& records_;
    std::unique_ptr<InspectionRegister> register_;
    QPointer<InspectionWindow> inspectionWindow_;
};
