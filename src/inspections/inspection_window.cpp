/*
 * Shows one inspection to fill in, save, reopen, report and export, next to a Due tab of the
 * register's points that are due. The header fields and the results table (a ResultsModel behind a
 * sort proxy) together make the Inspection that inspection() returns and that the report, print,
 * CSV export and save all use. id_, copyOf_, modified_, readOnly_ and loading_ carry the state:
 * loading_ is raised while the code fills fields itself, so their change signals neither reload a
 * site nor mark the inspection modified. A saved or opened inspection is read-only; Edit copy
 * turns it into a new unsaved one, and double-clicking a due point starts a new inspection whose
 * plan is that site's due points.
 */
#include "inspections/inspection_window.h"

#include "dialogs/dialogs.h"
#include "inspections/inspection_report.h"
#include "inspections/results_model.h"
#include "io/file_save.h"
#include "records/record_book.h"
#include "register/inspection_register.h"
#include "register/plan_csv.h"
#include "register/points_export.h"
#include "register/results_csv.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPrinter>
#include <QRegularExpression>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString kPdfFilter = QStringLiteral("PDF (*.pdf)");
const QString kCsvFilter = QStringLiteral("CSV (*.csv)");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
// The calibration due date shows this while none is given.
const QDate kNoDate(2000, 1, 1);

// Ends the edit of a cell when Enter is pressed in the list of its completer, as Enter in the
// cell does: the list takes that key before the cell's delegate could see it. The edit ends
// once the completer has put the chosen id into the cell.
class CompletionEnter : public QObject {
public:
    // Parented to the line edit, so it is deleted together with the cell's editor.
    CompletionEnter(QLineEdit* editor, std::function<void()> endEdit)
        : QObject(editor), endEdit_(std::move(endEdit)) {}

protected:
    // Always returns false, so the popup still handles Enter and puts the chosen id into the cell;
    // the queued call runs endEdit_ only after that, once the text is in place.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                QMetaObject::invokeMethod(this, endEdit_, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> endEdit_;
};

// The point column's editor completes from the site's point ids.
class PointDelegate : public QStyledItemDelegate {
public:
    PointDelegate(QStringListModel* ids, QObject* parent)
        : QStyledItemDelegate(parent), ids_(ids) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // Only a QLineEdit editor gets the completer; any other editor comes back as the base
        // class made it.
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            // The completer belongs to the line edit and reads the shared ids_ model, which
            // loadSitePoints refills whenever the site changes.
            auto* completer = new QCompleter(ids_, line);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            line->setCompleter(completer);
            // createEditor is const but commitData and closeEditor are signals of this delegate,
            // so the const is cast away to emit them; the lambda's line is the CompletionEnter's
            // parent, so it never outlives the editor.
            auto* self = const_cast<PointDelegate*>(this);
            completer->popup()->installEventFilter(new CompletionEnter(line, [self, line] {
                // The data is committed before the editor closes, so the model already holds the
                // chosen id when the cell stops editing.
                Q_EMIT self->commitData(line);
                Q_EMIT self->closeEditor(line, QAbstractItemDelegate::SubmitModelCache);
            }));
        }
        return editor;
    }

private:
    QStringListModel* ids_;
};

// The limit column's editor holds on to a text that is no limit: Enter and Tab refuse it
// with the reason and leave the cell in editing, so that it can be put right.
class LimitDelegate : public QStyledItemDelegate {
public:
    LimitDelegate(std::function<void(const QString&)> refuse, QObject* parent)
        : QStyledItemDelegate(parent), refuse_(std::move(refuse)) {}

protected:
    // QStyledItemDelegate installs this filter on each of its editors; returning true swallows the
    // key, so the editor stays open and its text is neither committed nor moved past.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* editor = qobject_cast<QLineEdit*>(object);
        if (editor != nullptr && event->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                // An empty refusal means the text is a valid limit, and the key then goes to the
                // base filter, which commits and moves on; other keys, Escape among them, always
                // go there.
                if (const QString refusal = limitRefusal(editor->text()); !refusal.isEmpty()) {
                    refuse_(refusal);
                    return true;
                }
                break;
            default:
                break;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    std::function<void(const QString&)> refuse_;
};

// A field that may not be changed looks it: drawn on the window's colour instead of the
// white of a field that takes typing, as read-only fields are on most desktops.
void showReadOnly(QWidget* field, bool readOnly) {
    // A default QPalette puts back the application's colours when a field becomes editable again;
    // a read-only field copies its Window colour into Base.
    QPalette palette;
    if (readOnly)
        palette.setColor(QPalette::Base, field->palette().color(QPalette::Window));
    field->setPalette(palette);
}

QDate dateOf(const QDateEdit* edit) {
    // The minimum date stands for "not given" and yields an invalid QDate, which the report prints
    // as the dash.
    return edit->date() == edit->minimumDate() ? QDate() : edit->date();
}

// Where a file is offered to be saved: the user's documents, or else the home folder.
QString documentsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty documents path, or one that is not an existing folder, falls back to the home
    // folder.
    return folder.isEmpty() || !QFileInfo(folder).isDir() ? QDir::homePath() : folder;
}

} // namespace

