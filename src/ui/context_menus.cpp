#include "chart/chart_control.h"
#include "io/file_save.h"
#include "log/csv.h"
#include "log/reading_log.h"
#include "log/reading_text.h"
#include "records/record_text.h"
#include "records/report_dialogs.h"
#include "ui/controls.h"
#include "ui/form1.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>

namespace {

const QString kCsvFilter = QStringLiteral("CSV (*.csv)");
const QString kPngFilter = QStringLiteral("PNG image (*.png)");

// Where a new file is offered: the user's documents folder, or the home folder on a system
// that has none.
QString suggestedPath(const QString& stem, const QString& suffix) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(timestampedFileName(stem, QDateTime::currentDateTime(), suffix));
}

bool within(const QWidget* control, const QWidget* panel) {
    return control == panel || panel->isAncestorOf(control);
}

} // namespace

void Form1::buildContextMenus() {
    // The menus are found from the view buttons.
    Command1->setToolTip(QStringLiteral("Shows the live reading. Right-click the display to copy "
                                        "the reading or to start or stop logging."));
    Command2->setToolTip(QStringLiteral("Shows the trend curve. Right-click the curve to save it "
                                        "as a PNG image or to copy it."));
    Command3->setToolTip(QStringLiteral("Downloads the stored records. Right-click the list to "
                                        "export the records as CSV or to copy the page."));

    // Copy and logging are window-wide shortcuts as well as menu entries, so the menus show
    // their keys. Copy is enabled only while the reading is on view (see HidePanels).
    copyReadingAction_ = new QAction(QStringLiteral("Copy reading"), this);
    copyReadingAction_->setShortcuts(QKeySequence::Copy);
    connect(copyReadingAction_, &QAction::triggered, this, &Form1::copyReading);
    loggingAction_ = new QAction(QStringLiteral("Start logging…"), this);
    loggingAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(loggingAction_, &QAction::triggered, this, &Form1::toggleLogging);

    // Save and Print by key do what the buttons do, and only while the buttons may be used.
    auto* saveAction = new QAction(QStringLiteral("Save"), this);
    saveAction->setShortcuts(QKeySequence::Save);
    connect(saveAction, &QAction::triggered, this, [this] {
        if (Command5->isEnabled())
            Command5_Click();
    });
    auto* printAction = new QAction(QStringLiteral("Print"), this);
    printAction->setShortcuts(QKeySequence::Print);
    connect(printAction, &QAction::triggered, this, [this] {
        if (Command6->isEnabled())
            Command6_Click();
    });
    for (QAction* action : {copyReadingAction_, loggingAction_, saveAction, printAction}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }

    // A right-click anywhere on a panel, or the menu key where the panel has the focus,
    // asks the panel itself: a click on a control inside it that has no menu of its own
    // reaches the panel.
    for (QWidget* control : {static_cast<QWidget*>(Frame5), static_cast<QWidget*>(MSChart1),
                             static_cast<QWidget*>(RichTextBox1)}) {
        control->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(control, &QWidget::customContextMenuRequested, this,
                [this, control](const QPoint& pos) {
                    // A scroll area gives the point in its viewport's coordinates.
                    const QWidget* origin =
                        control == RichTextBox1 ? RichTextBox1->viewport() : control;
                    showContextMenu(control, origin->mapToGlobal(pos));
                });
    }
}

