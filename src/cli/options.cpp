/*
 * Reads the arguments into a CommandLine, or into the message of the first usage error found.
 * parseCommandLine builds the Options table, adds it to a QCommandLineParser and runs readOptions.
 * readOptions tries the register commands first, then reads ports, single-value options, the
 * viewer, the limit, the broker, inspections and events in that order, each step filling `line`
 * and failing at the first conflict. A mode such as a register command, --view, --plot or --report
 * returns early, so later checks skip that line. usageText builds the same table, so help and
 * parser agree.
 */
#include "cli/options.h"

#include "io/control_characters.h"
#include "io/file_identity.h"
#include "io/file_lock.h"
#include "register/inspection_choice.h"
#include "register/register_location.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

#include <array>

namespace {

using namespace std::chrono_literals;

// The longest duration and time limit taken; anything longer is surely a typing slip.
constexpr std::chrono::hours kLongestDuration{24 * 366};
// The furthest --due looks ahead: ten years.
constexpr int kLongestDueWithinDays = 3660;

// The options, described once for parsing and for the usage text.
struct Options {
    // Each value is kept in the order typed, since readOptions reads parser.values(). The count is
    // capped at kMaxNamedPorts, and at one fewer with --demo.
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Use DEVICE as the next port number, replacing the "
                                           "system's list (up to ten times; the first is port "
                                           "1). Reaches any device, on-board ports and "
                                           "pseudo-terminals included."),
                            QStringLiteral("DEVICE")};
    // A flag: with no value name the parser takes no value for it.
    QCommandLineOption demo{QStringLiteral("demo"),
                            QStringLiteral("Start the built-in simulated meter and put it first "
                                           "in the port list, to try the program without a "
                                           "meter.")};
    // An empty value is refused in readOptions; "-" is passed on as it stands.
    QCommandLineOption log{QStringLiteral("log"),
                           QStringLiteral("Append one CSV row per live reading to FILE (- is "
                                          "standard output). An existing log is continued."),
                           QStringLiteral("FILE")};
    // Setting it, or starting as Program::Headless, makes line.headless true. Such a run must then
    // name at least one output, or readOptions refuses it.
    QCommandLineOption headless{QStringLiteral("headless"),
                                QStringLiteral("Run without a window; no display is needed. The "
                                               "run ends after --duration, --samples or "
                                               "--download, or on SIGINT, SIGTERM or SIGHUP.")};
    // Read by parseDuration. Zero, a unit other than s, m or h, or more than kLongestDuration is
    // refused.
    QCommandLineOption duration{QStringLiteral("duration"),
                                QStringLiteral("End a headless run after TIME: a whole number "
                                               "with s, m or h (90s, 15m, 8h)."),
                                QStringLiteral("TIME")};
    // Read by parseCount, so it takes 1 to 12 digits and a value above zero. readOptions refuses
    // it without --log.
    QCommandLineOption samples{QStringLiteral("samples"),
                               QStringLiteral("End a headless run after N logged readings."),
                               QStringLiteral("N")};
    // Only a .txt or .csv suffix, in any letter case, is taken. A headless download without
    // --timeout gets kDefaultDownloadTimeout.
    QCommandLineOption download{QStringLiteral("download"),
                                QStringLiteral("Download the records stored in the meter to FILE "
                                               "(.txt: the report as Save writes it; .csv: one "
                                               "row per record), then end. With a window, the "
                                               "window stays open."),
                                QStringLiteral("FILE")};
    // Read by parseCount and then capped at kLongestDuration in seconds: 24 × 366 × 3600 =
    // 31,622,400.
    QCommandLineOption timeout{QStringLiteral("timeout"),
                               QStringLiteral("Give up a headless run when no meter has answered "
                                              "within SECONDS (exit code 3). Default: 30 with "
                                              "--download, none otherwise."),
                               QStringLiteral("SECONDS")};
    // Parsed by parseReadingLimit in readOptions. Under --inspect the text becomes the plan's
    // default limit and line.limit is cleared again.
    QCommandLineOption limit{QStringLiteral("limit"),
                             QStringLiteral("Judge every reading against LIMIT: a current with "
                                            "its unit (9mA, 3.5mA, 1.2A) or rcdN, 30 % of an "
                                            "RCD rated N mA (rcd30 is 9 mA). A reading passes "
                                            "at most at the limit and fails above it or on "
                                            "overload; the log and the records CSV gain the "
                                            "columns limit_a,verdict, and a headless run in "
                                            "which a reading failed ends with exit code 4."),
                             QStringLiteral("LIMIT")};
    // Only stored as text here. Every other broker option is refused unless this one is given.
    QCommandLineOption mqtt{QStringLiteral("mqtt"),
                            QStringLiteral("Publish every reading to the MQTT broker at URL: "
                                           "mqtt://HOST[:PORT][/PREFIX] or mqtts://... "
                                           "(ports 1883 and 8883; prefix galvora). Topics "
                                           "PREFIX/ID/status, /link and /reading."),
                            QStringLiteral("URL")};
    // Like the other broker options below, it is kept as an optional: unset stays nullopt, and
    // given but empty stays an empty string.
    QCommandLineOption mqttId{QStringLiteral("mqtt-id"),
                              QStringLiteral("This meter's name in the topics (default: the "
                                             "host name, cleaned to a-z, 0-9, _ and -)."),
                              QStringLiteral("NAME")};
    QCommandLineOption mqttUser{QStringLiteral("mqtt-user"),
                                QStringLiteral("Log in to the broker as NAME; the password comes "
                                               "from GALVORA_MQTT_PASSWORD or "
                                               "--mqtt-password-file, never the command line."),
                                QStringLiteral("NAME")};
    QCommandLineOption mqttPasswordFile{
        QStringLiteral("mqtt-password-file"),
        QStringLiteral("Read the broker's password from the first line of FILE."),
        QStringLiteral("FILE")};
    QCommandLineOption mqttCa{QStringLiteral("mqtt-ca"),
                              QStringLiteral("Trust the CA certificates in FILE for mqtts "
                                             "instead of the system's; certificates are always "
                                             "verified."),
                              QStringLiteral("FILE")};
    QCommandLineOption mqttKeepalive{QStringLiteral("mqtt-keepalive"),
                                     QStringLiteral("Keep-alive of the connection (default 30, "
                                                    "at least 5)."),
                                     QStringLiteral("SECONDS")};
    QCommandLineOption mqttQueue{QStringLiteral("mqtt-queue"),
                                 QStringLiteral("Hold at most N messages while the broker is "
                                                "away (default 100000); the oldest go first."),
                                 QStringLiteral("N")};
    // A flag, so it is stored as a bool rather than an optional.
    QCommandLineOption mqttDiscovery{QStringLiteral("mqtt-discovery"),
                                     QStringLiteral("Publish Home Assistant discovery "
                                                    "configuration.")};
    QCommandLineOption mqttDiscoveryPrefix{
        QStringLiteral("mqtt-discovery-prefix"),
        QStringLiteral("The discovery prefix (default homeassistant)."), QStringLiteral("PREFIX")};
    // With --view, readViewerOptions refuses every option except --help and --version.
    QCommandLineOption view{QStringLiteral("view"),
                            QStringLiteral("Open the reading log FILE in the log viewer: the "
                                           "whole recording over time, with zoom, statistics "
                                           "and image export."),
                            QStringLiteral("FILE")};
    // readViewerOptions refuses it without --output and checks only that the output name is not
    // empty.
    QCommandLineOption plot{QStringLiteral("plot"),
                            QStringLiteral("Draw the reading log FILE as the viewer shows it "
                                           "into the image of --output (.png, .pdf or .svg) "
                                           "and end; no display is needed."),
                            QStringLiteral("FILE")};
    // Shared by three commands: readViewerOptions and readRegisterCommand decide which of them a
    // given --output belongs to.
    QCommandLineOption output{QStringLiteral("output"),
                              QStringLiteral("The image --plot writes, the report (.pdf) or "
                                             "results (.csv) --report writes, or the plan "
                                             "--export-points writes."),
                              QStringLiteral("FILE")};
    // Stored as text without being parsed here; the same holds for --to and --size.
    QCommandLineOption from{QStringLiteral("from"),
                            QStringLiteral("With --plot, start at TIME: ISO 8601 local time "
                                           "(2026-12-13T03:00), or a time of day within the "
                                           "log's first day (03:00)."),
                            QStringLiteral("TIME")};
    QCommandLineOption to{QStringLiteral("to"), QStringLiteral("With --plot, end at TIME."),
                          QStringLiteral("TIME")};
    // Read twice. readViewerOptions copies it to line.plotEvents, and readEventsOption copies it
    // to line.eventsPath, where it needs --limit.
    QCommandLineOption events{QStringLiteral("events"),
                              QStringLiteral("Append one CSV row per leakage event to FILE (- "
                                             "is standard output) when it ends: a stretch of "
                                             "readings that fail --limit, which it needs, with "
                                             "its start, end, duration, readings and peak. "
                                             "With --plot, append the events of the range "
                                             "drawn instead, to a new file or an events file "
                                             "(never the log or the image); the log must have "
                                             "the limit columns."),
                              QStringLiteral("FILE")};
    QCommandLineOption size{QStringLiteral("size"),
                            QStringLiteral("With --plot, the image's size in pixels (default "
                                           "1600x900)."),
                            QStringLiteral("WxH")};
    // Inspections.
    QCommandLineOption inspect{QStringLiteral("inspect"),
                               QStringLiteral("With --headless: download the meter's records as "
                                              "--download does, put the k-th record on the k-th "
                                              "point of the plan PLAN (CSV: point,description,"
                                              "limit and optionally location,retest_months), "
                                              "judge each against its point's limit (or "
                                              "--limit) and save the inspection in the "
                                              "register. Needs --site."),
                               QStringLiteral("PLAN")};
    // Trimmed and checked by checkNames wherever it is used. With --history it is refused, because
    // that command takes its site as its own value.
    QCommandLineOption site{QStringLiteral("site"),
                            QStringLiteral("The site --inspect inspects, or whose points "
                                           "--due, --import-points or --export-points take."),
                            QStringLiteral("NAME")};
    QCommandLineOption inspector{QStringLiteral("inspector"),
                                 QStringLiteral("Who inspects, with --inspect."),
                                 QStringLiteral("NAME")};
    QCommandLineOption instrument{QStringLiteral("instrument"),
                                  QStringLiteral("The meter's id, with --inspect."),
                                  QStringLiteral("ID")};
    QCommandLineOption calibrationDue{QStringLiteral("calibration-due"),
                                      QStringLiteral("When the meter's calibration is due "
                                                     "(2027-06-30), with --inspect."),
                                      QStringLiteral("DATE")};
    QCommandLineOption report{QStringLiteral("report"),
                              QStringLiteral("Write the inspection INSPECTION of the register "
                                             "(its number, latest, or latest:SITE) to --output: "
                                             "the report as PDF (.pdf) or the results as CSV "
                                             "(.csv), and end; no display is needed."),
                              QStringLiteral("INSPECTION")};
    // A flag; an optional --site restricts the list to that site.
    QCommandLineOption due{QStringLiteral("due"),
                           QStringLiteral("Write the test points due for retest to standard "
                                          "output as CSV, and end: those overdue, due within "
                                          "--within days, and those whose last result failed "
                                          "(of one site with --site).")};
    // Taken as a trimmed whole number from 0 to kLongestDueWithinDays.
    QCommandLineOption within{QStringLiteral("within"),
                              QStringLiteral("With --due, the days ahead to list (default 30)."),
                              QStringLiteral("DAYS")};
    // The option's value is the site; the point is the one positional argument.
    QCommandLineOption history{QStringLiteral("history"),
                               QStringLiteral("Write the results of the point POINT of the site "
                                              "SITE over time to standard output as CSV, the "
                                              "oldest first, and end (--history SITE POINT)."),
                               QStringLiteral("SITE")};
    QCommandLineOption importPoints{QStringLiteral("import-points"),
                                    QStringLiteral("Add the points of the plan FILE to the site "
                                                   "of --site, or update those it has; nothing "
                                                   "is deleted, and nothing is imported from a "
                                                   "file with an error."),
                                    QStringLiteral("FILE")};
    // A flag; --output is allowed with it, and without --output the plan goes to standard output.
    QCommandLineOption exportPoints{QStringLiteral("export-points"),
                                    QStringLiteral("Write the points of the site of --site as a "
                                                   "plan (CSV) to standard output, or to "
                                                   "--output.")};
    // Its text goes through parseRegisterLocation in readInspectionOptions, whichever mode it is
    // given with.
    QCommandLineOption registerFile{QStringLiteral("register"),
                                    QStringLiteral("The inspection register instead of "
                                                   "register.sqlite in the user's data folder: "
                                                   "an SQLite file, or a PostgreSQL database, "
                                                   "postgresql://USER@HOST[:PORT]/DATABASE "
                                                   "(the password from PGPASSWORD or "
                                                   "~/.pgpass)."),
                                    QStringLiteral("R")};
    // It has two names, so names() yields both "v" and "version". Every `used` list built from
    // names() therefore accepts either spelling as typed.
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Print the version and exit.")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Print this help and exit.")};

    // An option must be added here to be parsed. A field left out of this list makes its option an
    // unknown-option error in parse().
    void addTo(QCommandLineParser& parser) const {
        parser.setApplicationDescription(QStringLiteral(
            "Desktop companion of the leakage-current clamp meter: finds the meter on a serial\n"
            "port, shows its live reading, plots the latest readings and downloads, lists, "
            "saves\nand prints its stored records; logs readings to CSV, with or without a "
            "window.\n\n"
            "Without options the meter is searched for on the system's serial ports: COM1 to\n"
            "COM10 on Windows; elsewhere the ports behind USB or Bluetooth adapters, in name "
            "order."));
        // This keeps an option typed after a positional argument being read as an option. For
        // example, in "--history SITE POINT --register R" the parser takes --register as an
        // option, not as a further argument.
        parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
        // The help text lists the options in this order.
        parser.addOptions({port,
                           demo,
                           log,
                           headless,
                           duration,
                           samples,
                           download,
                           timeout,
                           limit,
                           mqtt,
                           mqttId,
                           mqttUser,
                           mqttPasswordFile,
                           mqttCa,
                           mqttKeepalive,
                           mqttQueue,
                           mqttDiscovery,
                           mqttDiscoveryPrefix,
                           view,
                           plot,
                           output,
                           from,
                           to,
                           size,
                           events,
                           inspect,
                           site,
                           inspector,
                           instrument,
                           calibrationDue,
                           report,
                           due,
                           within,
                           history,
                           importPoints,
                           exportPoints,
                           registerFile,
                           version,
                           help});
    }
};

