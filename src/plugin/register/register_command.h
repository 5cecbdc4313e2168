#pragma once

#include "cli/options.h"

// --due, --history, --import-points and --export-points: each reads or writes the register
// and ends, without a meter and without a display. CSV goes to standard output (or, for
// --export-points, to --output through the careful writer); messages to standard error.
// Returns the exit code: 0 done (also for an empty list, and for --due before the default
// register is made), 1 the register could not be read or written, a register named by
// --register that is not there, a point or site it does not have, or a file not written; 2 a
// plan file with an error, one message per line at fault. The commands that only read never
// write the register. Runs on a QCoreApplication of its own, made from the
// program's arguments; the register is the one the command line names, or the default.
ExitCode runRegisterCommand(int argc, char** argv, const CommandLine& line);