std::unique_ptr<QMenu> Form1::contextMenu(QWidget* control) {
    if (control == nullptr)
        return nullptr;
    if (within(control, Frame5) && Frame5->isVisibleTo(this)) {
        auto menu = std::make_unique<QMenu>(this);
        menu->addAction(copyReadingAction_);
        menu->addSeparator();
        loggingAction_->setText(readingLog->isOpen() ? QStringLiteral("Stop logging")
                                                     : QStringLiteral("Start logging…"));
        menu->addAction(loggingAction_);
        return menu;
    }
    if (within(control, MSChart1) && MSChart1->isVisibleTo(this)) {
        auto menu = std::make_unique<QMenu>(this);
        menu->addAction(QStringLiteral("Save image…"), this, &Form1::saveChartImage);
        menu->addAction(QStringLiteral("Copy image"), this, &Form1::copyChartImage);
        return menu;
    }
    if (within(control, RichTextBox1) && Frame6->isVisibleTo(this)) {
        // The list's own entries (copy the selected text, select all) stay below ours.
        std::unique_ptr<QMenu> menu(RichTextBox1->createStandardContextMenu());
        QAction* first = menu->actions().value(0);
        auto* exportCsv = new QAction(QStringLiteral("Export CSV…"), menu.get());
        // Export writes what Save writes, the records of the last download that reached its
        // end, and may be used whenever Save may.
        exportCsv->setEnabled(Command5->isEnabled());
        connect(exportCsv, &QAction::triggered, this, &Form1::exportRecordsCsv);
        auto* copyPage = new QAction(QStringLiteral("Copy page"), menu.get());
        copyPage->setEnabled(!RichTextBox1->text().isEmpty());
        connect(copyPage, &QAction::triggered, this, &Form1::copyRecordPage);
        menu->insertActions(first, {exportCsv, copyPage});
        if (first != nullptr)
            menu->insertSeparator(first);
        return menu;
    }
    return nullptr;
}

void Form1::showContextMenu(QWidget* control, const QPoint& globalPos) {
    if (const std::unique_ptr<QMenu> menu = contextMenu(control))
        menu->exec(globalPos);
}

QString Form1::shownReadingText() const {
    return readingLine(readingTexts(shownValue_, shownFlags_));
}

void Form1::copyReading() { QGuiApplication::clipboard()->setText(shownReadingText()); }

void Form1::toggleLogging() {
    if (readingLog->isOpen()) {
        StopLogging();
        return;
    }
    // An existing log is continued, not replaced, so nothing is asked about it.
    const FileChoice choice = CommonDialog1->logFileName(
        this, suggestedPath(QStringLiteral("galvora"), QStringLiteral("csv")), {kCsvFilter},
        kCsvFilter);
    const QString path = fileNameForFilter(choice.path, choice.filter);
    if (!path.isEmpty())
        StartLogging(path);
}

void Form1::saveChartImage() {
    const QString path =
        chooseFileToSave(suggestedPath(QStringLiteral("galvora-curve"), QStringLiteral("png")),
                         {kPngFilter}, kPngFilter);
    if (path.isEmpty())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    FileSaveResult result;
    if (MSChart1->grab().toImage().save(&buffer, "PNG"))
        result = saveFileAtomically(path, png);
    else
        result.error = QStringLiteral("The curve could not be drawn as a PNG image.");
    if (!result.ok) {
        CommonDialog1->showError(this, QStringLiteral("Save image"),
                                 QStringLiteral("The image could not be saved to %1.\n\n%2")
                                     .arg(QDir::toNativeSeparators(path), result.error));
    }
}

void Form1::copyChartImage() { QGuiApplication::clipboard()->setImage(MSChart1->grab().toImage()); }

void Form1::exportRecordsCsv() {
    const QString path =
        chooseFileToSave(suggestedPath(QStringLiteral("galvora-records"), QStringLiteral("csv")),
                         {kCsvFilter}, kCsvFilter);
    if (path.isEmpty())
        return;
    const FileSaveResult result = saveFileAtomically(path, recordsCsv(downloadedRecords_.slots()));
    if (!result.ok) {
        CommonDialog1->showError(this, QStringLiteral("Export CSV"),
                                 QStringLiteral("The records could not be saved to %1.\n\n%2")
                                     .arg(QDir::toNativeSeparators(path), result.error));
    }
}

void Form1::copyRecordPage() {
    // Line ends as the system's clipboard expects them: Qt turns "\n" into the platform's.
    QString page = RichTextBox1->text();
    page.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QGuiApplication::clipboard()->setText(page);
}