// Appended by usageText after the option list. It holds the column layouts, write-target rules and
// exit codes that the option descriptions leave out.
const char kEpilogue[] =
    "\n"
    "The reading log has the columns time,elapsed_s,reading,unit,mode,amperes,status\n"
    "(status: ok, overload, out-of-range, link-up, link-down, and start and stop around\n"
    "each run); a records CSV has the columns record,reading,unit,mode,amperes. With\n"
    "--limit both gain the columns limit_a,verdict (pass, fail, or empty).\n"
    "\n"
    "Two options that would write to one file, or both to standard output (-, /dev/stdout,\n"
    "or the file standard output goes to), are a usage error; /dev/null takes any number.\n"
    "\n"
    "On Linux, opening a serial port needs membership of the group that owns it (dialout\n"
    "on Debian and Ubuntu, uucp on Arch): sudo usermod -aG dialout $USER, then log in again.\n"
    "\n"
    "Exit codes: 0 done, 1 runtime failure (a file that cannot be written, a download cut\n"
    "short or stopped by a signal), 2 usage error, 3 no meter answered within --timeout,\n"
    "4 a live reading failed the --limit (a headless run; 1 and 3 come first), or a result\n"
    "of --inspect failed its limit.\n"
    "\n"
    "--inspect prints one line on standard output: inspection ID: N tested, P passed,\n"
    "F failed, U without verdict. Its results CSV (--report with .csv) has the columns\n"
    "point,description,location,source,record,time,reading,unit,mode,amperes,limit_a,\n"
    "verdict,note.\n"
    "\n"
    "--due has the columns site,point,description,location,last_inspection,\n"
    "last_reading,last_verdict,due,status (status: overdue, due or failed), ordered by\n"
    "due date, then site, then point; --history the columns date,inspection,inspector,\n"
    "source,record,reading,unit,mode,amperes,limit_a,verdict,note, the oldest first.\n"
    "--import-points ends with exit code 2 for a plan with an error, one message per line.\n";

