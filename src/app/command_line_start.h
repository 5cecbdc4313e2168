#pragma once

#include "app/options.h"

#include <QStringList>

#include <optional>

// The start that both programs share: the arguments read before any Qt application exists,
// so that --help, --version and a usage error need no display. Prints what they ask for and
// returns the exit code when the program is done; returns nothing when it is to run.
std::optional<int> answerWithoutRunning(const CommandLine& line);

// The settings of publishing to a broker, when the command line asks for it, read with the
// environment (the password, the host name for the meter's name). A setting that cannot be
// used is a usage error: it is printed and the exit code returned.
struct PublishingStart {
    std::optional<BrokerSettings> settings;
    std::optional<int> exitCode;
};
PublishingStart loadPublishing(const CommandLine& line);

// The arguments that follow the program name, as Qt reads them.
QStringList argumentsOf(int argc, char** argv);