InspectionWindow::InspectionWindow(InspectionRegister& inspectionRegister, RecordBook& records,
                                   LiveReading liveReading, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), register_(inspectionRegister), records_(records),
      liveReading_(std::move(liveReading)), dialogs_(dialogs) {
    // loading_ stays raised while the window is built, so the signals fired as fields are set and
    // loadSites fills the site box neither run siteChosen nor mark the inspection modified.
    loading_ = true;
    tabs_ = new QTabWidget(this);
    auto* central = new QWidget(tabs_);
    new QVBoxLayout(central);
    tabs_->addTab(central, QStringLiteral("Inspection"));
    setCentralWidget(tabs_);
    inspectionPage_ = central;
    buildFields();
    buildTable();
    // buildDueTab comes after buildTable because it also installs the context menu on table_.
    buildActions();
    buildDueTab();
    loadSites();
    loading_ = false;
    // refreshState reads siteBox_ and stateLabel_, so it runs only once both exist.
    refreshState();
    refreshCounts();
    resize(1100, 720);
}

InspectionWindow::~InspectionWindow() = default;

void InspectionWindow::buildFields() {
    auto* header = new QWidget(inspectionPage_);
    auto* columns = new QHBoxLayout(header);
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    siteBox_ = new QComboBox(header);
    // With NoInsert a typed name that is no known site stays as text and is not added to the list;
    // inspection() reads the site from currentText.
    siteBox_->setEditable(true);
    siteBox_->setInsertPolicy(QComboBox::NoInsert);
    addressEdit_ = new QLineEdit(header);
    clientEdit_ = new QLineEdit(header);
    inspectorEdit_ = new QLineEdit(header);
    instrumentEdit_ = new QLineEdit(header);
    calibrationEdit_ = new QDateEdit(header);
    calibrationEdit_->setDisplayFormat(kDateFormat);
    calibrationEdit_->setCalendarPopup(true);
    // At the minimum date the edit shows the special text "not given" instead of the date.
    calibrationEdit_->setMinimumDate(kNoDate);
    calibrationEdit_->setSpecialValueText(QStringLiteral("not given"));
    calibrationEdit_->setDate(kNoDate);
    dateEdit_ = new QDateEdit(QDate::currentDate(), header);
    dateEdit_->setDisplayFormat(kDateFormat);
    dateEdit_->setCalendarPopup(true);
    noteEdit_ = new QLineEdit(header);
    defaultLimitEdit_ = new QLineEdit(header);
    defaultLimitEdit_->setPlaceholderText(QStringLiteral("rcd30, 3.5mA, …"));
    defaultLimitEdit_->setToolTip(QStringLiteral("The limit of the points that name none, as "
                                                 "--limit reads it"));

    left->addRow(QStringLiteral("Site:"), siteBox_);
    left->addRow(QStringLiteral("Address:"), addressEdit_);
    left->addRow(QStringLiteral("Client:"), clientEdit_);
    left->addRow(QStringLiteral("Note:"), noteEdit_);
    right->addRow(QStringLiteral("Inspector:"), inspectorEdit_);
    right->addRow(QStringLiteral("Instrument:"), instrumentEdit_);
    right->addRow(QStringLiteral("Calibration due:"), calibrationEdit_);
    right->addRow(QStringLiteral("Date:"), dateEdit_);
    right->addRow(QStringLiteral("Default limit:"), defaultLimitEdit_);
    qobject_cast<QVBoxLayout*>(inspectionPage_->layout())->addWidget(header);

    connect(siteBox_, &QComboBox::currentTextChanged, this, &InspectionWindow::siteChosen);
    // textEdited, unlike textChanged, ignores setText, so text that showHeader or siteChosen puts
    // in does not count as an edit; QDateEdit has no such signal, so its dateChanged relies on the
    // loading_ guard in markModified.
    for (QLineEdit* edit : {addressEdit_, clientEdit_, inspectorEdit_, instrumentEdit_, noteEdit_})
        connect(edit, &QLineEdit::textEdited, this, &InspectionWindow::markModified);
    for (QDateEdit* edit : {calibrationEdit_, dateEdit_})
        connect(edit, &QDateEdit::dateChanged, this, &InspectionWindow::markModified);
    // The model gets every edit of the default limit at once, trimmed, not only at save.
    connect(defaultLimitEdit_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_->setDefaultLimit(text.trimmed());
        markModified();
    });
}

void InspectionWindow::buildTable() {
    // model_ holds the rows and sorted_ only orders them for the view, so any index that comes
    // from table_ is a proxy index and has to be read through sorted_.
    model_ = new ResultsModel(this);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(ResultsModel::kSortRole);
    pointIds_ = new QStringListModel(this);

    table_ = new QTableView(inspectionPage_);
    table_->setModel(sorted_);
    table_->setSortingEnabled(true);
    // Column -1 means no sort column: the proxy keeps the model's order until a header is clicked.
    table_->sortByColumn(-1, Qt::AscendingOrder); // the order the rows were taken in
    table_->setItemDelegateForColumn(ResultsModel::PointColumn,
                                     new PointDelegate(pointIds_, table_));
    table_->setItemDelegateForColumn(
        ResultsModel::LimitColumn,
        new LimitDelegate(
            [this](const QString& reason) { statusBar()->showMessage(reason, 10000); }, table_));
    table_->horizontalHeader()->setStretchLastSection(true);
    // AnyKeyPressed lets typing on a selected cell start editing it.
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    countsLabel_ = new QLabel(inspectionPage_);
    countsLabel_->setWordWrap(true);
    countsLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = qobject_cast<QVBoxLayout*>(inspectionPage_->layout());
    layout->addWidget(table_, 1);
    layout->addWidget(countsLabel_);

    stateLabel_ = new QLabel(this);
    statusBar()->addPermanentWidget(stateLabel_, 1);

    // Any change in the rows recomputes the counts and marks the inspection modified; markModified
    // ignores it while loading or read-only.
    connect(model_, &ResultsModel::contentsChanged, this, [this] {
        refreshCounts();
        markModified();
    });
    connect(model_, &ResultsModel::editRefused, this,
            [this](const QString& reason) { statusBar()->showMessage(reason, 10000); });
}