// Accepts 1 to 12 ASCII digits, so at most 999,999,999,999, which fits in qint64. A sign, a space,
// zero or any other character gives nullopt. Example: "007" gives 7, and "0" gives nullopt.
std::optional<qint64> parseCount(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const qint64 count = text.toLongLong();
    return count > 0 ? std::optional<qint64>(count) : std::nullopt;
}

// The options of publishing to a broker, as given; whether they can be used is checked with
// the environment when the program starts (loadBrokerSettings()).
Result<> readMqttOptions(const QCommandLineParser& parser, const Options& o, CommandLine& line) {
    // Tells an option not given (nullopt) from one given with an empty value, which stays an empty
    // string.
    const auto optional = [&](const QCommandLineOption& option) {
        return parser.isSet(option) ? std::optional(parser.value(option)) : std::nullopt;
    };
    // Without --mqtt, the first broker option given in this list is named in the error. Each has
    // one name, so names().constFirst() is the name the user typed.
    if (!parser.isSet(o.mqtt)) {
        for (const QCommandLineOption* option :
             {&o.mqttId, &o.mqttUser, &o.mqttPasswordFile, &o.mqttCa, &o.mqttKeepalive,
              &o.mqttQueue, &o.mqttDiscovery, &o.mqttDiscoveryPrefix}) {
            if (parser.isSet(*option))
                return Failure{
                    QStringLiteral("--%1 goes with --mqtt").arg(option->names().constFirst())};
        }
        return {};
    }
    PublishOptions mqtt;
    mqtt.url = parser.value(o.mqtt);
    mqtt.meterId = optional(o.mqttId);
    mqtt.user = optional(o.mqttUser);
    mqtt.passwordFile = optional(o.mqttPasswordFile);
    mqtt.caFile = optional(o.mqttCa);
    mqtt.keepalive = optional(o.mqttKeepalive);
    mqtt.queue = optional(o.mqttQueue);
    mqtt.discovery = parser.isSet(o.mqttDiscovery);
    mqtt.discoveryPrefix = optional(o.mqttDiscoveryPrefix);
    // line.mqtt stays empty unless --mqtt was given. readOptions counts a set line.mqtt as the
    // output of a headless run.
    line.mqtt = mqtt;
    return {};
}

