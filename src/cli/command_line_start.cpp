#include "cli/command_line_start.h"

#include "cli/console_text.h"
#include "cli/write_targets.h"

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

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