void InspectionWindow::buildActions() {
    QToolBar* bar = addToolBar(QStringLiteral("Inspection"));
    bar->setMovable(false);
    // add takes a slot returning void and connects triggered to it; a shortcut, when given, acts
    // only within this window.
    const auto add = [&](const QString& text, void (InspectionWindow::*slot)(),
                         const QKeySequence& key = {}) {
        auto* action = new QAction(text, this);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WindowShortcut);
        }
        connect(action, &QAction::triggered, this, slot);
        bar->addAction(action);
        return action;
    };
    takeRecordsAction_ = add(QStringLiteral("Take records"), &InspectionWindow::takeRecords);
    captureAction_ = add(QStringLiteral("Capture"), &InspectionWindow::capture, Qt::Key_F9);
    captureAction_->setToolTip(QStringLiteral("Adds the reading shown now (F9)"));
    loadPlanAction_ = add(QStringLiteral("Load plan…"), &InspectionWindow::loadPlan);
    bar->addSeparator();
    // Save is built by hand because save() returns bool and does not fit add's void slot; the
    // lambda drops the result.
    saveAction_ = new QAction(QStringLiteral("Save"), this);
    saveAction_->setShortcuts(QKeySequence::Save);
    saveAction_->setShortcutContext(Qt::WindowShortcut);
    connect(saveAction_, &QAction::triggered, this, [this] { save(); });
    bar->addAction(saveAction_);
    reportAction_ = add(QStringLiteral("Report…"), &InspectionWindow::saveReport);
    printAction_ =
        add(QStringLiteral("Print…"), &InspectionWindow::printReport, QKeySequence::Print);
    exportCsvAction_ = add(QStringLiteral("Export CSV…"), &InspectionWindow::exportCsv);
    bar->addSeparator();
    openAction_ = add(QStringLiteral("Open…"), &InspectionWindow::openInspection);
    editCopyAction_ = add(QStringLiteral("Edit copy"), &InspectionWindow::editCopy);
    bar->addSeparator();
    exportPointsAction_ = add(QStringLiteral("Export points…"), &InspectionWindow::exportPoints);
    exportPointsAction_->setToolTip(
        QStringLiteral("Saves the site's points, as the register holds them, as a plan"));
}

void InspectionWindow::loadSites() {
    const Result<QList<Site>> sites = register_.sites();
    // On failure sites_ and the site box keep their earlier contents.
    if (!sites.ok()) {
        statusBar()->showMessage(sites.error());
        return;
    }
    sites_ = *sites;
    // clear and addItem would replace what is typed with the first site, so the typed text is put
    // back afterward; loading_ is raised meanwhile so siteChosen ignores the changes, and its old
    // value is restored so a call made while already loading stays loading.
    const QString typed = siteBox_->currentText();
    const bool wasLoading = loading_;
    loading_ = true;
    siteBox_->clear();
    for (const Site& site : sites_)
        siteBox_->addItem(site.name);
    siteBox_->setEditText(typed);
    loading_ = wasLoading;
}

void InspectionWindow::siteChosen(const QString& name) {
    // Ignored while read-only, so choosing a site never refills a saved inspection's fields.
    if (readOnly_ || loading_)
        return;
    // Names must match exactly, case included; when none matches, the address and client keep what
    // was typed, and with two sites of one name the later one wins.
    for (const Site& site : sites_) {
        if (site.name != name)
            continue;
        addressEdit_->setText(site.address);
        clientEdit_->setText(site.client);
    }
    // The points reload even for an unknown name, which empties the completions.
    loadSitePoints(name);
    markModified();
}

void InspectionWindow::loadSitePoints(const QString& name) {
    QList<TestPoint> points;
    // Only a known site is looked up in the register; an unknown site, or a failed read, gives the
    // model an empty list of points.
    if (std::any_of(sites_.begin(), sites_.end(), [&](const Site& s) { return s.name == name; })) {
        const Result<QList<TestPoint>> known = register_.points(name);
        if (known.ok())
            points = *known;
        else
            statusBar()->showMessage(known.error());
    }
    model_->setSitePoints(points);
    QStringList ids;
    for (const TestPoint& point : points)
        ids.append(point.id);
    pointIds_->setStringList(ids);
}

void InspectionWindow::setDefaultLimit(std::optional<ReadingLimit> limit) {
    // Removing the spaces turns a limitText such as "9 mA" into "9mA"; setText fires no
    // textEdited, so the model is told here and nothing is marked modified.
    const QString text = limit ? limitText(*limit).remove(u' ') : QString();
    defaultLimitEdit_->setText(text);
    model_->setDefaultLimit(text);
}

// --- Filling it ------------------------------------------------------------------------

void InspectionWindow::takeRecords() {
    if (readOnly_)
        return;
    if (records_.downloadedCount() == 0) {
        dialogs_.showNotice(this, QStringLiteral("Take records"),
                            QStringLiteral("There are no downloaded records to take: History "
                                           "downloads the records stored in the meter."));
        return;
    }
    // The message counts every downloaded record, whatever takeRecords made of them.
    model_->takeRecords(records_.downloadedRecords());
    statusBar()->showMessage(QStringLiteral("%1 records taken.").arg(records_.downloadedCount()),
                             5000);
}

