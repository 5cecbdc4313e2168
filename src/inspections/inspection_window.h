#pragma once

#include "meter/reading.h"
#include "meter/reading_limit.h"
#include "register/due_list.h"
#include "register/inspection.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <optional>

class Dialogs;
class InspectionRegister;
class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QStringListModel;
class QTableView;
class QTableWidget;
class QTabWidget;
class RecordBook;
class ResultsModel;

// The Inspection window: a top-level window, like the log viewer, in which the readings of a
// round become the results of a site's test points. A header (site, address, client,
// inspector, instrument and its calibration, date, note, and the limit of points that name
// none), the table of results with their counts under it, and the actions: Take records (the
// last download that reached its end), Capture (F9: the reading shown now), Load plan…,
// Save (into the register), Report…, Print…, Export CSV…, Open… (an earlier inspection,
// read-only until Edit copy) and Export points… (the site's points as a plan). A "Due" tab
// lists the points due for retest, overdue and failed ones marked; a double click starts a
// new inspection of that site with its due points as the plan. A point's context menu in the
// results shows its history; there and in the Due tab it sets the point's retest interval.
// Closing with changes that are not saved asks first. Files, messages and questions go
// through the dialogs it is given; the register, the records and the dialogs must outlive it.
class InspectionWindow : public QMainWindow {
    Q_OBJECT

public:
    // The reading the main window shows now, or nothing while it shows none.
    using LiveReading = std::function<std::optional<Reading>()>;

    enum class Field {
        Site,
        Address,
        Client,
        Inspector,
        Instrument,
        CalibrationDue,
        Date,
        Note,
        DefaultLimit
    };
    enum class Action {
        TakeRecords,
        Capture,
        LoadPlan,
        Save,
        Report,
        Print,
        ExportCsv,
        Open,
        EditCopy,
        ExportPoints
    };

    InspectionWindow(InspectionRegister& inspectionRegister, RecordBook& records,
                     LiveReading liveReading, Dialogs& dialogs, QWidget* parent = nullptr);
    ~InspectionWindow() override;

    // The limit of points that name none, for a new inspection ("9 mA").
    void setDefaultLimit(std::optional<ReadingLimit> limit);

    // What the window shows, for tests.
    ResultsModel& model() const { return *model_; }
    QTableView* table() const { return table_; }
    QWidget* field(Field which) const;
    QAction* action(Action which) const;
    QString countsText() const;
    QTabWidget* tabs() const { return tabs_; }
    QTableWidget* dueTable() const { return dueTable_; }
    // The due list's rows as shown: "site point due status", the marked ones ending in " !".
    QStringList dueRows() const;
    QString statusText() const;
    QStringList pointCompletions() const;
    bool isModified() const { return modified_; }
    bool isReadOnly() const { return readOnly_; }
    // The inspection as Save would store it.
    Inspection inspection() const;

public Q_SLOTS:
    void takeRecords();
    void capture();
    void loadPlan();
    // False when the inspection was not saved; everything typed stays.
    bool save();
    void saveReport();
    void printReport();
    void exportCsv();
    void openInspection();
    void editCopy();
    // Shows the inspection with this id from the register, read-only; false when it cannot
    // be read (the dialogs have said why).
    bool showInspection(qint64 id);
    // Lists again the points due within 30 days, and the overdue and failed ones.
    void refreshDue();
    // Starts a new inspection of the site with its points of the due list as the plan, once
    // what is shown may be left.
    void inspectDue(const QString& site);
    // Shows the results of the site's point over time.
    void showHistory(const QString& pointId);
    // Asks for the retest interval of the site's point, in whole months, and sets it in the
    // register, and in the inspection shown when it names the point. A point only the
    // inspection knows gets it in the register when the inspection is saved.
    void setRetestInterval(const QString& site, const QString& pointId);
    // Writes the points of the site shown, as the register holds them, to a plan CSV file
    // the user chooses.
    void exportPoints();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildFields();
    void buildTable();
    void buildActions();
    void buildDueTab();
    void loadSites();
    void siteChosen(const QString& name);
    void loadSitePoints(const QString& name);
    void showHeader(const Inspection& inspection);
    void setReadOnly(bool readOnly);
    void markModified();
    void refreshState();
    void refreshCounts();
    bool confirmLeave();
    QString suggestedFile(const QString& suffix) const;

    InspectionRegister& register_;
    RecordBook& records_;
    LiveReading liveReading_;
    Dialogs& dialogs_;

    QComboBox* siteBox_ = nullptr;
    QLineEdit* addressEdit_ = nullptr;
    QLineEdit* clientEdit_ = nullptr;
    QLineEdit* inspectorEdit_ = nullptr;
    QLineEdit* instrumentEdit_ = nullptr;
    QDateEdit* calibrationEdit_ = nullptr;
    QDateEdit* dateEdit_ = nullptr;
    QLineEdit* noteEdit_ = nullptr;
    QLineEdit* defaultLimitEdit_ = nullptr;

    ResultsModel* model_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    QStringListModel* pointIds_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* countsLabel_ = nullptr;
    QLabel* stateLabel_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QWidget* inspectionPage_ = nullptr; // the header, the results and their counts
    QTableWidget* dueTable_ = nullptr;
    QList<DueEntry> due_;

    QAction* takeRecordsAction_ = nullptr;
    QAction* captureAction_ = nullptr;
    QAction* loadPlanAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* reportAction_ = nullptr;
    QAction* printAction_ = nullptr;
    QAction* exportCsvAction_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* editCopyAction_ = nullptr;
    QAction* exportPointsAction_ = nullptr;

    QList<Site> sites_;
    qint64 id_ = 0;     // the inspection's number in the register; 0 until it is saved
    qint64 copyOf_ = 0; // the inspection this one was copied from, if any
    bool readOnly_ = false;
    bool modified_ = false;
    bool loading_ = false; // the window fills its own fields; that is no change by the user
};
