#pragma once

#include "io/result.h"
#include "meter/reading_limit.h"
#include "publish/publish_options.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What --inspect is asked for: the plan, the site, and what the inspection says of itself.
struct InspectRequest {
    QString planPath;
    QString site;
    QString inspector;
    QString instrument;
    QDate calibrationDue; // null when not given
    QString defaultLimit; // --limit as given, for the points that name no limit; empty: none
};

// The register's own commands, which read or write the register and end.
enum class RegisterCommand { Due, History, ImportPoints, ExportPoints };

struct RegisterRequest {
    RegisterCommand command = RegisterCommand::Due;
    QString site;  // --site; empty for --due of every site
    QString point; // --history SITE POINT
    int withinDays = 30;
    QString file;   // --import-points FILE
    QString output; // --export-points --output FILE; empty: standard output
};

// What the command line asks for. Without options the program finds the meter on its
// own among the system's serial ports and shows it in its window.
struct CommandLine {
    bool showHelp = false;
    bool showVersion = false;
    bool demo = false; // run the built-in simulated meter and put it first
    QStringList ports; // devices for ports 1..10, replacing the system's list

    QString logPath;       // append a CSV row per live reading here; "-" is standard output
    bool headless = false; // no window
    std::optional<std::chrono::milliseconds> duration; // end a headless run after this long
    std::optional<qint64> samples; // end a headless run after this many logged readings
    QString downloadPath;          // download the stored records to this .txt or .csv
    std::optional<std::chrono::seconds> timeout; // give up when no meter answers in time
    std::optional<ReadingLimit> limit;           // judge every reading against this leakage limit
    QString eventsPath; // append a CSV row per leakage event here; "-" is standard output

    // Publish the readings to an MQTT broker: the options as given (read and checked with the
    // environment by loadBrokerSettings()).
    std::optional<PublishOptions> mqtt;

    QString viewPath; // open this log in the log viewer, and nothing else
    // Draw this log as an image and end: the image file, and the range and size as given.
    QString plotPath;
    QString plotOutput;
    QString plotFrom;
    QString plotTo;
    QString plotSize;
    QString plotEvents; // also write the events of the range drawn here

    // Inspections: the register (empty: register.sqlite in the user's data folder; or a
    // postgresql:// URL); a round
    // of a site saved from the meter's records (--inspect, which takes --limit as the default
    // limit rather than judging live readings); a saved inspection written out as a PDF report
    // or CSV (--report INSPECTION --output FILE).
    QString registerPath;
    std::optional<InspectRequest> inspect;
    QString reportInspection;
    QString reportOutput;
    // --due, --history, --import-points or --export-points.
    std::optional<RegisterRequest> registerRequest;
};

inline constexpr int kMaxNamedPorts = 10;
// A download gives up when no meter has answered within this, unless told otherwise.
inline constexpr std::chrono::seconds kDefaultDownloadTimeout{30};

// Exit codes of the program; int(code) is what the program returns.
enum class ExitCode {
    Done = 0,
    Failure = 1, // a file that cannot be written, a download cut short
    Usage = 2,
    NoMeter = 3,       // no meter answered within the time limit
    LimitExceeded = 4, // with --limit, a live reading failed; with --inspect, a result
};

// The program the arguments were given to: galvora, or galvora-headless, which runs without a
// window whether or not it is told --headless.
enum class Program { Galvora, Headless };

// Reads the arguments that follow the program name; a command line that cannot be used fails
// with one line, no usage text.
Result<CommandLine> parseCommandLine(const QStringList& arguments,
                                     Program program = Program::Galvora);

// A duration such as "90s", "15m" or "8h"; nothing when the text is not one.
std::optional<std::chrono::milliseconds> parseDuration(const QString& text);

// The usage text printed by --help.
QString usageText();