void InspectionWindow::capture() {
    if (readOnly_)
        return;
    // An empty liveReading_ is treated as no reading shown.
    const std::optional<Reading> reading = liveReading_ ? liveReading_() : std::nullopt;
    if (!reading) {
        const QString text =
            QStringLiteral("No reading is shown now, so nothing was captured: the main "
                           "window's Current view shows the meter's readings while it answers.");
        statusBar()->showMessage(text, 10000);
        dialogs_.showNotice(this, QStringLiteral("Capture"), text);
        return;
    }
    // The reading's own wall-clock time is kept when valid; otherwise the time of the capture is
    // used.
    const QDateTime time =
        reading->time().wall.isValid() ? reading->time().wall : QDateTime::currentDateTime();
    model_->addCapture(*reading, time);
    table_->scrollToBottom();
}

void InspectionWindow::loadPlan() {
    if (readOnly_)
        return;
    const QString path = dialogs_.openFileName(this, QStringLiteral("Load plan"),
                                               {kCsvFilter, QStringLiteral("All Files (*)")});
    if (path.isEmpty())
        return;
    const PlanRead plan = readPlanFile(path);
    // Any problem rejects the whole plan, and the model keeps the plan it had.
    if (!plan.problems.isEmpty()) {
        dialogs_.showError(
            this, QStringLiteral("Load plan"),
            QStringLiteral("The plan %1 was not loaded:\n%2")
                .arg(QDir::toNativeSeparators(path), problemsTold(plan.problems).join(u'\n')));
        return;
    }
    model_->setPlan(plan);
    statusBar()->showMessage(QStringLiteral("A plan of %1 points loaded from %2.")
                                 .arg(plan.points.size())
                                 .arg(QFileInfo(path).fileName()),
                             5000);
}

// --- What is shown ---------------------------------------------------------------------

Inspection InspectionWindow::inspection() const {
    // The model supplies the results, points and plan, and the fields supply the header: the site
    // name and default limit are trimmed, while the address and client are taken as typed.
    Inspection inspection = model_->inspection();
    inspection.id = id_;
    inspection.site = {siteBox_->currentText().trimmed(), addressEdit_->text(),
                       clientEdit_->text()};
    inspection.date = dateEdit_->date();
    inspection.inspector = inspectorEdit_->text();
    inspection.instrument = instrumentEdit_->text();
    inspection.calibrationDue = dateOf(calibrationEdit_);
    inspection.note = noteEdit_->text();
    inspection.defaultLimit = defaultLimitEdit_->text().trimmed();
    return inspection;
}

void InspectionWindow::showHeader(const Inspection& inspection) {
    // While loading_ is raised, the setEditText below does not run siteChosen, so a saved
    // inspection's address and client are not replaced by the register's current ones, and the
    // dateChanged signals do not mark it modified.
    loading_ = true;
    siteBox_->setEditText(inspection.site.name);
    addressEdit_->setText(inspection.site.address);
    clientEdit_->setText(inspection.site.client);
    inspectorEdit_->setText(inspection.inspector);
    instrumentEdit_->setText(inspection.instrument);
    calibrationEdit_->setDate(inspection.calibrationDue.isValid() ? inspection.calibrationDue
                                                                  : kNoDate);
    dateEdit_->setDate(inspection.date);
    noteEdit_->setText(inspection.note);
    defaultLimitEdit_->setText(inspection.defaultLimit);
    loading_ = false;
}

void InspectionWindow::markModified() {
    // A read-only inspection never becomes modified.
    if (loading_ || readOnly_)
        return;
    modified_ = true;
    refreshState();
}

// The window state is not refreshed here; callers call refreshState afterward.
void InspectionWindow::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    model_->setReadOnly(readOnly);
    siteBox_->setEnabled(!readOnly);
    for (QLineEdit* edit : {addressEdit_, clientEdit_, inspectorEdit_, instrumentEdit_, noteEdit_,
                            defaultLimitEdit_}) {
        edit->setReadOnly(readOnly);
        showReadOnly(edit, readOnly);
    }
    for (QDateEdit* edit : {calibrationEdit_, dateEdit_}) {
        edit->setReadOnly(readOnly);
        showReadOnly(edit, readOnly);
    }
    // Report, Print, Export CSV, Open and Export points stay enabled either way; Edit copy is
    // enabled only while read-only.
    for (QAction* action : {takeRecordsAction_, captureAction_, loadPlanAction_, saveAction_})
        action->setEnabled(!readOnly);
    editCopyAction_->setEnabled(readOnly);
}

void InspectionWindow::refreshState() {
    const QString site = siteBox_->currentText().trimmed();
    QString state;
    QString caption =
        id_ > 0 ? QStringLiteral("Inspection %1").arg(id_) : QStringLiteral("Inspection");
    if (!site.isEmpty())
        caption += QStringLiteral(" — ") + site;
    if (readOnly_) {
        state = QStringLiteral("Inspection %1, saved in the register: read-only. Edit copy "
                               "makes a new inspection of it.")
                    .arg(id_);
        caption += QStringLiteral(" — saved");
    } else if (copyOf_ > 0) {
        state = QStringLiteral("A copy of inspection %1, not saved.").arg(copyOf_);
        caption += QStringLiteral(" — not saved");
    } else {
        state = QStringLiteral("Not saved.");
        caption += QStringLiteral(" — not saved");
    }
    // Qt replaces "[*]" with its modified mark while setWindowModified is true, and hides it
    // otherwise.
    setWindowTitle(caption + QStringLiteral("[*]"));
    setWindowModified(modified_);
    stateLabel_->setText(state);
}

