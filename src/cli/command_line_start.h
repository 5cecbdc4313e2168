#pragma once

#include "cli/options.h"
#include "io/result.h"

#include <QStringList>

#include <optional>

// The start that both programs share: the arguments read before any Qt application exists,
// so that --help, --version and a usage error need no display. Prints what they ask for and
// returns the exit code when the program is done; returns nothing when it is to run. Two
// writers to one file, or to standard output, are a usage error (checkWriteTargets()).
std::optional<ExitCode> answerWithoutRunning(const Result<CommandLine>& line);

// Prints a usage error, "galvora: error (see galvora --help)", and returns its exit code.
ExitCode usageError(const QString& error);

// The arguments that follow the program name, as Qt reads them.
QStringList argumentsOf(int argc, char** argv);
