#include "records/report_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

#include <cstdio>

QString PlatformDialogs::saveFileName(QWidget* parent, const QString& suggested,
                                      const QStringList& filters, const QString& selectedFilter) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(selectedFilter);
    if (!suggested.isEmpty())
        dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool PlatformDialogs::setUpPrinter(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void PlatformDialogs::showError(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void PlatformDialogs::showNotice(QWidget* parent, const QString& title, const QString& text) {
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
    std::fprintf(stderr, "galvora: %s\n", qPrintable(text.simplified()));
}

void ConsoleDialogs::showNotice(QWidget* parent, const QString& title, const QString& text) {
    showError(parent, title, text);
}