void InspectionWindow::refreshCounts() {
    const Inspection shown = model_->inspection();
    // Counts come from the model alone, so header fields do not affect them.
    QString text = countsDetailText(countResults(shown));
    const QStringList missing = pointsNotTested(shown);
    if (!missing.isEmpty())
        text += QStringLiteral("\nNot tested: ") + missing.join(QStringLiteral(", "));
    countsLabel_->setText(text);
}

// --- Acting on it ----------------------------------------------------------------------

bool InspectionWindow::save() {
    if (readOnly_)
        return true;
    // An edit under way is taken first.
    if (QWidget* editor = focusWidget(); editor && table_->viewport()->isAncestorOf(editor))
        Q_EMIT table_->itemDelegateForIndex(table_->currentIndex())->commitData(editor);
    const Inspection shown = inspection();
    // A register on a server may keep the window waiting a few seconds; it says for what.
    statusBar()->showMessage(QStringLiteral("Saving in the register %1…").arg(register_.where()));
    // The register call blocks the event loop, so the message is painted now or it would not show
    // while waiting.
    statusBar()->repaint();
    const Result<qint64> saved = register_.save(shown);
    // On failure id_, readOnly_ and modified_ stay as they were, so saving can be tried again.
    if (!saved.ok()) {
        // Everything typed stays in the window.
        statusBar()->showMessage(QStringLiteral("Not saved: ") + saved.error());
        dialogs_.showError(this, QStringLiteral("Save"), saved.error());
        return false;
    }
    id_ = *saved;
    copyOf_ = 0;
    modified_ = false;
    // Saving may have created a new site, so the site list reloads; refreshState runs after
    // setReadOnly because it reads readOnly_ and the new id_.
    loadSites();
    setReadOnly(true);
    refreshState();
    refreshDue();
    statusBar()->showMessage(
        QStringLiteral("Saved as inspection %1 in %2.").arg(id_).arg(register_.where()), 10000);
    return true;
}

QString InspectionWindow::suggestedFile(const QString& suffix) const {
    // A saved inspection's file is named by its id, ending in "-12.pdf" for inspection 12; an
    // unsaved one gets a name with the current time in it.
    const QString name = id_ > 0 ? QStringLiteral("galvora-inspection-%1.%2").arg(id_).arg(suffix)
                                 : timestampedFileName(QStringLiteral("galvora-inspection"),
                                                       QDateTime::currentDateTime(), suffix);
    return QDir(documentsFolder()).filePath(name);
}

void InspectionWindow::saveReport() {
    const QString path = chooseFileToSave(dialogs_, this, suggestedFile(QStringLiteral("pdf")),
                                          {kPdfFilter}, kPdfFilter);
    if (path.isEmpty())
        return;
    // The report shows what the window holds now, unsaved edits included, not what the register
    // holds.
    const std::optional<QByteArray> pdf = inspectionReportPdf(inspection());
    const Result<> result =
        pdf ? writeWholeFile(path, *pdf)
            : Result<>(Failure{QStringLiteral("The report could not be laid out.")});
    if (!result.ok())
        dialogs_.showError(this, QStringLiteral("Report"),
                           QStringLiteral("The report could not be saved to %1.\n\n%2")
                               .arg(QDir::toNativeSeparators(path), result.error()));
}

void InspectionWindow::printReport() {
    QPrinter printer(QPrinter::HighResolution);
    // The printer is set up before the dialog, so the dialog opens on A4 portrait with 15 mm
    // margins; a cancelled dialog ends silently, while a setup that failed skips the dialog and
    // shows its error.
    Result<> result = prepareInspectionReport(printer);
    if (result.ok()) {
        if (!dialogs_.setUpPrinter(this, printer))
            return;
        result = printInspectionReport(printer, inspection());
    }
    if (!result.ok())
        dialogs_.showError(
            this, QStringLiteral("Print"),
            QStringLiteral("The report could not be printed.\n\n%1").arg(result.error()));
}

void InspectionWindow::exportCsv() {
    const QString path = chooseFileToSave(dialogs_, this, suggestedFile(QStringLiteral("csv")),
                                          {kCsvFilter}, kCsvFilter);
    if (path.isEmpty())
        return;
    const Result<> result = writeWholeFile(path, resultsCsv(inspection()));
    if (!result.ok())
        dialogs_.showError(this, QStringLiteral("Export CSV"),
                           QStringLiteral("The results could not be saved to %1.\n\n%2")
                               .arg(QDir::toNativeSeparators(path), result.error()));
}

void InspectionWindow::openInspection() {
    // confirmLeave may save first; when the user cancels, or the save fails, nothing is opened.
    if (!confirmLeave())
        return;
    const Result<QList<InspectionSummary>> list = register_.inspections();
    if (!list.ok()) {
        dialogs_.showError(this, QStringLiteral("Open"), list.error());
        return;
    }
    if (list->isEmpty()) {
        dialogs_.showNotice(this, QStringLiteral("Open"),
                            QStringLiteral("The register holds no inspection yet."));
        return;
    }
    QStringList items;
    for (const InspectionSummary& entry : *list)
        items.append(QStringLiteral("%1 · %2 · %3 · %4 · %5 tested, %6 failed")
                         .arg(entry.id)
                         .arg(entry.date.toString(kDateFormat), entry.site, entry.inspector)
                         .arg(entry.tested)
                         .arg(entry.failed));
    // The chosen index points straight into list, because items were built in list's order.
    const std::optional<int> chosen =
        dialogs_.chooseItem(this, QStringLiteral("Open"), QStringLiteral("Inspection:"), items);
    if (chosen)
        showInspection(list->at(*chosen).id);
}

