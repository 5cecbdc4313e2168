#pragma once

#include "viewer/log_columns.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What --plot is asked to draw: the log, the image file (.png, .pdf or .svg) and, as
// written on the command line (empty when not given), --from, --to and --size, and the events
// file that the leakage events of the range drawn are added to (--events; "-" is standard
// output).
struct PlotRequest {
    QString logPath;
    QString outputPath;
    QString from;
    QString to;
    QString size;
    QString eventsPath{};
};

inline constexpr int kPlotWritten = 0;
inline constexpr int kPlotFailed = 1;     // the log cannot be read, the image not written
inline constexpr int kPlotUsageError = 2; // a TIME, a size, an output or events file is wrong

struct PlotOutcome {
    int exitCode = kPlotWritten;
    // One line saying what went wrong, or with the image written, which rows of the log
    // could not be read; empty when the image was written from every row.
    QString message;
};

// Draws the log as the viewer shows it and writes the image through the careful writer.
// With an events file, adds the events of the range drawn to it as a run adds its events:
// a new file gets the header first, an events file is continued, and anything else
// (checkEventsTarget()) is refused before anything is drawn or written. It needs a
// QGuiApplication, on any platform (offscreen does); nothing is shown.
PlotOutcome plotLog(const PlotRequest& request);

// The rows of the events CSV, without its header, of the log's events that reach into
// [fromMs, toMs], in the order they ended. An event still under way at the log's last row
// (its run was cut off, or is still being written) is ended at its last failing reading, as
// a stop.
QByteArray eventRowsOf(const LogColumns& columns, const std::optional<LeakageEvent>& open,
                       qint64 fromMs, qint64 toMs);

// plotLog for main(): prints the message, if any, as one line on standard error and
// returns the exit code.
int runPlotCommand(const PlotRequest& request);