// The leakage events of a meter run: the file they go to (which checkWriteTargets() keeps
// apart from every other file written); the rows need a limit to judge readings against.
Result<> readEventsOption(const QCommandLineParser& parser, const Options& o, CommandLine& line) {
    if (!parser.isSet(o.events))
        return {};
    // The path is stored before it is checked, so a refused value is still left in `line`.
    line.eventsPath = parser.value(o.events);
    if (line.eventsPath.isEmpty())
        return Failure{QStringLiteral("--events needs a file name, or - for standard output")};
    // readOptions parses --limit before calling this. Under --inspect, where line.limit is
    // cleared, --events has already been refused in readInspectionOptions.
    if (!line.limit)
        return Failure{
            QStringLiteral("--events needs --limit: an event is a stretch of readings that "
                           "fail it")};
    return {};
}

// The viewer and --plot read a log file; they run no meter, and any option of a meter run
// given with them is refused rather than ignored.
Result<> readViewerOptions(const QCommandLineParser& parser, const Options& o, Program program,
                           CommandLine& line) {
    // Every value is copied even when not set, which leaves an empty string. readOptions then
    // tells by a non-empty viewPath or plotPath whether this mode was chosen.
    line.viewPath = parser.value(o.view);
    line.plotPath = parser.value(o.plot);
    // Filled only with --plot, because --output also serves --report and --export-points.
    if (parser.isSet(o.plot))
        line.plotOutput = parser.value(o.output);
    line.plotFrom = parser.value(o.from);
    line.plotTo = parser.value(o.to);
    line.plotSize = parser.value(o.size);
    line.plotEvents = parser.value(o.events);
    // --from, --to, --size and --output are refused without --plot. --output is passed over when
    // --report or --export-points is set, since those take it as their own.
    for (const QCommandLineOption* option : {&o.output, &o.from, &o.to, &o.size}) {
        if (option == &o.output && (parser.isSet(o.report) || parser.isSet(o.exportPoints)))
            continue;
        if (parser.isSet(*option) && !parser.isSet(o.plot))
            return Failure{
                option == &o.output
                    ? QStringLiteral("--output goes with --plot, --report "
                                     "or --export-points")
                    : QStringLiteral("--%1 goes with --plot").arg(option->names().constFirst())};
    }
    // Neither mode was chosen, so the meter-run checks in readOptions go on. plotEvents may
    // already hold an --events value here, which readEventsOption reads again.
    if (!parser.isSet(o.view) && !parser.isSet(o.plot))
        return {};
    const bool view = parser.isSet(o.view);
    const QString option = view ? QStringLiteral("--view") : QStringLiteral("--plot");
    // Under galvora-headless with no typed --headless, the message names the program rather than
    // an option.
    if (program == Program::Headless && !parser.isSet(o.headless))
        return Failure{
            QStringLiteral("%1 goes with galvora: galvora-headless only runs a meter").arg(option)};
    // The output is checked before the log path, so "--plot x" alone reports the missing --output
    // first.
    if (!view && line.plotOutput.isEmpty())
        return Failure{QStringLiteral("--plot needs --output FILE (.png, .pdf or .svg)")};
    if ((view ? line.viewPath : line.plotPath).isEmpty())
        return Failure{QStringLiteral("%1 needs a log file").arg(option)};
    // --view takes the log alone; --plot the log and what the image is to show.
    const QStringList used = o.help.names() + o.version.names() +
                             (view ? o.view.names()
                                   : o.plot.names() + o.output.names() + o.from.names() +
                                         o.to.names() + o.size.names() + o.events.names());
    // optionNames() lists names as typed, so each spelling must be in `used`. For example, --view
    // log.csv --limit 9mA is refused with "--view reads a log on its own: it does not go with
    // --limit".
    for (const QString& name : parser.optionNames()) {
        if (!used.contains(name))
            return Failure{QStringLiteral("%1 reads a log on its own: it does not go with --%2")
                               .arg(option, name)};
    }
    return {};
}