bool InspectionWindow::showInspection(qint64 id) {
    const Result<Inspection> read = register_.inspection(id);
    // A failed read leaves the window as it was.
    if (!read.ok()) {
        dialogs_.showError(this, QStringLiteral("Open"), read.error());
        return false;
    }
    loading_ = true;
    id_ = id;
    copyOf_ = 0;
    modified_ = false;
    // Read-only is set before showHeader and setInspection, so markModified ignores their change
    // signals even after showHeader has dropped loading_.
    setReadOnly(true);
    showHeader(*read);
    model_->setInspection(*read);
    loading_ = false;
    refreshCounts();
    refreshState();
    return true;
}

void InspectionWindow::editCopy() {
    if (!readOnly_)
        return;
    // The copy keeps every field and row; only the id is dropped, and copyOf_ keeps the source's
    // id for the status line.
    copyOf_ = id_;
    id_ = 0;
    setReadOnly(false);
    // The site's points are loaded again for editing, because opening a saved inspection does not
    // load them.
    loadSitePoints(siteBox_->currentText());
    // The copy counts as modified at once, so leaving it asks first.
    modified_ = true;
    refreshState();
}

bool InspectionWindow::confirmLeave() {
    if (!modified_)
        return true;
    // Choosing Save leaves only when the save succeeds; Cancel, or a failed save, keeps the window
    // open.
    switch (dialogs_.askAboutUnsavedChanges(
        this, QStringLiteral("This inspection has changes that are not saved in the register. "
                             "Save them?"))) {
    case UnsavedChanges::Save:
        return save();
    case UnsavedChanges::Discard:
        return true;
    case UnsavedChanges::Cancel:
        break;
    }
    return false;
}

void InspectionWindow::closeEvent(QCloseEvent* event) {
    if (confirmLeave())
        event->accept();
    else
        event->ignore();
}

QWidget* InspectionWindow::field(Field which) const {
    switch (which) {
    case Field::Site:
        return siteBox_;
    case Field::Address:
        return addressEdit_;
    case Field::Client:
        return clientEdit_;
    case Field::Inspector:
        return inspectorEdit_;
    case Field::Instrument:
        return instrumentEdit_;
    case Field::CalibrationDue:
        return calibrationEdit_;
    case Field::Date:
        return dateEdit_;
    case Field::Note:
        return noteEdit_;
    case Field::DefaultLimit:
        return defaultLimitEdit_;
    }
    // Reached only with a value outside the enumerators, since every case returns.
    return nullptr;
}

QAction* InspectionWindow::action(Action which) const {
    switch (which) {
    case Action::TakeRecords:
        return takeRecordsAction_;
    case Action::Capture:
        return captureAction_;
    case Action::LoadPlan:
        return loadPlanAction_;
    case Action::Save:
        return saveAction_;
    case Action::Report:
        return reportAction_;
    case Action::Print:
        return printAction_;
    case Action::ExportCsv:
        return exportCsvAction_;
    case Action::Open:
        return openAction_;
    case Action::EditCopy:
        return editCopyAction_;
    case Action::ExportPoints:
        return exportPointsAction_;
    }
    return nullptr;
}

QString InspectionWindow::countsText() const { return countsLabel_->text(); }

QString InspectionWindow::statusText() const { return stateLabel_->text(); }

QStringList InspectionWindow::pointCompletions() const { return pointIds_->stringList(); }

// --- What is due, and each point's history ----------------------------------------------

namespace {

// The order must match the header labels in buildDueTab and the texts list in refreshDue;
// DueColumnCount is the number of columns.
enum DueColumn {
    DueSite,
    DuePoint,
    DueDescription,
    DueLocation,
    DueLastInspection,
    DueLastReading,
    DueLastVerdict,
    DueDate,
    DueStatusColumn,
    DueColumnCount
};

} // namespace

void InspectionWindow::buildDueTab() {
    dueTable_ = new QTableWidget(0, DueColumnCount, tabs_);
    dueTable_->setHorizontalHeaderLabels({QStringLiteral("Site"), QStringLiteral("Point"),
                                          QStringLiteral("Description"), QStringLiteral("Location"),
                                          QStringLiteral("Last inspection"),
                                          QStringLiteral("Last reading"), QStringLiteral("Verdict"),
                                          QStringLiteral("Due"), QStringLiteral("Status")});
    dueTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dueTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    dueTable_->horizontalHeader()->setStretchLastSection(true);
    dueTable_->setToolTip(QStringLiteral("Double click a point to start a new inspection of its "
                                         "site with its due points as the plan"));
    tabs_->addTab(dueTable_, QStringLiteral("Due"));
    // The due list is read again every time its tab is shown.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabs_->widget(index) == dueTable_)
            refreshDue();
    });
    connect(dueTable_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // The row indexes due_ directly, because the due table is not sorted and keeps due_'s
        // order.
        if (row >= 0 && row < due_.size())
            inspectDue(due_[row].standing.site);
    });

    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = table_->indexAt(at);
        if (!index.isValid())
            return;
        // The row is read through sorted_ in the point column, so it gives the point of the row
        // clicked under any sort order.
        const QString pointId =
            sorted_->index(index.row(), ResultsModel::PointColumn).data().toString().trimmed();
        if (pointId.isEmpty())
            return;
        // The site is taken when the menu opens, and the retest action keeps it even if the field
        // changes later.
        const QString site = siteBox_->currentText().trimmed();
        QMenu menu(this);
        menu.addAction(QStringLiteral("History of %1…").arg(pointId), this,
                       [this, pointId] { showHistory(pointId); });
        menu.addAction(QStringLiteral("Retest interval of %1…").arg(pointId), this,
                       [this, site, pointId] { setRetestInterval(site, pointId); });
        menu.exec(table_->viewport()->mapToGlobal(at));
    });
    dueTable_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dueTable_, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int row = dueTable_->rowAt(at.y());
        if (row < 0 || row >= due_.size())
            return;
        const QString site = due_[row].standing.site;
        const QString pointId = due_[row].standing.point.id;
        QMenu menu(this);
        menu.addAction(QStringLiteral("Retest interval of %1…").arg(pointId), this,
                       [this, site, pointId] { setRetestInterval(site, pointId); });
        menu.exec(dueTable_->viewport()->mapToGlobal(at));
    });
}

