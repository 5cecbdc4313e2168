/*
 * Runs the register's command-line commands on their own QCoreApplication. runRegisterCommand
 * opens the register the command line names, or the default one. It lets withoutRegister end the
 * reading commands when no register has been made, then dispatches to one handler. Each handler
 * turns a failing Result into one message and ExitCode::Failure through failed(). CSV output
 * passes through written(), which escapes it only for a terminal.
 */
#include "plugin/register/register_command.h"

#include "cli/console_text.h"
#include "io/file_save.h"
#include "register/inspection_register.h"
#include "register/plan_csv.h"
#include "register/points_export.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>

#include <cstdio>

namespace {

ExitCode failed(const QString& message) {
    printMessage(message);
    return ExitCode::Failure;
}

// CSV on standard output: as stored to a file or a pipe, escaped on a terminal.
ExitCode written(const QByteArray& csv) {
    // On a pipe or a file the bytes stay as stored, so scripts get exact CSV.
    const QByteArray bytes = standardOutputIsTerminal() ? csvForTerminal(csv) : csv;
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    // A full disk or a closed pipe may show only at the flush or in the error flag, so both are
    // checked before Done is returned.
    return std::fflush(stdout) == 0 && !std::ferror(stdout)
               ? ExitCode::Done
               : failed(QStringLiteral("standard output could not be written"));
}

ExitCode listDue(const RegisterRequest& request, InspectionRegister& reg) {
    // An empty site means every site; a named site must exist, or its empty list would look like
    // nothing due.
    if (!request.site.isEmpty()) {
        const Result<std::optional<Site>> known = reg.site(request.site);
        if (!known.ok())
            return failed(known.error());
        if (!*known)
            return failed(
                QStringLiteral("the register %1 has no site %2").arg(reg.where(), request.site));
    }
    const Result<QList<DueEntry>> due =
        reg.dueList(QDate::currentDate(), request.withinDays, request.site);
    if (!due.ok())
        return failed(due.error());
    return written(dueCsv(*due));
}

ExitCode showHistory(const RegisterRequest& request, InspectionRegister& reg) {
    const Result<std::optional<QList<HistoryEntry>>> history =
        reg.history(request.site, request.point);
    if (!history.ok())
        return failed(history.error());
    // A null optional means the register lacks that site or point, which is told apart from an
    // empty history.
    if (!*history)
        return failed(QStringLiteral("the register %1 has no point %2 at the site %3")
                          .arg(reg.where(), request.point, request.site));
    return written(historyCsv(**history));
}

ExitCode importPoints(const RegisterRequest& request, InspectionRegister& reg) {
    const PlanRead plan = readPlanFile(request.file);
    // Import is all or nothing: any bad plan line stops it before the register is touched, and the
    // exit code is Usage.
    if (!plan.problems.isEmpty()) {
        for (const QString& problem : problemsTold(plan.problems))
            printMessage(QStringLiteral("%1: %2").arg(request.file, problem));
        printMessage(QStringLiteral("nothing was imported from %1").arg(request.file));
        return ExitCode::Usage;
    }
    const Result<PointsImported> imported =
        reg.importPoints(request.site, plan.points, plan.columns);
    if (!imported.ok())
        return failed(imported.error());
    std::printf("%s: %d points added, %d updated\n", qPrintable(request.site), imported->added,
                imported->updated);
    std::fflush(stdout);
    return ExitCode::Done;
}

ExitCode exportPoints(const RegisterRequest& request, InspectionRegister& reg) {
    // A null result means the register has no such site.
    const Result<std::optional<QByteArray>> exported = exportedPoints(reg, request.site);
    if (!exported.ok())
        return failed(exported.error());
    if (!*exported)
        return failed(
            QStringLiteral("the register %1 has no site %2").arg(reg.where(), request.site));
    const QByteArray& csv = **exported;
    // Without --output the CSV goes to standard output, as the other commands do.
    if (request.output.isEmpty())
        return written(csv);
    const Result<> saved = writeWholeFile(request.output, csv);
    if (!saved.ok())
        return failed(
            QStringLiteral("The points of %1 could not be saved to %2: %3")
                .arg(request.site, QDir::toNativeSeparators(request.output), saved.error()));
    return ExitCode::Done;
}

// The commands that read need a register made by a save. A register named on the command line
// that is not there is a mistake, which a cron job must not take for "nothing due"; the
// default register is simply not made yet, which is told once, and is nothing due.
std::optional<ExitCode> withoutRegister(const RegisterRequest& request, InspectionRegister& reg,
                                        bool named) {
    // made() tells whether the register exists yet, and reading that can itself fail.
    const Result<bool> made = reg.made();
    if (!made.ok())
        return failed(made.error());
    if (*made)
        return std::nullopt;
    if (named)
        return failed(QStringLiteral("no register at %1").arg(reg.where()));
    printMessage(QStringLiteral("no inspections saved yet (register %1)").arg(reg.where()));
    // With the default register missing, --due answers with an empty due list and exit 0, while
    // --history and --export-points fail.
    return request.command == RegisterCommand::Due ? written(dueCsv({})) : ExitCode::Failure;
}

} // namespace

ExitCode runRegisterCommand(int argc, char** argv, const CommandLine& line) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Galvora"));
    const RegisterRequest& request = *line.registerRequest;
    InspectionRegister reg(InspectionRegister::locationOf(line.registerPath));
    // Importing can make the register, so it alone runs without the made check.
    if (request.command != RegisterCommand::ImportPoints) {
        // A non-empty registerPath means --register named the register, which turns a missing
        // register into an error.
        if (const std::optional<ExitCode> ended =
                withoutRegister(request, reg, !line.registerPath.isEmpty()))
            return *ended;
    }
    switch (request.command) {
    case RegisterCommand::Due:
        return listDue(request, reg);
    case RegisterCommand::History:
        return showHistory(request, reg);
    case RegisterCommand::ImportPoints:
        return importPoints(request, reg);
    case RegisterCommand::ExportPoints:
        return exportPoints(request, reg);
    }
    // Reached only when the command holds a value outside the enum.
    return ExitCode::Failure;
}