// Names given on the command line, each with what the user calls it ("--site"), are stored
// or looked up as the register's names, which hold no control character.
Result<> checkNames(std::initializer_list<std::pair<QString, QString>> names) {
    // Stops at the first name that checkFieldText refuses, so the message names only that option.
    // What FieldKind::Name refuses is up to checkFieldText.
    for (const auto& [given, text] : names) {
        if (const Result<> checked = checkFieldText(given, text, FieldKind::Name); !checked.ok())
            return checked;
    }
    return {};
}

// The options of inspections: --inspect with what goes with it, --report and --register.
Result<> readInspectionOptions(const QCommandLineParser& parser, const Options& o,
                               CommandLine& line) {
    // A repeated option of these would otherwise be read once and the rest dropped. Each has one
    // name, so constLast() is that name.
    for (const QCommandLineOption* option : {&o.inspect, &o.site, &o.inspector, &o.instrument,
                                             &o.calibrationDue, &o.report, &o.registerFile}) {
        if (parser.values(*option).size() > 1)
            return Failure{
                QStringLiteral("--%1 can be given only once").arg(option->names().constLast())};
    }
    line.registerPath = parser.value(o.registerFile);
    // Given but empty is refused here with its own message, before the location itself is parsed.
    if (parser.isSet(o.registerFile) && line.registerPath.isEmpty())
        return Failure{QStringLiteral("--register needs a file name or a postgresql:// URL")};
    // The location is checked for every command line that gets this far. A malformed --register is
    // therefore a usage error whatever mode it comes with.
    if (const QString error = parseRegisterLocation(line.registerPath).error; !error.isEmpty())
        return Failure{QStringLiteral("--register: %1").arg(error)};
    // readRegisterCommand has already refused every option a register command does not use, so
    // --inspect and --report cannot be set here.
    if (line.registerRequest)
        return {};
    if (!parser.isSet(o.inspect)) {
        for (const QCommandLineOption* option :
             {&o.site, &o.inspector, &o.instrument, &o.calibrationDue}) {
            if (parser.isSet(*option))
                return Failure{
                    QStringLiteral("--%1 goes with --inspect").arg(option->names().constFirst())};
        }
        // On a headless meter run, --register alone is of no use and is refused. In a windowed run
        // it is left to the window, and with --report it names the register read.
        if (line.headless && parser.isSet(o.registerFile) && !parser.isSet(o.report))
            return Failure{
                QStringLiteral("--register goes with --inspect, --report, --due, --history, "
                               "--import-points, --export-points or the window")};
    } else {
        InspectRequest inspect;
        inspect.planPath = parser.value(o.inspect);
        // Only the site is trimmed; inspector and instrument are taken as typed.
        inspect.site = parser.value(o.site).trimmed();
        inspect.inspector = parser.value(o.inspector);
        inspect.instrument = parser.value(o.instrument);
        if (inspect.planPath.isEmpty())
            return Failure{QStringLiteral("--inspect needs a plan (a CSV file)")};
        if (inspect.site.isEmpty())
            return Failure{QStringLiteral("--inspect needs --site NAME")};
        // An inspector or instrument not given reaches checkNames as an empty string.
        if (const Result<> names =
                checkNames({{QStringLiteral("--site"), inspect.site},
                            {QStringLiteral("--inspector"), inspect.inspector},
                            {QStringLiteral("--instrument"), inspect.instrument}});
            !names.ok())
            return names;
        if (parser.isSet(o.calibrationDue)) {
            // Qt::ISODate takes the form 2027-06-30. A day that does not exist, such as
            // 2027-02-30, gives an invalid QDate and is refused.
            inspect.calibrationDue = QDate::fromString(parser.value(o.calibrationDue), Qt::ISODate);
            if (!inspect.calibrationDue.isValid())
                return Failure{QStringLiteral("--calibration-due needs a date such as 2027-06-30")};
        }
        // Checked after the plan, site, names and date, so their errors come first even without
        // --headless.
        if (!line.headless)
            return Failure{QStringLiteral("--inspect runs without a window and needs --headless")};
        // These options would run or write alongside the download. Each is refused by name, in
        // this order, at the first one set.
        for (const auto& [set, name] : {std::pair{parser.isSet(o.log), "--log"},
                                        std::pair{parser.isSet(o.download), "--download"},
                                        std::pair{parser.isSet(o.duration), "--duration"},
                                        std::pair{parser.isSet(o.samples), "--samples"},
                                        std::pair{parser.isSet(o.mqtt), "--mqtt"},
                                        std::pair{parser.isSet(o.events), "--events"},
                                        std::pair{parser.isSet(o.report), "--report"}}) {
            if (set)
                return Failure{
                    QStringLiteral("--inspect downloads the records and ends: it does not go "
                                   "with %1")
                        .arg(QLatin1String(name))};
        }
        // The limit is the default of the plan's points; no live reading is judged.
        if (line.limit) {
            // The text is passed on trimmed. readOptions has already parsed it, so an invalid
            // limit was refused before this point.
            inspect.defaultLimit = parser.value(o.limit).trimmed();
            line.limit.reset();
        }
        line.inspect = inspect;
    }
    if (parser.isSet(o.report)) {
        line.reportInspection = parser.value(o.report).trimmed();
        // Read whether or not --output was given; an empty output then fails the suffix check
        // below.
        line.reportOutput = parser.value(o.output);
        if (line.reportInspection.isEmpty())
            return Failure{QStringLiteral("--report needs an inspection: its number, latest, or "
                                          "latest:SITE")};
        if (const QString error = parseInspectionChoice(line.reportInspection).error;
            !error.isEmpty())
            return Failure{QStringLiteral("--report %1").arg(error)};
        // The suffix is matched in any case, so "Report.PDF" passes and "report.txt" does not.
        static const QRegularExpression knownSuffix(QStringLiteral("\\.(pdf|csv)$"),
                                                    QRegularExpression::CaseInsensitiveOption);
        if (!knownSuffix.match(line.reportOutput).hasMatch())
            return Failure{QStringLiteral("--report needs --output FILE ending in .pdf or .csv")};
        // Only these options are refused by name. readOptions returns as soon as --report is read,
        // so the meter-run checks after that point never see it.
        const QStringList meterOptions = {
            QStringLiteral("port"),     QStringLiteral("demo"),     QStringLiteral("log"),
            QStringLiteral("headless"), QStringLiteral("duration"), QStringLiteral("samples"),
            QStringLiteral("download"), QStringLiteral("timeout"),  QStringLiteral("limit"),
            QStringLiteral("mqtt"),     QStringLiteral("view"),     QStringLiteral("plot"),
            QStringLiteral("from"),     QStringLiteral("to"),       QStringLiteral("size")};
        for (const QString& name : parser.optionNames()) {
            if (meterOptions.contains(name))
                return Failure{
                    QStringLiteral("--report reads the register on its own: it does not go "
                                   "with --%1")
                        .arg(name)};
        }
    }
    return {};
}

