#pragma once

#include "app/console_text.h"
#include "app/optional_parts.h"
#include "app/options.h"
#include "app/part_loader.h"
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

// The part's plugin for a command line; when it cannot be loaded, its one line is printed
// and there is none, and the program ends with 1.
template <class Interface> Interface* partForCommand(Part part) {
    const Result<Interface*> loaded = loadPart<Interface>(part);
    if (!loaded.ok()) {
        printMessage(loaded.error());
        return nullptr;
    }
    return *loaded;
}

// Publishing to a broker as the command line asks for it, with its settings read with the
// environment (the password, the host name for the meter's name); none when it does not.
// Returns the exit code when the program is to end, the message printed: the publisher's
// plugin cannot be loaded (1), or a setting cannot be used (a usage error, 2).
std::optional<ExitCode> loadPublishing(const CommandLine& line,
                                       std::optional<Publishing>& publishing);

// The arguments that follow the program name, as Qt reads them.
QStringList argumentsOf(int argc, char** argv);
