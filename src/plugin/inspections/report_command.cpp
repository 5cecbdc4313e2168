/*
 * Writes one saved inspection of a register to a file for --report. The inspection is found from
 * the text given and read whole. It is rendered as results CSV when the output name ends in .csv,
 * in any case, and as a PDF report otherwise. Every failure prints one line on standard error and
 * returns ExitCode::Failure.
 */
#include "plugin/inspections/report_command.h"

#include "cli/options.h"
#include "inspections/inspection_report.h"
#include "io/file_save.h"
#include "register/inspection_register.h"
#include "register/results_csv.h"

#include <QDir>

#include <cstdio>

namespace {

ExitCode failed(const QString& message) {
    std::fprintf(stderr, "galvora: %s\n", qPrintable(message));
    return ExitCode::Failure;
}

} // namespace

ExitCode runReportCommand(const QString& registerPath, const QString& which,
                          const QString& output) {
    InspectionRegister reg(registerPath);
    const Result<qint64> id = reg.findInspection(which);
    if (!id.ok())
        return failed(id.error());
    const Result<Inspection> inspection = reg.inspection(*id);
    if (!inspection.ok())
        return failed(inspection.error());

    // So report.CSV gives CSV, while report.txt gives a PDF.
    const bool csv = output.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    std::optional<QByteArray> bytes =
        csv ? std::optional(resultsCsv(*inspection)) : inspectionReportPdf(*inspection);
    // Only the PDF can be absent, because the CSV bytes are always wrapped in an optional.
    if (!bytes)
        return failed(
            QStringLiteral("The report of inspection %1 could not be laid out.").arg(*id));
    const Result<> saved = writeWholeFile(output, *bytes);
    if (!saved.ok())
        return failed(QStringLiteral("The %1 of inspection %2 could not be saved to %3: %4")
                          .arg(csv ? QStringLiteral("results") : QStringLiteral("report"))
                          .arg(*id)
                          .arg(QDir::toNativeSeparators(output), saved.error()));
    std::fprintf(stderr, "galvora: inspection %lld written to %s\n", *id,
                 qPrintable(QDir::toNativeSeparators(output)));
    return ExitCode::Done;
}
