// galvora-e2e-bench: end-to-end measurements of the window and the link on its real 10 ms
// timer against simulated meters in the same process, of the program's start-up, and of
// the memory of a headless run. See bench/README.md.

#include "support.h"

#include <QApplication>

#include <cstdio>

// Each measurement is defined in its own file and returns the status the usage text lists: 0 when
// its goals are met, 1 when one is missed, 2 on a usage error, 3 when it could not measure.
int runReadingLatency(const Options& options);
int runPortScan(const Options& options);
int runRecordDownload(const Options& options);
int runStartUp(const Options& options);
int runHeadlessMemory(const Options& options);
int runVersionTime(const Options& options);

namespace {

// The status table at its end also covers `all`, which returns the highest status of its runs.
constexpr char kUsage[] =
    "usage: galvora-e2e-bench COMMAND [OPTIONS]\n"
    "\n"
    "  latency  [--readings N] [--mqtt URL]\n"
    "                            reading reply sent -> reading shown (default 200), optionally\n"
    "                            publishing each reading to a broker\n"
    "  scan     [--cycles N] [--system-ports]\n"
    "                            every tick while probing 10 silent ports (default 3\n"
    "                            cycles); --system-ports also lists the system's ports\n"
    "                            at every rescan, as a plain start does\n"
    "  download [--runs N] [--records N]\n"
    "                            History click -> Save enabled, records streamed at\n"
    "                            line rate (defaults 5 and 200)\n"
    "  startup  [--runs N]       process start -> window shown, and peak RSS of a\n"
    "                            child process, in turns with a bare Widgets + Charts\n"
    "                            window (default 5 of each, after a warm-up of each)\n"
    "  headless [--samples N] [--programs DIR]\n"
    "                            libraries mapped and peak RSS of galvora --headless\n"
    "                            --port PTY --log FILE --samples N, with and without\n"
    "                            --mqtt, and of a bare QtCore poll loop (default 20);\n"
    "                            --programs measures the galvora in DIR instead\n"
    "  version  --against DIR [--runs N]\n"
    "                            galvora --version of this build against the galvora\n"
    "                            in DIR, in turns (default 50 of each)\n"
    "  all                       every measurement above with its defaults\n"
    "\n"
    "Runs offscreen unless QT_QPA_PLATFORM is set. Exit status 0 when every goal is met,\n"
    "1 when one is missed, 2 on a usage error, 3 when a measurement could not be made.\n";

// Returns 2, the usage-error status, so a caller can tell a bad command line from a missed goal.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const QString command = QString::fromLocal8Bit(argv[1]);
    // Set before any QApplication is constructed, so the offscreen platform applies to the window
    // measurements below; a value already in the environment is left as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only the arguments after the command go into the options; each measurement reads its own
    // flags from them.
    Options options;
    for (int i = 2; i < argc; ++i)
        options.arguments.append(QString::fromLocal8Bit(argv[i]));

    // No application of their own: only the children's figures count.
    if (command == QLatin1String("startup"))
        return runStartUp(options);
    if (command == QLatin1String("headless"))
        return runHeadlessMemory(options);
    if (command == QLatin1String("version"))
        return runVersionTime(options);

    // The application is given only the program name, so Qt parses none of the measurement
    // options; it lives until main returns, past every run below.
    int appArgc = 1;
    QApplication app(appArgc, argv);
    if (command == QLatin1String("latency"))
        return runReadingLatency(options);
    if (command == QLatin1String("scan"))
        return runPortScan(options);
    if (command == QLatin1String("download"))
        return runRecordDownload(options);
    // Each run gets empty options, so its defaults apply; version needs --against DIR, so it is
    // not among them.
    if (command == QLatin1String("all")) {
        int worst = 0;
        for (auto* run :
             {runReadingLatency, runPortScan, runRecordDownload, runStartUp, runHeadlessMemory}) {
            // Taking the maximum keeps the worst status: runs ending 0, 1, 3, 0, 1 give 3.
            worst = std::max(worst, run(Options{}));
            // An empty line between the reports of consecutive measurements.
            say(QString());
        }
        return worst;
    }
    // An unknown command is a usage error.
    return usage();
}
