/*
 * Runs the steps both programs take before any Qt application exists. answerWithoutRunning() ends
 * the run for a parse error, --help, --version or clashing write targets. loadPublishing() loads
 * the publisher plugin and its broker settings only when a broker is named. Errors go through
 * printMessage() to standard error, while help and version text go to standard output unescaped.
 */
#include "app/command_line_start.h"

#include "app/write_targets.h"

#include <QSysInfo>

#include <cstdio>

namespace {

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

ExitCode usageError(const QString& error) {
    printMessage(QStringLiteral("%1 (see galvora --help)").arg(error));
    return ExitCode::Usage;
}

std::optional<ExitCode> answerWithoutRunning(const Result<CommandLine>& line) {
    // A parse error is checked first because line may be dereferenced only once it is ok, so
    // --help next to a bad argument is still a usage error.
    if (!line.ok())
        return usageError(line.error());
    if (line->showHelp) {
        print(stdout, usageText());
        return ExitCode::Done;
    }
    if (line->showVersion) {
        print(stdout, QStringLiteral("galvora %1\n").arg(QStringLiteral(GALVORA_VERSION)));
        return ExitCode::Done;
    }
    // Standard output is looked at here, where the program starts, so that the rule itself
    // can be tried with any file as standard output.
    if (const Result<> targets = checkWriteTargets(*line, standardOutputIdentity()); !targets.ok())
        return usageError(targets.error());
    return std::nullopt;
}

std::optional<ExitCode> loadPublishing(const CommandLine& line,
                                       std::optional<Publishing>& publishing) {
    // When no broker is named, publishing is left empty and no plugin is loaded.
    if (!line.mqtt)
        return {};
    PublisherPart* part = partForCommand<PublisherPart>(Part::Publisher);
    if (!part)
        return ExitCode::Failure;
    const Result<BrokerSettings> settings =
        part->loadSettings(*line.mqtt, QSysInfo::machineHostName(),
                           qEnvironmentVariable(kPasswordVariable.toLatin1()));
    if (!settings.ok())
        return usageError(settings.error());
    // publishing is assigned only on success, so it is left untouched whenever an exit code is
    // returned.
    publishing = Publishing{part, *settings};
    return {};
}

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    // Starts at 1 to skip argv[0], the program name.
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
