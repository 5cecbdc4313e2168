#pragma once

#include "cli/options.h"
#include "io/file_identity.h"
#include "io/result.h"

#include <optional>

// Every file a command line writes (--log, --events, --download, --output) is a target of its
// own: two writers in one file would cut into each other's rows or replace what the other
// wrote. Standard output is one target however it is named: -, /dev/stdout, /proc/self/fd/1,
// /dev/fd/1, or any path that is the same file as standard output. /dev/null alone takes any
// number of writers.
//
// Refuses a command line in which two writers share a target, with one sentence naming both.
// `standardOutput` is what standard output is as the program starts (standardOutputIdentity()),
// nothing when it is closed.
Result<> checkWriteTargets(const CommandLine& line,
                           const std::optional<FileIdentity>& standardOutput);
