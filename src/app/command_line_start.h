#pragma once

#include "app/options.h"
#include "io/result.h"

#include <QStringList>

#include <optional>

// The start that both programs share: the arguments read before any Qt application exists,
// so that --help, --version and a usage error need no display. Prints what they ask for and
// returns the exit code when the program is done; returns nothing when it is to run.
std::optional<ExitCode> answerWithoutRunning(const Result<CommandLine>& line);

// Prints a usage error, "galvora: error (see galvora --help)", and returns its exit code.
ExitCode usageError(const QString& error);

// The settings of publishing to a broker, or none when the command line does not ask for it,
// read with the environment (the password, the host name for the meter's name). A setting
// that cannot be used fails: it is a usage error.
Result<std::optional<BrokerSettings>> loadPublishing(const CommandLine& line);

// The arguments that follow the program name, as Qt reads them.
QStringList argumentsOf(int argc, char** argv);
