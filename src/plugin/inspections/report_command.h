#pragma once

#include "cli/options.h"

#include <QString>

// --report INSPECTION --output FILE: the inspection of the register written as its PDF
// report (.pdf) or its results CSV (.csv) through the careful writer. INSPECTION is its
// number, "latest", or "latest:SITE". Needs a QGuiApplication for the PDF, on any platform
// (offscreen does). Says what failed in one line on standard error; returns the exit code:
// 0 written, 1 no such inspection, a register that cannot be read, or a file not written.
ExitCode runReportCommand(const QString& registerPath, const QString& which, const QString& output);
