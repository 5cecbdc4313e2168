#pragma once

#include <QString>

// What --plot is asked to draw: the log, the image file (.png, .pdf or .svg) and, as
// written on the command line (empty when not given), --from, --to and --size.
struct PlotRequest {
    QString logPath;
    QString outputPath;
    QString from;
    QString to;
    QString size;
};

inline constexpr int kPlotWritten = 0;
inline constexpr int kPlotFailed = 1;     // the log cannot be read, the image not written
inline constexpr int kPlotUsageError = 2; // a TIME, a size or an output name is wrong

struct PlotOutcome {
    int exitCode = kPlotWritten;
    // One line saying what went wrong, or with the image written, which rows of the log
    // could not be read; empty when the image was written from every row.
    QString message;
};

// Draws the log as the viewer shows it and writes the image through the careful writer.
// It needs a QGuiApplication, on any platform (offscreen does); nothing is shown.
PlotOutcome plotLog(const PlotRequest& request);

// plotLog for main(): prints the message, if any, as one line on standard error and
// returns the exit code.
int runPlotCommand(const PlotRequest& request);