void InspectionWindow::refreshDue() {
    // Another Galvora may have saved sites since: a due point's site comes with its address.
    loadSites();
    const Result<QList<DueEntry>> due =
        register_.dueList(QDate::currentDate(), kDefaultDueWithinDays);
    if (!due.ok()) {
        statusBar()->showMessage(due.error());
        return;
    }
    due_ = *due;
    // Every cell gets a new item, which replaces the one before and is owned by the table.
    dueTable_->setRowCount(int(due_.size()));
    for (int row = 0; row < due_.size(); ++row) {
        const DueEntry& entry = due_[row];
        const PointStanding& standing = entry.standing;
        const std::optional<InspectionResult>& last = standing.lastResult;
        const QStringList texts = {standing.site,
                                   standing.point.id,
                                   standing.point.description,
                                   standing.point.location,
                                   standing.lastInspection.toString(kDateFormat),
                                   last ? resultReadingText(*last) : QString(),
                                   last ? verdictText(resultVerdict(*last)) : QString(),
                                   entry.due.toString(kDateFormat),
                                   dueStatusText(entry.status)};
        // Overdue and failed points stand out: bold on red.
        const bool marked = entry.status != DueStatus::Due;
        // Any status other than Due is marked with bold text on a pale red background.
        for (int column = 0; column < DueColumnCount; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            if (marked) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
                item->setBackground(QColor(0xf8, 0xd0, 0xd0));
            }
            dueTable_->setItem(row, column, item);
        }
    }
    dueTable_->resizeColumnsToContents();
}

QStringList InspectionWindow::dueRows() const {
    QStringList rows;
    for (int row = 0; row < dueTable_->rowCount(); ++row) {
        // Each line reads site, point, due date and status, with " !" added when the row is
        // marked; every cell has an item, because refreshDue fills them all.
        const auto text = [&](int column) { return dueTable_->item(row, column)->text(); };
        rows.append(QStringLiteral("%1 %2 %3 %4%5")
                        .arg(text(DueSite), text(DuePoint), text(DueDate), text(DueStatusColumn),
                             dueTable_->item(row, DueSite)->font().bold() ? QStringLiteral(" !")
                                                                          : QString()));
    }
    return rows;
}

void InspectionWindow::inspectDue(const QString& site) {
    if (!confirmLeave())
        return;
    // The header of the inspection shown carries over, but for the site and the date.
    Inspection fresh = inspection();
    fresh.id = 0;
    fresh.site = {site, {}, {}};
    // A known site replaces the bare name with its address and client; an unknown one keeps them
    // empty.
    for (const Site& known : sites_) {
        if (known.name == site)
            fresh.site = known;
    }
    fresh.date = QDate::currentDate();
    fresh.note.clear();
    fresh.points.clear();
    fresh.plan.clear();
    fresh.results.clear();
    // The register's own points, whole, in the order the site's points are measured.
    const Result<QList<TestPoint>> sitePoints = register_.points(site);
    // A failed read stops before anything shown has changed.
    if (!sitePoints.ok()) {
        dialogs_.showError(this, QStringLiteral("Due"), sitePoints.error());
        return;
    }
    // The due points are taken from due_ as it was last refreshed.
    QSet<QString> due;
    for (const DueEntry& entry : due_) {
        if (entry.standing.site == site)
            due.insert(entry.standing.point.id);
    }
    PlanRead plan;
    plan.columns = {true, true};
    // Walking the register's points keeps their order; a due id that is not among them is dropped.
    for (const TestPoint& point : *sitePoints) {
        if (due.contains(point.id))
            plan.points.append(point);
    }
    loading_ = true;
    id_ = 0;
    copyOf_ = 0;
    setReadOnly(false);
    showHeader(fresh);
    model_->setInspection(fresh);
    // The site's points and completions are loaded after the model holds the new inspection, and
    // the plan is set last.
    loadSitePoints(site);
    model_->setPlan(plan);
    loading_ = false;
    // showHeader has already dropped loading_, so the model calls above may have marked the window
    // modified; that is undone here, after them.
    modified_ = false;
    refreshCounts();
    refreshState();
    tabs_->setCurrentWidget(inspectionPage_);
    statusBar()->showMessage(
        QStringLiteral("A new inspection of %1 with its %2 due points as the plan.")
            .arg(site)
            .arg(plan.points.size()),
        10000);
}

