#include "io/file_save.h"
#include "log/csv.h"
#include "records/record_text.h"
#include "records/report_dialogs.h"
#include "records/report_file.h"
#include "records/report_print.h"
#include "ui/controls.h"
#include "ui/form1.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>

void Form1::Command5_Click() {
    const QStringList filters = {QStringLiteral("All Files (*.*)"), QStringLiteral("Text (*.txt)"),
                                 QStringLiteral("CSV (*.csv)")};
    // The name chosen at the previous Save is offered again; cancelling writes nothing.
    const QString path = chooseFileToSave(lastSaveFileName_, filters, filters.at(1));
    if (path.isEmpty())
        return;
    lastSaveFileName_ = path;

    // A name ending in .csv gets the records as CSV, any other the text report; both hold
    // the records of the last download that reached its end.
    const bool csv = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    const FileSaveResult result =
        csv ? saveFileAtomically(path, recordsCsv(downloadedRecords_.slots()))
            : saveReport(path, RichTextBox2->text());
    if (!result.ok) {
        CommonDialog1->showError(
            this, QStringLiteral("Save"),
            QStringLiteral("The %1 could not be saved to %2.\n\n%3")
                .arg(csv ? QStringLiteral("records") : QStringLiteral("report"),
                     QDir::toNativeSeparators(path), result.error));
    }
}

QString Form1::chooseFileToSave(const QString& suggested, const QStringList& filters,
                                const QString& selectedFilter) {
    const FileChoice choice = CommonDialog1->saveFileName(this, suggested, filters, selectedFilter);
    const QString path = fileNameForFilter(choice.path, choice.filter);
    // No file is replaced unless the user has said so for the very name it is written under.
    if (!path.isEmpty() && QFileInfo::exists(path) && !CommonDialog1->confirmReplace(this, path))
        return {};
    return path;
}

void Form1::Command6_Click() {
    QPrinter printer(QPrinter::HighResolution);
    ReportPrintResult result = prepareReportPrinter(printer);
    if (result.ok) {
        // Cancelling the print dialog prints nothing.
        if (!CommonDialog1->setUpPrinter(this, printer))
            return;
        result = printReport(printer, RichTextBox2->text());
    }
    if (!result.ok) {
        CommonDialog1->showError(
            this, QStringLiteral("Print"),
            QStringLiteral("The report could not be printed.\n\n%1").arg(result.error));
    }
}
