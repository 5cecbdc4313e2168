#pragma once

#include "app/options.h"

#include <QStringList>

#include <optional>

// The start that both programs share: the arguments read before any Qt application exists,
// so that --help, --version and a usage error need no display. Prints what they ask for and
// returns the exit code when the program is done; returns nothing when it is to run.
std::optional<int> answerWithoutRunning(const CommandLine& line);

// The arguments that follow the program name, as Qt reads them.
QStringList argumentsOf(int argc, char** argv);