// The register's own commands: --due, --history, --import-points and --export-points. Each
// reads or writes the register and ends, without a meter or a window, so any other option
// given with it is refused rather than ignored.
Result<> readRegisterCommand(const QCommandLineParser& parser, const Options& o,
                             CommandLine& line) {
    // The order of this table fixes which command is named first when two are given.
    const std::array<std::pair<const QCommandLineOption*, RegisterCommand>, 4> commands = {{
        {&o.due, RegisterCommand::Due},
        {&o.history, RegisterCommand::History},
        {&o.importPoints, RegisterCommand::ImportPoints},
        {&o.exportPoints, RegisterCommand::ExportPoints},
    }};
    const QCommandLineOption* given = nullptr;
    RegisterRequest request;
    for (const auto& [option, command] : commands) {
        if (!parser.isSet(*option))
            continue;
        // For example, "--history S P --due" gives "--due and --history go one at a time", because
        // --due comes first in the table.
        if (given != nullptr)
            return Failure{QStringLiteral("--%1 and --%2 go one at a time")
                               .arg(given->names().constFirst(), option->names().constFirst())};
        given = option;
        request.command = command;
    }
    // Checked before the early return below, so --within on a meter run, with no register command,
    // is also refused.
    if (parser.isSet(o.within) && !parser.isSet(o.due))
        return Failure{QStringLiteral("--within goes with --due")};
    if (given == nullptr)
        return {};
    const QString name = QStringLiteral("--") + given->names().constFirst();
    // A repeat is refused before the check of unused options, so two --output values give the
    // "only once" message.
    for (const QCommandLineOption* option :
         {&o.due, &o.within, &o.history, &o.importPoints, &o.site, &o.output}) {
        if (parser.values(*option).size() > 1)
            return Failure{
                QStringLiteral("--%1 can be given only once").arg(option->names().constFirst())};
    }
    // --headless is allowed, so galvora-headless and a typed --headless can both run these
    // commands. --within is allowed only with --due, and --output only with --export-points.
    const QStringList used = o.help.names() + o.version.names() + o.headless.names() +
                             o.registerFile.names() + o.site.names() + given->names() +
                             (given == &o.due ? o.within.names() : QStringList()) +
                             (given == &o.exportPoints ? o.output.names() : QStringList());
    for (const QString& option : parser.optionNames()) {
        if (!used.contains(option))
            return Failure{
                QStringLiteral("%1 reads the register on its own: it does not go with --%2")
                    .arg(name, option)};
    }
    // --site is read for every command and replaced below for --history.
    request.site = parser.value(o.site).trimmed();
    const QStringList positional = parser.positionalArguments();
    // For example, "--history Plant 12" gives site "Plant" and point "12". "--history Plant"
    // alone, or with two points, is refused.
    if (given == &o.history) {
        request.site = parser.value(o.history).trimmed();
        if (parser.isSet(o.site))
            return Failure{QStringLiteral("--history takes the site itself: --history SITE POINT")};
        if (request.site.isEmpty() || positional.size() != 1 || positional[0].trimmed().isEmpty())
            return Failure{
                QStringLiteral("--history needs a site and a point: --history SITE POINT")};
        request.point = positional[0].trimmed();
    } else if (!positional.isEmpty()) {
        return Failure{QStringLiteral("unexpected argument: %1").arg(positional.first())};
    }
    // Under --history the messages name its site and point, since no --site was typed.
    const Result<> names =
        given == &o.history
            ? checkNames({{QStringLiteral("the site of --history"), request.site},
                          {QStringLiteral("the point of --history"), request.point}})
            : checkNames({{QStringLiteral("--site"), request.site}});
    if (!names.ok())
        return names;
    // The text is trimmed and then must be 1 to 4 digits and at most kLongestDueWithinDays. "30"
    // gives 30; "4000" matches the digits but is refused; "-1" fails the pattern.
    if (given == &o.due && parser.isSet(o.within)) {
        static const QRegularExpression days(QStringLiteral("^[0-9]{1,4}$"));
        const QString within = parser.value(o.within).trimmed();
        if (!days.match(within).hasMatch() || within.toInt() > kLongestDueWithinDays)
            return Failure{QStringLiteral("--within needs a whole number of days from 0 to %1")
                               .arg(kLongestDueWithinDays)};
        request.withinDays = within.toInt();
    }
    if (given == &o.importPoints) {
        request.file = parser.value(o.importPoints);
        if (request.file.isEmpty())
            return Failure{QStringLiteral("--import-points needs a plan (a CSV file)")};
    }
    // --due may leave the site empty, which lists every site. Import and export work on one site
    // and need it.
    if ((given == &o.importPoints || given == &o.exportPoints) && request.site.isEmpty())
        return Failure{QStringLiteral("%1 needs --site NAME").arg(name)};
    // An export without --output keeps request.output empty; a typed --output must not be empty.
    if (given == &o.exportPoints && parser.isSet(o.output)) {
        request.output = parser.value(o.output);
        if (request.output.isEmpty())
            return Failure{QStringLiteral("--output needs a file name")};
    }
    line.registerRequest = request;
    return {};
}

