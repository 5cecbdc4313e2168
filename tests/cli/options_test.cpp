/*
 * Tests the parser that returns a Result<CommandLine>, and the check of write targets that runs
 * after it. Accepted lines are compared field by field with a CommandLine the case builds; refused
 * ones are checked for a part of their one-line message. The write-target tests make real files,
 * symbolic links and hard links in a temporary directory. They pass an identity of standard output
 * so the check can tell when two names reach one file. Further tests cover a log held under a
 * lock, the port count, the usage text, the register commands and register URLs.
 */
#include "cli/options.h"
#include "cli/write_targets.h"
#include "io/file_lock.h"

#include "common/printers.h"
#include "common/result_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(CommandLine, AcceptedCommandLines) {
    struct Case {
        const char* name;
        QStringList arguments;
        CommandLine expected;
    };
    // line default-constructs a CommandLine and lets the case's lambda set what it expects. Each
    // case thus spells out only where it differs from the defaults, and "nothing" expects the
    // defaults themselves.
    auto line = [](auto&& fill) {
        CommandLine result;
        fill(result);
        return result;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"help", {"--help"}, line([](CommandLine& l) { l.showHelp = true; })},
        {"short help", {"-h"}, line([](CommandLine& l) { l.showHelp = true; })},
        {"version", {"-v"}, line([](CommandLine& l) { l.showVersion = true; })},
        {"demo", {"--demo"}, line([](CommandLine& l) { l.demo = true; })},
        {"ports in order", {"--port", "/dev/pts/3", "--port=/dev/ttyS1"}, line([](CommandLine& l) {
             // Repeated --port values keep their order, and the "=" and separated forms mix.
             l.ports = {"/dev/pts/3", "/dev/ttyS1"};
         })},
        {"log while the window shows",
         {"--demo", "--log", "readings.csv"},
         line([](CommandLine& l) {
             l.demo = true;
             l.logPath = "readings.csv";
         })},
        {"headless log for 8 hours to standard output",
         {"--headless", "--log=-", "--duration", "8h"},
         line([](CommandLine& l) {
             l.headless = true;
             // "--log=-" gives the path "-", which the write-target tests below treat as standard
             // output.
             l.logPath = "-";
             // "8h" arrives as eight hours of std::chrono duration, so the unit is part of the
             // value.
             l.duration = 8h;
         })},
        {"headless samples and a time limit",
         {"--headless", "--log", "a.csv", "--samples", "5", "--timeout", "10", "--duration=90s"},
         line([](CommandLine& l) {
             l.headless = true;
             l.logPath = "a.csv";
             l.samples = 5;
             // "--timeout 10" has no unit and is read as seconds.
             l.timeout = 10s;
             l.duration = 90s;
         })},
        {"headless download gives up after 30 s by default",
         {"--headless", "--download", "records.CSV"},
         line([](CommandLine& l) {
             l.headless = true;
             l.downloadPath = "records.CSV";
             // No timeout was typed: a headless download gets 30 s, whereas the headless log
             // before it keeps the default-constructed timeout.
             l.timeout = 30s;
         })},
        {"options in any order",
         {"--download", "report.txt", "--duration", "15m", "--headless"},
         line([](CommandLine& l) {
             l.headless = true;
             l.downloadPath = "report.txt";
             // "15m" is read as minutes, and the options' order does not matter.
             l.duration = 15min;
             l.timeout = 30s;
         })},
        {"download from the window", {"--download", "report.txt"}, line([](CommandLine& l) {
             // Without --headless the download keeps the default-constructed timeout, so the 30 s
             // default comes only with a headless run.
             l.downloadPath = "report.txt";
         })},
        // Beyond what QTimer's milliseconds hold: both are waited for in full.
        {"the longest time limit an int of milliseconds holds, and one more second",
         {"--headless", "--log", "-", "--timeout", "2147484"},
         line([](CommandLine& l) {
             l.headless = true;
             l.logPath = "-";
             // 2147484 s is 2147484000 ms, 353 ms past the largest int, 2147483647; the parser
             // must keep the whole value.
             l.timeout = 2147484s;
         })},
        {"a time limit beyond what an unsigned int of milliseconds holds",
         {"--headless", "--log", "-", "--timeout", "4294968"},
         line([](CommandLine& l) {
             l.headless = true;
             l.logPath = "-";
             // 4294968 s is 4294968000 ms, past 4294967295, the largest 32-bit unsigned int.
             l.timeout = 4294968s;
         })},
        {"a limit for the window", {"--limit", "rcd30"}, line([](CommandLine& l) {
             // The named limit is expected to equal the one parsed from "9mA", so limits compare
             // by value and not by the text typed.
             l.limit = parseReadingLimit("9mA");
         })},
        {"the viewer", {"--view", "night.csv"}, line([](CommandLine& l) {
             l.viewPath = "night.csv";
         })},
        {"an image of a stretch of a log",
         {"--plot", "night.csv", "--output", "night.png", "--from", "02:00", "--to", "04:00",
          "--size", "800x600"},
         line([](CommandLine& l) {
             l.plotPath = "night.csv";
             l.plotOutput = "night.png";
             l.plotFrom = "02:00";
             l.plotTo = "04:00";
             l.plotSize = "800x600";
         })},
        {"help asked for beside an image",
         {"--plot", "night.csv", "--output", "night.png", "--help"},
         line([](CommandLine& l) {
             // --help keeps the other options beside it: the plot's path and output are still
             // filled.
             l.showHelp = true;
             l.plotPath = "night.csv";
             l.plotOutput = "night.png";
         })},
        {"an inspection from the meter's records, with a default limit",
         {"--headless", "--inspect", "plan.csv", "--site", " Plant North ", "--inspector",
          "J. Smith", "--instrument", "GLV-0042", "--calibration-due", "2027-06-30", "--limit",
          "rcd30", "--register", "r.sqlite"},
         line([](CommandLine& l) {
             l.headless = true;
             l.timeout = 30s;
             l.registerPath = "r.sqlite";
             // The site arrives trimmed of its surrounding spaces. With --inspect, the --limit
             // text becomes the request's default limit, unparsed, and the line's own limit stays
             // unset.
             l.inspect = InspectRequest{"plan.csv", "Plant North",      "J. Smith",
                                        "GLV-0042", QDate(2027, 6, 30), "rcd30"};
         })},
        {"a report of the latest inspection of a site",
         {"--report", "latest:Plant North", "--output", "north.PDF"},
         line([](CommandLine& l) {
             l.reportInspection = "latest:Plant North";
             // The output's upper-case extension is taken as it stands.
             l.reportOutput = "north.PDF";
         })},
        {"the window on another register", {"--register", "team.sqlite"}, line([](CommandLine& l) {
             l.registerPath = "team.sqlite";
         })},
        {"the log on standard output and the records in a file",
         {"--headless", "--log", "-", "--download", "-.csv"},
         line([](CommandLine& l) {
             l.headless = true;
             l.logPath = "-";
             // Only "-" alone stands for standard output; "-.csv" is an ordinary file name.
             l.downloadPath = "-.csv";
             l.timeout = 30s;
         })},
        {"the events of a run without a window, with no log",
         {"--headless", "--limit", "rcd30", "--events", "events.csv"},
         line([](CommandLine& l) {
             l.headless = true;
             l.limit = parseReadingLimit("9mA");
             // --events is taken with --limit and no log at all.
             l.eventsPath = "events.csv";
         })},
        {"the events on standard output beside a log in a file, with the window",
         {"--limit", "9mA", "--events", "-", "--log", "log.csv"},
         line([](CommandLine& l) {
             l.limit = parseReadingLimit("9mA");
             l.eventsPath = "-";
             // Events on standard output may share a run with a log written to a file.
             l.logPath = "log.csv";
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<CommandLine> parsed = parseCommandLine(c.arguments);
        // ASSERT ends the test at the first refused case, since *parsed would otherwise be read
        // from a failed Result.
        ASSERT_TRUE(succeeded(parsed));
        const CommandLine& got = *parsed;
        EXPECT_EQ(got.showHelp, c.expected.showHelp);
        EXPECT_EQ(got.showVersion, c.expected.showVersion);
        EXPECT_EQ(got.demo, c.expected.demo);
        EXPECT_EQ(got.ports, c.expected.ports);
        EXPECT_EQ(got.logPath, c.expected.logPath);
        EXPECT_EQ(got.headless, c.expected.headless);
        EXPECT_EQ(got.duration, c.expected.duration);
        EXPECT_EQ(got.samples, c.expected.samples);
        EXPECT_EQ(got.downloadPath, c.expected.downloadPath);
        EXPECT_EQ(got.timeout, c.expected.timeout);
        EXPECT_EQ(got.limit, c.expected.limit);
        EXPECT_EQ(got.viewPath, c.expected.viewPath);
        EXPECT_EQ(got.plotPath, c.expected.plotPath);
        EXPECT_EQ(got.plotOutput, c.expected.plotOutput);
        EXPECT_EQ(got.plotFrom, c.expected.plotFrom);
        EXPECT_EQ(got.plotTo, c.expected.plotTo);
        EXPECT_EQ(got.plotSize, c.expected.plotSize);
        EXPECT_EQ(got.registerPath, c.expected.registerPath);
        // The inspection's members are compared only when both sides have one; a difference in
        // presence is reported by this line.
        EXPECT_EQ(got.inspect.has_value(), c.expected.inspect.has_value());
        if (got.inspect && c.expected.inspect) {
            EXPECT_EQ(got.inspect->planPath, c.expected.inspect->planPath);
            EXPECT_EQ(got.inspect->site, c.expected.inspect->site);
            EXPECT_EQ(got.inspect->inspector, c.expected.inspect->inspector);
            EXPECT_EQ(got.inspect->instrument, c.expected.inspect->instrument);
            EXPECT_EQ(got.inspect->calibrationDue, c.expected.inspect->calibrationDue);
            EXPECT_EQ(got.inspect->defaultLimit, c.expected.inspect->defaultLimit);
        }
        EXPECT_EQ(got.reportInspection, c.expected.reportInspection);
        EXPECT_EQ(got.reportOutput, c.expected.reportOutput);
        EXPECT_EQ(got.eventsPath, c.expected.eventsPath);
    }
}

TEST(CommandLine, GalvoraHeadlessRunsWithoutAWindowUntold) {
    for (const QStringList& arguments : {QStringList{"--log", "-"}, {"--headless", "--log", "-"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // With Program::Headless the line is headless whether or not --headless was typed.
        const Result<CommandLine> line = parseCommandLine(arguments, Program::Headless);
        ASSERT_TRUE(succeeded(line));
        EXPECT_TRUE(line->headless);
    }
}

TEST(CommandLine, RejectedCommandLinesSayWhyInOneLine) {
    struct Case {
        QStringList arguments;
        const char* message; // a part of the message
        // A case runs as the full program unless it names the headless one.
        Program program = Program::Galvora;
    };
    // The limits show in the numbers: "90" lacks a unit, "1.5h" is a fraction and "0s" is zero.
    // "9000d" is 216000 hours, far past the cap of 8784 h (366 days) that "8785h" passes by one.
    // The timeout's cap, 31622400 s, is the same 366 days, so 31622401 is one second over.
    const Case cases[] = {
        {{"--port"}, "Missing value after '--port'"},
        {{"--port="}, "--port needs a device"},
        {{"--baud", "9600"}, "Unknown option 'baud'"},
        {{"stray"}, "unexpected argument: stray"},
        {{"--headless"}, "--headless needs --log, --download, --mqtt or --inspect"},
        {{"--samples", "5", "--log", "a.csv"}, "--samples ends a headless run"},
        {{"--duration", "1h", "--log", "a.csv"}, "--duration ends a headless run"},
        {{"--timeout", "5", "--log", "a.csv"}, "--timeout ends a headless run"},
        {{"--headless", "--download", "r.txt", "--samples", "3"}, "--samples counts logged"},
        {{"--headless", "--log", "a.csv", "--duration", "90"}, "--duration needs a whole number"},
        {{"--headless", "--log", "a.csv", "--duration", "1.5h"}, "--duration needs"},
        {{"--headless", "--log", "a.csv", "--duration", "0s"}, "--duration needs"},
        {{"--headless", "--log", "a.csv", "--duration", "9000d"}, "--duration needs"},
        {{"--headless", "--log", "a.csv", "--samples", "0"}, "--samples needs a whole number"},
        {{"--headless", "--log", "a.csv", "--samples", "-3"}, "--samples needs"},
        {{"--headless", "--log", "a.csv", "--timeout", "soon"}, "--timeout needs"},
        // A limit is named along with the rule.
        {{"--headless", "--log", "a.csv", "--timeout", "31622401"},
         "--timeout needs a whole number of seconds from 1 to 31622400"},
        {{"--headless", "--log", "a.csv", "--duration", "8785h"}, "and at most 8784h"},
        {{"--log="}, "--log needs a file name"},
        {{"--download", "records.xlsx"}, "--download needs a file name ending in .txt or .csv"},
        // An option that takes one value takes it once.
        {{"--headless", "--log", "-", "--log", "x.csv"}, "--log can be given only once"},
        {{"--download", "a.csv", "--download=b.txt"}, "--download can be given only once"},
        {{"--headless", "--log", "-", "--duration", "1h", "--duration", "2h"},
         "--duration can be given only once"},
        {{"--headless", "--log", "-", "--samples", "1", "--samples", "1"},
         "--samples can be given only once"},
        {{"--headless", "--log", "-", "--timeout", "1", "--timeout", "2"},
         "--timeout can be given only once"},
        {{"--headless", "--log", "-", "--limit", "9mA", "--limit", "3.5mA"},
         "--limit can be given only once"},
        {{"--limit", "0mA"}, "--limit needs a current above zero"},
        {{"--limit", "9"}, "--limit needs"},
        {{"--limit", "-3.5mA"}, "--limit needs"},
        {{"--limit", "rcd"}, "--limit needs"},
        // The viewer and --plot read a log on their own.
        {{"--plot", "a.csv"}, "--plot needs --output FILE"},
        {{"--output", "a.png"}, "--output goes with --plot"},
        {{"--view", "a.csv", "--from", "02:00"}, "--from goes with --plot"},
        {{"--plot", "a.csv", "--output", "a.png", "--headless"},
         "--plot reads a log on its own: it does not go with --headless"},
        {{"--view", "a.csv", "--port", "/dev/ttyUSB0"},
         "--view reads a log on its own: it does not go with --port"},
        {{"--view", "a.csv", "--plot", "b.csv", "--output", "c.png"}, "reads a log on its own"},
        {{"--view="}, "--view needs a log file"},
        // Nor is any option of a meter run taken and then ignored.
        {{"--plot", "a.csv", "--output", "a.png", "--mqtt", "mqtt://broker"},
         "--plot reads a log on its own: it does not go with --mqtt"},
        {{"--plot", "a.csv", "--output", "a.png", "--mqtt-id", "board7"},
         "--plot reads a log on its own: it does not go with --mqtt-id"},
        {{"--view", "a.csv", "--limit", "9mA"},
         "--view reads a log on its own: it does not go with --limit"},
        {{"--view", "a.csv", "--size", "800x600"}, "--size goes with --plot"},
        // galvora-headless names itself where the user typed no --headless.
        {{"--view", "a.csv"},
         "--view goes with galvora: galvora-headless only runs a meter",
         Program::Headless},
        {{"--plot", "a.csv", "--output", "a.png"},
         "--plot goes with galvora: galvora-headless only runs a meter",
         Program::Headless},
        {{"--headless", "--view", "a.csv"},
         "--view reads a log on its own: it does not go with --headless",
         Program::Headless},
        {{}, "galvora-headless needs --log, --download, --mqtt or --inspect", Program::Headless},
        // Inspections.
        {{"--headless", "--inspect", "plan.csv"}, "--inspect needs --site NAME"},
        {{"--inspect", "plan.csv", "--site", "North"}, "--inspect runs without a window"},
        {{"--headless", "--inspect", "plan.csv", "--site", "North", "--log", "a.csv"},
         "--inspect downloads the records and ends: it does not go with --log"},
        {{"--headless", "--inspect", "plan.csv", "--site", "North", "--download", "a.csv"},
         "it does not go with --download"},
        {{"--headless", "--inspect", "plan.csv", "--site", "North", "--calibration-due",
          "30.6.2027"},
         "--calibration-due needs a date such as 2027-06-30"},
        {{"--headless", "--inspect", "plan.csv", "--site", "North", "--site", "South"},
         "--site can be given only once"},
        {{"--headless", "--log", "a.csv", "--site", "North"}, "--site goes with --inspect"},
        {{"--inspector", "J. Smith"}, "--inspector goes with --inspect"},
        {{"--headless", "--log", "a.csv", "--register", "r.sqlite"},
         "--register goes with --inspect, --report, --due, --history, --import-points, "
         "--export-points or the window"},
        {{"--register="}, "--register needs a file name"},
        {{"--report", "latest"}, "--report needs --output FILE ending in .pdf or .csv"},
        {{"--report", "latest", "--output", "r.png"}, "ending in .pdf or .csv"},
        {{"--report", "", "--output", "r.pdf"}, "--report needs an inspection"},
        {{"--report", "1", "--output", "r.pdf", "--port", "/dev/ttyUSB0"},
         "--report reads the register on its own: it does not go with --port"},
        {{"--report", "1", "--output", "r.pdf", "--headless"}, "it does not go with --headless"},
        {{"--output", "r.pdf"}, "--output goes with --plot, --report or --export-points"},
        // The events of a run need a limit, and a file of their own.
        {{"--headless", "--events", "e.csv"}, "--events needs --limit"},
        {{"--headless", "--limit", "rcd30", "--events="}, "--events needs a file name"},
        {{"--headless", "--limit", "rcd30", "--events", "a.csv", "--events", "b.csv"},
         "--events can be given only once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The message is read through the Result's error(), which is empty for a line that parsed.
        const QString error = parseCommandLine(c.arguments, c.program).error();
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << error.toStdString();
        // Each refusal is a single line, so it prints as one usage message.
        EXPECT_FALSE(error.contains(u'\n'));
        // galvora-headless names --headless only where it was typed.
        if (c.program == Program::Headless && !c.arguments.contains("--headless")) {
            EXPECT_FALSE(error.contains("--headless")) << error.toStdString();
        }
    }
}

// What the program says of a command line before it runs, as its start does: a usage error of
// the options, or of two writers to one file. Standard output is `standardOutput`.
QString usageErrorOf(const QStringList& arguments,
                     const std::optional<FileIdentity>& standardOutput = std::nullopt) {
    // A parse error comes first. Only a line that parsed goes on to checkWriteTargets with the
    // given standard-output identity, and an empty string means both passed.
    const Result<CommandLine> line = parseCommandLine(arguments);
    return line.ok() ? checkWriteTargets(*line, standardOutput).error() : line.error();
}

// The log and the records may not meet in one file, however it is named: the records would
// replace the log.
TEST(CommandLine, TheLogAndTheRecordsMayNotNameOneFileThroughLinks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath("shift.csv");
    const QString link = dir.filePath("link.csv");
    const QString dangling = dir.filePath("later.csv");
    ASSERT_TRUE(QFile::link(log, link)); // to a log that does not exist yet
    // This link dangles: its target is never created by the test.
    ASSERT_TRUE(QFile::link(dir.filePath("not-yet.csv"), dangling));
    struct Case {
        QString log;
        QString download;
        bool refused;
    };
    // A symbolic link is refused in either order. "sub/../shift.csv" reaches the log through a
    // parent step, and a dangling link matches the not-yet-made file it points at. Only a
    // different file is taken.
    const Case cases[] = {
        {log, link, true},
        {link, log, true},
        {dir.filePath("sub/../shift.csv"), log, true},
        {dir.filePath("not-yet.csv"), dangling, true},
        {log, dir.filePath("records.csv"), false},
    };
    // sub is made before the loop so the path through it resolves when each case is checked,
    // although the cases were built earlier.
    QDir(dir.path()).mkdir("sub");
    for (const Case& c : cases) {
        SCOPED_TRACE((c.log + " " + c.download).toStdString());
        const QString error =
            usageErrorOf({"--headless", "--log", c.log, "--download", c.download});
        EXPECT_EQ(error.contains("name the same file"), c.refused) << error.toStdString();
    }
    // The file is still the same once the log exists.
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Once the log exists, the link is still seen as the log.
    EXPECT_TRUE(usageErrorOf({"--log", link, "--download", log}).contains("same file"));
    // Nor when it has a second name: a hard link, which no path resolves to the first.
    const QString hard = dir.filePath("hard.csv");
    // ::link makes a hard link and returns 0 on success; both names then refer to one file, which
    // only a comparison of file identities can see.
    ASSERT_EQ(::link(QFile::encodeName(log).constData(), QFile::encodeName(hard).constData()), 0);
    // The second pair sets a hard link against a symbolic link to the file's other name.
    for (const auto& [first, second] : {std::pair{log, hard}, std::pair{hard, link}}) {
        SCOPED_TRACE((first + " " + second).toStdString());
        const QString error = usageErrorOf({"--headless", "--log", first, "--download", second});
        EXPECT_TRUE(error.contains("name the same file")) << error.toStdString();
    }
    // The events file is compared with the log in the same way.
    for (const QString& events : {hard, link}) {
        SCOPED_TRACE(events.toStdString());
        const QString error =
            usageErrorOf({"--headless", "--log", log, "--limit", "rcd30", "--events", events});
        EXPECT_TRUE(error.contains("--log and --events name the same file")) << error.toStdString();
    }
}

// Two writers never share a target: a file under any of its names, or standard output under
// any of its names, or a file that standard output was sent to. /dev/null alone takes any
// number of writers.
TEST(CommandLine, TwoWritersToOneTargetAreRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.txt");
    const QString image = dir.filePath("night.png");
    const QString results = dir.filePath("results.csv");
    // The files are created so that fileIdentity has something to read for each.
    for (const QString& file : {out, image, results}) {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    const QString link = dir.filePath("link.txt");
    const QString hard = dir.filePath("hard.txt");
    ASSERT_TRUE(QFile::link(out, link));
    ASSERT_EQ(::link(QFile::encodeName(out).constData(), QFile::encodeName(hard).constData()), 0);
    // toFile is the identity of out, passed where standard output goes to out; toImage and toNull
    // do the same for the image and /dev/null.
    const std::optional<FileIdentity> toFile = fileIdentity(out);
    const std::optional<FileIdentity> toImage = fileIdentity(image);
    const std::optional<FileIdentity> toNull = fileIdentity("/dev/null");
    ASSERT_TRUE(toFile && toNull);
    // Each case built on this list gives the events target first, then --log and its target.
    const QStringList events = {"--headless", "--limit", "rcd30", "--events"};
    struct Case {
        QStringList arguments;
        std::optional<FileIdentity> standardOutput;
        QString refusal; // a part of the message; empty when the line is taken
    };
    // /dev/stdout, /proc/self/fd/1 and /dev/fd/1 count as standard output even with no identity
    // given. The plot with --events - is refused when standard output is the image, and taken
    // below when it is out. same.csv and ./same.csv are caught though neither exists, and the
    // message names the second path.
    const Case cases[] = {
        // Standard output under its names, whatever it is.
        {events + QStringList{"/dev/stdout", "--log", "-"}, toFile,
         "--log - and --events /dev/stdout both write to standard output"},
        {events + QStringList{"-", "--log", "/proc/self/fd/1"}, toFile,
         "both write to standard output"},
        {events + QStringList{"/dev/fd/1", "--log", "-"}, std::nullopt,
         "both write to standard output"},
        {events + QStringList{"-", "--log", "-"}, toFile, "both write to standard output"},
        // A file that standard output was sent to, under any of its names.
        {events + QStringList{"-", "--log", out}, toFile,
         "--log " + out + " and --events - both write to standard output"},
        {events + QStringList{"-", "--log", link}, toFile, "both write to standard output"},
        {events + QStringList{hard, "--log", "-"}, toFile, "both write to standard output"},
        {{"--plot", "night.csv", "--output", image, "--events", "-"},
         toImage,
         "--output " + image + " and --events - both write to standard output"},
        // Two names of one file.
        {{"--headless", "--log", "same.csv", "--download", "./same.csv"},
         std::nullopt,
         "--log and --download name the same file, ./same.csv"},
        {events + QStringList{hard, "--log", link}, std::nullopt,
         "--log and --events name the same file"},
        {{"--limit", "rcd30", "--events", "same.csv", "--download", "same.csv"},
         std::nullopt,
         "--events and --download name the same file"},
        {{"--plot", "night.csv", "--output", image, "--events", image},
         std::nullopt,
         "--output and --events name the same file"},
        // One writer each.
        {events + QStringList{"-", "--log", "a.csv"}, toFile, {}},
        {events + QStringList{"e.csv", "--log", "/dev/stdout"}, toFile, {}},
        {{"--report", "1", "--output", results}, fileIdentity(results), {}},
        {{"--export-points", "--site", "North", "--output", "/dev/stdout"}, toFile, {}},
        {{"--plot", "night.csv", "--output", image, "--events", "-"}, toFile, {}},
        // /dev/null, named or as standard output, takes every writer: cron sends standard
        // output there.
        {events + QStringList{"-", "--log", "/dev/null"}, toNull, {}},
        {events + QStringList{"-", "--log", "-"}, toNull, {}},
        {events + QStringList{"/dev/null", "--log", "/dev/null"}, toFile, {}},
        {events + QStringList{"/dev/stdout", "--log", "/dev/null"}, toFile, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const QString error = usageErrorOf(c.arguments, c.standardOutput);
        // A line that is taken must give an empty error, not merely one lacking the refusal.
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(error, QString());
            continue;
        }
        EXPECT_TRUE(error.contains(c.refusal)) << error.toStdString();
        EXPECT_FALSE(error.contains(u'\n'));
    }
}

// The records may not replace a log that another Galvora is writing.
TEST(CommandLine, ADownloadOntoALogInUseIsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("shift.csv");
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // The same download is taken before the lock, so the refusal below comes from the lock alone.
    EXPECT_TRUE(parseCommandLine({"--download", path}).ok());
    // lockExclusively returns 0 on success; the lock is reported by parseCommandLine itself,
    // without checkWriteTargets.
    ASSERT_EQ(lockExclusively(log.handle()), 0);
    const QString error = parseCommandLine({"--download", path}).error();
    EXPECT_TRUE(error.contains("another Galvora is logging to it")) << error.toStdString();
    // Once the file is closed the download is taken again, so the refusal lasts only while the
    // lock is held.
    log.close();
    EXPECT_TRUE(parseCommandLine({"--download", path}).ok());
}

TEST(CommandLine, AtMostTenPorts) {
    QStringList arguments;
    for (int i = 1; i <= 10; ++i)
        arguments << "--port" << QStringLiteral("/dev/pts/%1").arg(i);
    EXPECT_TRUE(parseCommandLine(arguments).ok());
    // Ten --port options pass; an eleventh fails.
    EXPECT_FALSE(parseCommandLine(arguments + QStringList{"--port", "/dev/pts/11"}).ok());
    // The simulated meter takes port 1.
    EXPECT_FALSE(parseCommandLine(arguments + QStringList{"--demo"}).ok());
}

TEST(CommandLine, UsageNamesEveryOptionTheColumnsAndTheExitCodes) {
    const QString usage = usageText();
    // Besides the options, the usage must give the CSV column headers of the outputs, the hint for
    // serial-port access and the exit codes.
    EXPECT_TRUE(usage.startsWith("Usage: galvora [options]\n"));
    for (const char* text : {"--port",
                             "--demo",
                             "--log",
                             "--headless",
                             "--duration",
                             "--samples",
                             "--download",
                             "--timeout",
                             "--limit",
                             "--view",
                             "--plot",
                             "--output",
                             "--from",
                             "--to",
                             "--size",
                             "--inspect",
                             "--site",
                             "--inspector",
                             "--instrument",
                             "--calibration-due",
                             "--report",
                             "--register",
                             "--help",
                             "--version",
                             "time,elapsed_s,reading,unit,mode,amperes,status",
                             "record,reading,unit,mode,amperes",
                             "limit_a,verdict",
                             "usermod -aG dialout",
                             "3 no meter",
                             "4 a live reading failed",
                             "inspection ID: N tested, P passed,",
                             "point,description,location,source,record,time,reading,unit,mode,"})
        EXPECT_TRUE(usage.contains(QLatin1String(text))) << text;
}

// --due, --history, --import-points and --export-points read or write the register alone.
TEST(CommandLine, ReadsTheRegisterCommands) {
    struct Case {
        // The expected request is filled in field order: command, site, point, withinDays, file,
        // output. withinDays is 30 where --within is absent, and 0 is taken. --site is trimmed,
        // and --history takes the site and the point as its own two values. --export-points puts
        // --output into the request and takes --headless.
        QStringList arguments;
        RegisterRequest expected;
        QString registerPath;
    };
    const Case cases[] = {
        {{"--due"}, {RegisterCommand::Due, {}, {}, 30, {}, {}}, {}},
        {{"--due", "--within", "0", "--site", " Plant North ", "--register", "r.sqlite"},
         {RegisterCommand::Due, "Plant North", {}, 0, {}, {}},
         "r.sqlite"},
        {{"--history", "Plant North", "DB1-C3", "--register",
          "postgresql://inspector@db.example:5433/galvora?sslmode=verify-full"},
         {RegisterCommand::History, "Plant North", "DB1-C3", 30, {}, {}},
         "postgresql://inspector@db.example:5433/galvora?sslmode=verify-full"},
        {{"--import-points", "points.csv", "--site", "Plant North"},
         {RegisterCommand::ImportPoints, "Plant North", {}, 30, "points.csv", {}},
         {}},
        {{"--export-points", "--site", "Plant North", "--output", "points.csv", "--headless"},
         {RegisterCommand::ExportPoints, "Plant North", {}, 30, {}, "points.csv"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Result<CommandLine> parsed = parseCommandLine(c.arguments);
        ASSERT_TRUE(succeeded(parsed));
        const CommandLine& got = *parsed;
        ASSERT_TRUE(got.registerRequest.has_value());
        EXPECT_EQ(got.registerRequest->command, c.expected.command);
        EXPECT_EQ(got.registerRequest->site, c.expected.site);
        EXPECT_EQ(got.registerRequest->point, c.expected.point);
        EXPECT_EQ(got.registerRequest->withinDays, c.expected.withinDays);
        EXPECT_EQ(got.registerRequest->file, c.expected.file);
        EXPECT_EQ(got.registerRequest->output, c.expected.output);
        // The register path is checked apart from the request and stays empty where none was
        // given.
        EXPECT_EQ(got.registerPath, c.registerPath);
        // A register command never leaves an inspection on the line.
        EXPECT_FALSE(got.inspect.has_value());
    }
}

TEST(CommandLine, RefusesRegisterCommandsThatCannotBeRun) {
    struct Case {
        QStringList arguments;
        const char* message;
    };
    // --within is taken from 0 to 3660, so -1 and 3661 lie just outside. --history needs exactly
    // two values. A register URL must name a database and may not move the server through a query
    // parameter.
    const Case cases[] = {
        {{"--due", "--history", "North", "P1"}, "--due and --history go one at a time"},
        {{"--within", "10"}, "--within goes with --due"},
        {{"--due", "--within", "-1"}, "--within needs a whole number of days from 0 to 3660"},
        {{"--due", "--within", "3661"}, "--within needs a whole number of days"},
        {{"--due", "--port", "/dev/ttyUSB0"},
         "--due reads the register on its own: it does not go with --port"},
        {{"--due", "--output", "due.csv"}, "it does not go with --output"},
        {{"--history", "North"}, "--history needs a site and a point: --history SITE POINT"},
        {{"--history", "North", "P1", "P2"}, "--history needs a site and a point"},
        {{"--history", "North", "P1", "--site", "South"}, "--history takes the site itself"},
        {{"--import-points", "points.csv"}, "--import-points needs --site NAME"},
        {{"--export-points"}, "--export-points needs --site NAME"},
        {{"--export-points", "--site", "North", "extra"}, "unexpected argument: extra"},
        {{"--due", "--register", "postgresql://db.example"},
         "--register: the register URL names no database"},
        {{"--due", "--register", "postgresql://me@db.example/galvora?host=elsewhere"},
         "give the server, port, user and database in the URL itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const QString error = parseCommandLine(c.arguments).error();
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << error.toStdString();
    }
}

// A password has no place on a command line, where every user of the machine can read it: a
// register URL holding one is refused, and the refusal does not repeat it.
TEST(CommandLine, RefusesARegisterUrlWithAPasswordWithoutRepeatingIt) {
    const QString secret = QStringLiteral("s3cr3t-Pw");
    // The password sits in the user part of the URL or in the password or sslpassword query
    // parameter, under both URL schemes.
    const QStringList urls = {
        "postgresql://inspector:" + secret + "@db.example/galvora",
        "postgres://inspector:" + secret + "@db.example:5432/galvora?sslmode=require",
        "postgresql://inspector@db.example/galvora?password=" + secret,
        "postgresql://inspector@db.example/galvora?sslpassword=" + secret,
    };
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        // The URL is tried on a register command, on the window and on a headless inspection.
        for (const QStringList& arguments :
             {QStringList{"--due", "--register", url}, QStringList{"--register", url},
              QStringList{"--headless", "--inspect", "plan.csv", "--site", "North", "--register",
                          url}}) {
            const QString error = parseCommandLine(arguments).error();
            EXPECT_TRUE(error.startsWith("--register: a register URL with a password in it is "
                                         "refused"))
                << error.toStdString();
            EXPECT_FALSE(error.contains(secret)) << error.toStdString();
            // The refusal repeats neither the password nor the host, so no part of the URL shows
            // in the message.
            EXPECT_FALSE(error.contains("db.example")) << error.toStdString();
        }
    }
}

} // namespace
