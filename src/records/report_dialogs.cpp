/*
 * Implements both dialog sets declared in report_dialogs.h. The platform set sends Save and
 * logging through one QFileDialog helper, and the two differ only in the title and in whether
 * replacing a file is confirmed. Printing, errors and notices wrap QPrintDialog and QMessageBox.
 * The console set chooses no file or printer, and writes both kinds of message to standard error.
 */
#include "records/report_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>

#include <cstdio>

namespace {

QString askFileName(QWidget* parent, const QString& title, const QString& suggested,
                    const QStringList& filters, const QString& selectedFilter,
                    bool confirmReplace) {
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // DontConfirmOverwrite is the inverse of confirmReplace: logFileName passes false, so an
    // existing log can be picked without a replace prompt.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmReplace);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(selectedFilter);
    if (!suggested.isEmpty())
        dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // A name typed without a suffix takes the one of the chosen file type.
    QString path = dialog.selectedFiles().constFirst();
    // Takes the suffix from a filter ending like "(*.txt)". With "Text (*.txt)" chosen and
    // "report" typed, the path becomes "report.txt". "All Files (*.*)" never matches, because \w+
    // cannot match "*".
    static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.(\\w+)\\)$"));
    const QRegularExpressionMatch match = pattern.match(dialog.selectedNameFilter());
    if (match.hasMatch() && QFileInfo(path).suffix().isEmpty())
        path += u'.' + match.captured(1);
    return path;
}

} // namespace

QString PlatformDialogs::saveFileName(QWidget* parent, const QString& suggested,
                                      const QStringList& filters, const QString& selectedFilter) {
    return askFileName(parent, QString(), suggested, filters, selectedFilter, true);
}

QString PlatformDialogs::logFileName(QWidget* parent, const QString& suggested,
                                     const QStringList& filters, const QString& selectedFilter) {
    return askFileName(parent, QStringLiteral("Start logging"), suggested, filters, selectedFilter,
                       false);
}

bool PlatformDialogs::setUpPrinter(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void PlatformDialogs::showError(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void PlatformDialogs::showNotice(QWidget* parent, const QString& title, const QString& text) {
    // Made on the heap and deleted on close, since the box stays open after this call returns.
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

QString ConsoleDialogs::saveFileName(QWidget*, const QString&, const QStringList&, const QString&) {
    return {};
}

bool ConsoleDialogs::setUpPrinter(QWidget*, QPrinter&) { return false; }

void ConsoleDialogs::showError(QWidget*, const QString&, const QString& text) {
    // simplified() folds line breaks and runs of spaces, so each message takes one line.
    std::fprintf(stderr, "galvora: %s\n", qPrintable(text.simplified()));
}

void ConsoleDialogs::showNotice(QWidget* parent, const QString& title, const QString& text) {
    showError(parent, title, text);
}