// Checks one command line and fills `line`.
Result<> readOptions(const QCommandLineParser& parser, const Options& o, Program program,
                     CommandLine& line) {
    line.showHelp = parser.isSet(o.help);
    line.showVersion = parser.isSet(o.version);
    line.demo = parser.isSet(o.demo);
    // True under Program::Headless even without the flag, so galvora-headless has the headless
    // rules throughout.
    line.headless = parser.isSet(o.headless) || program == Program::Headless;
    // What the user typed that asked for a run without a window.
    const QString headlessName = parser.isSet(o.headless) ? QStringLiteral("--headless")
                                                          : QStringLiteral("galvora-headless");
    // A register command decides the whole line. After it, only readInspectionOptions runs, to
    // check --register, and it returns at once because registerRequest is set.
    if (Result<> read = readRegisterCommand(parser, o, line); !read.ok() || line.registerRequest)
        return read.ok() ? readInspectionOptions(parser, o, line) : read;
    // Outside --history, no mode takes a positional argument.
    if (!parser.positionalArguments().isEmpty())
        return Failure{
            QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first())};

    line.ports = parser.values(o.port);
    // An empty --port value, as in --port "", adds an empty entry and is refused.
    if (line.ports.contains(QString()))
        return Failure{QStringLiteral("--port needs a device")};
    if (line.ports.size() > kMaxNamedPorts)
        return Failure{QStringLiteral("--port can be given at most %1 times").arg(kMaxNamedPorts)};
    // --demo takes port 1, so one fewer --port fits with it.
    if (line.demo && line.ports.size() == kMaxNamedPorts)
        return Failure{
            QStringLiteral("--demo takes port 1, so --port can be given at most %1 times "
                           "with it")
                .arg(kMaxNamedPorts - 1)};

    // An option that takes one value takes it once: a second one would silently win.
    for (const QCommandLineOption* option : {&o.log,       &o.download,
                                             &o.duration,  &o.samples,
                                             &o.timeout,   &o.limit,
                                             &o.mqtt,      &o.mqttId,
                                             &o.mqttUser,  &o.mqttPasswordFile,
                                             &o.mqttCa,    &o.mqttKeepalive,
                                             &o.mqttQueue, &o.mqttDiscoveryPrefix,
                                             &o.view,      &o.plot,
                                             &o.output,    &o.from,
                                             &o.to,        &o.size,
                                             &o.events}) {
        // Checked before any of these is read, so their later parsing can take the last value.
        if (parser.values(*option).size() > 1)
            return Failure{
                QStringLiteral("--%1 can be given only once").arg(option->names().constLast())};
    }
    // Once --view or --plot is chosen, the line is complete: log, limit, broker and events are not
    // read, since readViewerOptions has refused them already.
    if (Result<> read = readViewerOptions(parser, o, program, line);
        !read.ok() || !line.viewPath.isEmpty() || !line.plotPath.isEmpty())
        return read;
    if (parser.isSet(o.log)) {
        line.logPath = parser.values(o.log).constLast();
        if (line.logPath.isEmpty())
            return Failure{QStringLiteral("--log needs a file name, or - for standard output")};
    }
    if (parser.isSet(o.download)) {
        line.downloadPath = parser.values(o.download).constLast();
        // The suffix is matched in any case, such as "Records.CSV".
        static const QRegularExpression knownSuffix(QStringLiteral("\\.(txt|csv)$"),
                                                    QRegularExpression::CaseInsensitiveOption);
        if (!knownSuffix.match(line.downloadPath).hasMatch())
            return Failure{QStringLiteral("--download needs a file name ending in .txt or .csv")};
    }
    if (parser.isSet(o.duration)) {
        line.duration = parseDuration(parser.values(o.duration).constLast());
        if (!line.duration)
            return Failure{QStringLiteral("--duration needs a whole number with s, m or h, such as "
                                          "90s, 15m or 8h, and at most %1h")
                               .arg(kLongestDuration.count())};
    }
    if (parser.isSet(o.samples)) {
        const std::optional<qint64> count = parseCount(parser.values(o.samples).constLast());
        if (!count)
            return Failure{QStringLiteral("--samples needs a whole number of readings, 1 or more")};
        line.samples = count;
    }
    if (parser.isSet(o.timeout)) {
        // "40000000" parses but, at 40,000,000 s, is over the 31,622,400 s cap and is refused.
        const std::optional<qint64> seconds = parseCount(parser.values(o.timeout).constLast());
        if (!seconds || std::chrono::seconds(*seconds) > kLongestDuration)
            return Failure{QStringLiteral("--timeout needs a whole number of seconds from 1 to %1")
                               .arg(std::chrono::seconds(kLongestDuration).count())};
        line.timeout = std::chrono::seconds(*seconds);
    }

    if (parser.isSet(o.limit)) {
        // Read before the broker, inspection and events steps, because readInspectionOptions and
        // readEventsOption look at line.limit.
        line.limit = parseReadingLimit(parser.value(o.limit));
        if (!line.limit)
            return Failure{QStringLiteral("--limit needs %1").arg(limitFormText())};
    }

    if (Result<> read = readMqttOptions(parser, o, line); !read.ok())
        return read;
    if (Result<> read = readInspectionOptions(parser, o, line); !read.ok())
        return read;
    // --report reads the register and ends, so the meter-run checks below do not apply. Its meter
    // options were refused in readInspectionOptions.
    if (!line.reportInspection.isEmpty())
        return {};
    if (Result<> read = readEventsOption(parser, o, line); !read.ok())
        return read;

    // Combinations that make no sense.
    if (!line.headless) {
        // These options only end a headless run; in a window they are refused, not ignored.
        for (const auto& [set, name] : {std::pair{line.duration.has_value(), "--duration"},
                                        std::pair{line.samples.has_value(), "--samples"},
                                        std::pair{line.timeout.has_value(), "--timeout"}}) {
            if (set)
                return Failure{QStringLiteral("%1 ends a headless run and needs --headless")
                                   .arg(QLatin1String(name))};
        }
    }
    // --mqtt, --inspect and --events each count as output; --limit alone does not.
    if (line.headless && line.logPath.isEmpty() && line.downloadPath.isEmpty() && !line.mqtt &&
        !line.inspect && line.eventsPath.isEmpty())
        return Failure{
            QStringLiteral("%1 needs --log, --download, --mqtt or --inspect, or --events with "
                           "--limit: a run without a window must leave something behind")
                .arg(headlessName)};
    if (line.samples && line.logPath.isEmpty())
        return Failure{QStringLiteral("--samples counts logged readings and needs --log")};
    // A download file that another process holds locked is refused now, before any meter is
    // searched for.
    if (!line.downloadPath.isEmpty() && isLockedByAnother(line.downloadPath))
        return Failure{QStringLiteral("--download cannot replace %1: %2")
                           .arg(line.downloadPath, lockedByAnotherText())};
    // A timeout typed by the user is kept; only a headless download or inspection without one gets
    // the default.
    if (line.headless && (!line.downloadPath.isEmpty() || line.inspect) && !line.timeout)
        line.timeout = kDefaultDownloadTimeout;
    return {};
}

} // namespace