void InspectionWindow::showHistory(const QString& pointId) {
    // History is looked up for the site in the window's site field, not for one taken from the due
    // list.
    const QString site = siteBox_->currentText().trimmed();
    const QString title = QStringLiteral("History of %1").arg(pointId);
    const Result<std::optional<QList<HistoryEntry>>> history = register_.history(site, pointId);
    if (!history.ok()) {
        dialogs_.showError(this, title, history.error());
        return;
    }
    // A missing history and an empty one both mean the register holds no result yet.
    if (!*history || (*history)->isEmpty()) {
        dialogs_.showNotice(
            this, title,
            QStringLiteral("The register holds no result of %1 at %2 yet.").arg(pointId, site));
        return;
    }
    QStringList lines;
    for (const HistoryEntry& entry : **history) {
        const QString verdict = verdictText(resultVerdict(entry.result));
        lines.append(QStringLiteral("%1  inspection %2  %3  %4  %5")
                         .arg(entry.date.toString(kDateFormat))
                         .arg(entry.inspection)
                         .arg(resultReadingText(entry.result),
                              verdict.isEmpty() ? QStringLiteral("no verdict") : verdict,
                              entry.inspector));
    }
    dialogs_.showNotice(
        this, title,
        QStringLiteral("%1 at %2, the oldest first:\n%3").arg(pointId, site, lines.join(u'\n')));
}

void InspectionWindow::setRetestInterval(const QString& site, const QString& pointId) {
    const QString title = QStringLiteral("Retest interval of %1").arg(pointId);
    // What the interval is now: as the inspection shown has it, or else as the register does.
    const bool shownSite = siteBox_->currentText().trimmed() == site;
    const Inspection shown = model_->inspection();
    const TestPoint* inShown = shownSite ? findPoint(shown, pointId) : nullptr;
    // kDefaultRetestMonths is offered when the point is found neither in the shown inspection nor
    // in the register.
    int months = inShown ? inShown->retestMonths : kDefaultRetestMonths;
    if (!inShown) {
        const Result<QList<TestPoint>> known = register_.points(site);
        if (!known.ok()) {
            dialogs_.showError(this, title, known.error());
            return;
        }
        for (const TestPoint& point : *known) {
            if (point.id == pointId)
                months = point.retestMonths;
        }
    }

    const std::optional<QString> answer =
        dialogs_.askText(this, title,
                         QStringLiteral("Months from one test of %1 at %2 to the next (1 to %3):")
                             .arg(pointId, site)
                             .arg(kLongestRetestMonths),
                         QString::number(months));
    if (!answer)
        return;
    // An answer that is not a whole number from 1 to kLongestRetestMonths gives nothing.
    const std::optional<int> given = retestMonthsOf(*answer);
    if (!given) {
        dialogs_.showError(this, title,
                           QStringLiteral("\"%1\" is not a whole number of months from 1 to %2. "
                                          "The interval was not changed.")
                               .arg(answer->trimmed())
                               .arg(kLongestRetestMonths));
        return;
    }

    const Result<bool> set = register_.setRetestMonths(site, pointId, *given);
    if (!set.ok()) {
        dialogs_.showError(this, title, set.error());
        return;
    }
    // The inspection shown keeps the interval too, so that saving it, or a copy of it, does
    // not give the point its old one back.
    const bool inInspection = shownSite && model_->setRetestMonths(pointId, *given);
    if (!*set) {
        // When the register lacks the point, only an editable inspection that holds it can keep
        // the new interval until it is saved.
        if (!inInspection || readOnly_) {
            dialogs_.showError(
                this, title,
                QStringLiteral("The register has no point %1 at %2.").arg(pointId, site));
            return;
        }
        // The new interval lives only in the unsaved inspection, so the inspection is marked
        // modified and saving carries it to the register.
        markModified();
        statusBar()->showMessage(QStringLiteral("%1 is to be retested every %2 months: the "
                                                "register has it once the inspection is saved.")
                                     .arg(pointId)
                                     .arg(*given),
                                 10000);
        return;
    }
    // Due dates depend on the interval, so the due list is read again.
    refreshDue();
    statusBar()->showMessage(QStringLiteral("%1 at %2 is to be retested every %3 months.")
                                 .arg(pointId, site)
                                 .arg(*given),
                             10000);
}

void InspectionWindow::exportPoints() {
    const QString title = QStringLiteral("Export points");
    const QString site = siteBox_->currentText().trimmed();
    if (site.isEmpty()) {
        dialogs_.showError(this, title,
                           QStringLiteral("Choose the site whose points are to be exported."));
        return;
    }
    const Result<std::optional<QByteArray>> exported = exportedPoints(register_, site);
    if (!exported.ok()) {
        dialogs_.showError(this, title, exported.error());
        return;
    }
    // An empty result means the register has no site of that name.
    if (!*exported) {
        dialogs_.showError(this, title,
                           QStringLiteral("The register has no site %1 yet: its points are "
                                          "there once an inspection of it is saved.")
                               .arg(site));
        return;
    }
    // The site's name, kept to letters, digits and dashes, names the file.
    static const QRegularExpression notInName(QStringLiteral("[^\\w-]+"));
    const QString name = QStringLiteral("galvora-points-%1.csv")
                             .arg(QString(site).replace(notInName, QStringLiteral("-")));
    const QString path = chooseFileToSave(dialogs_, this, QDir(documentsFolder()).filePath(name),
                                          {kCsvFilter}, kCsvFilter);
    if (path.isEmpty())
        return;
    const Result<> result = writeWholeFile(path, **exported);
    if (!result.ok()) {
        dialogs_.showError(this, title,
                           QStringLiteral("The points of %1 could not be saved to %2.\n\n%3")
                               .arg(site, QDir::toNativeSeparators(path), result.error()));
        return;
    }
    statusBar()->showMessage(
        QStringLiteral("The points of %1 saved to %2.").arg(site, QFileInfo(path).fileName()),
        5000);
}
