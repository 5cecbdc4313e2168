/*
 * Holds the save-file flow and the platform dialogs behind the Dialogs interface. chooseFileToSave
 * asks the Dialogs for a name and file type, adds the type's suffix through fileNameForFilter, and
 * only then asks confirmReplace about an existing file, so that question concerns the name
 * actually written. For that reason the platform save dialog has its own overwrite question
 * switched off and keeps its default suffix in step with the chosen filter. The remaining methods
 * wrap QInputDialog, QMessageBox and QPrintDialog and turn a cancel into an empty or absent
 * result.
 */
#include "dialogs/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>

namespace {

// The one suffix a filter entry such as "Text (*.txt)" names, or nothing.
QString filterSuffix(const QString& filter) {
    // Matches only a filter ending in one "(*.word)": "Text (*.txt)" gives "txt", while "All Files
    // (*.*)" and "Images (*.png *.jpg)" give an empty capture, so no suffix.
    static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.(\\w+)\\)$"));
    return pattern.match(filter).captured(1);
}

FileChoice askFileName(QWidget* parent, const QString& title, const QString& suggested,
                       const QStringList& filters, const QString& selectedFilter) {
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The window asks about an existing file once it knows the name the file is written
    // under, which the chosen file type may still change.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(selectedFilter);
    // Set from the initial filter and reset on each filterSelected, so the suffix follows the
    // user's current choice; an empty suffix clears it.
    dialog.setDefaultSuffix(filterSuffix(selectedFilter));
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog,
        [&dialog](const QString& filter) { dialog.setDefaultSuffix(filterSuffix(filter)); });
    if (!suggested.isEmpty())
        dialog.selectFile(suggested);
    // A cancel gives an empty path and an empty filter.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return {dialog.selectedFiles().constFirst(), dialog.selectedNameFilter()};
}

} // namespace

QString fileNameForFilter(const QString& path, const QString& filter) {
    const QString suffix = filterSuffix(filter);
    // "report" with "Text (*.txt)" becomes "report.txt"; "report.csv" stays as it is, and so does
    // "v1.2", whose suffix is "2".
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + u'.' + suffix;
}

QString chooseFileToSave(Dialogs& dialogs, QWidget* parent, const QString& suggested,
                         const QStringList& filters, const QString& selectedFilter) {
    const FileChoice choice = dialogs.saveFileName(parent, suggested, filters, selectedFilter);
    const QString path = fileNameForFilter(choice.path, choice.filter);
    // Asked only for the final name; a refusal returns empty, which the caller treats like a
    // cancel.
    if (!path.isEmpty() && QFileInfo::exists(path) && !dialogs.confirmReplace(parent, path))
        return {};
    return path;
}

FileChoice PlatformDialogs::saveFileName(QWidget* parent, const QString& suggested,
                                         const QStringList& filters,
                                         const QString& selectedFilter) {
    return askFileName(parent, QString(), suggested, filters, selectedFilter);
}

FileChoice PlatformDialogs::logFileName(QWidget* parent, const QString& suggested,
                                        const QStringList& filters, const QString& selectedFilter) {
    return askFileName(parent, QStringLiteral("Start logging"), suggested, filters, selectedFilter);
}

QString PlatformDialogs::openFileName(QWidget* parent, const QString& title,
                                      const QStringList& filters) {
    // ";;" is the separator QFileDialog expects between filter entries in this form.
    return QFileDialog::getOpenFileName(parent, title, QString(),
                                        filters.join(QLatin1String(";;")));
}

bool PlatformDialogs::confirmReplace(QWidget* parent, const QString& path) {
    const QFileInfo file(path);
    // No is the default button, so pressing Enter keeps the existing file.
    return QMessageBox::question(parent, QString(),
                                 QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                     .arg(file.fileName()),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> PlatformDialogs::askText(QWidget* parent, const QString& title,
                                                const QString& label, const QString& text) {
    bool accepted = false;
    const QString answer =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &accepted);
    // An accepted empty line is returned as an empty text, unlike a cancel.
    return accepted ? std::optional<QString>(answer) : std::nullopt;
}

std::optional<int> PlatformDialogs::chooseItem(QWidget* parent, const QString& title,
                                               const QString& label, const QStringList& items) {
    bool accepted = false;
    // The answer is mapped back by text, so with duplicate items the index of the first match is
    // returned.
    const QString answer = QInputDialog::getItem(parent, title, label, items, 0, false, &accepted);
    const qsizetype index = items.indexOf(answer);
    return accepted && index >= 0 ? std::optional<int>(int(index)) : std::nullopt;
}

UnsavedChanges PlatformDialogs::askAboutUnsavedChanges(QWidget* parent, const QString& text) {
    // Escape or closing the box gives Cancel; Save is the default button.
    switch (QMessageBox::question(parent, QString(), text,
                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                  QMessageBox::Save)) {
    case QMessageBox::Save:
        return UnsavedChanges::Save;
    case QMessageBox::Discard:
        return UnsavedChanges::Discard;
    default:
        return UnsavedChanges::Cancel;
    }
}

bool PlatformDialogs::setUpPrinter(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    // On acceptance the chosen settings are already in `printer`.
    return dialog.exec() == QDialog::Accepted;
}

void PlatformDialogs::showError(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void PlatformDialogs::showNotice(QWidget* parent, const QString& title, const QString& text) {
    // Not modal and deleted on close; show() returns at once, unlike exec(), and the parent also
    // owns the box.
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}