// Takes up to nine digits and one lowercase unit, after trimming. " 90s " gives 90,000 ms and
// "15m" gives 900,000 ms. "0s", "90S", "1h30m" and "8785h" give nullopt; the last is over
// kLongestDuration, 24 × 366 = 8784 h.
std::optional<std::chrono::milliseconds> parseDuration(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,9})([smh])$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 amount = match.captured(1).toLongLong();
    const QChar unit = match.captured(2).at(0);
    // Nine digits of hours, 999,999,999 × 3,600,000 ms, still fit in the 64-bit count, so the
    // comparison below sees the true value.
    const std::chrono::milliseconds duration = unit == u's'   ? std::chrono::seconds(amount)
                                               : unit == u'm' ? std::chrono::minutes(amount)
                                                              : std::chrono::hours(amount);
    if (amount == 0 || duration > kLongestDuration)
        return std::nullopt;
    return duration;
}

// The table is built anew for each call, so nothing carries over between command lines.
Result<CommandLine> parseCommandLine(const QStringList& arguments, Program program) {
    const Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    // The parser expects the program name first.
    if (!parser.parse(QStringList{QStringLiteral("galvora")} + arguments))
        return Failure{parser.errorText()};
    CommandLine line;
    // `line` is returned only when every check passed; otherwise only the message goes back.
    if (const Result<> read = readOptions(parser, options, program, line); !read.ok())
        return Failure{read.error()};
    return line;
}

// Builds the same table as parseCommandLine, so the usage text lists exactly the options the
// parser takes.
QString usageText() {
    const Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    // The parser names the program from the application object, which --help runs without.
    QString text = parser.helpText();
    // Replaces the first line of the help text, up to its first line end, with a fixed program
    // name.
    text.replace(0, text.indexOf(u'\n'), QStringLiteral("Usage: galvora [options]"));
    return text + QLatin1String(kEpilogue);
}
