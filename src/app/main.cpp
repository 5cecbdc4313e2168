// galvora: the window. `galvora --headless ...` hands over to the program without a window,
// galvora-headless, beside it.

#include "cli/command_line_start.h"
#include "cli/console_text.h"
#include "dialogs/dialogs.h"
#include "io/stop_signals.h"
#include "meter/meter_link.h"
#include "parts/optional_parts.h"
#include "run/meter_run.h"
#include "run/meter_session.h"
#include "run/part_loader.h"
#include "run/run_controller.h"
#include "run/window_messages.h"
#include "run/window_parts.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QEventLoop>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef Q_OS_WIN
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

// Where the program without a window may be: beside this one in a build, and in its own
// folder under libexec where it is installed (GALVORA_HEADLESS_DIR, relative to this
// program's folder).
std::vector<std::string> headlessPrograms(const char* argv0) {
#ifdef Q_OS_WIN
    const std::string name = "galvora-headless.exe";
#else
    const std::string name = "galvora-headless";
#endif
    std::string self = argv0;
#ifdef Q_OS_LINUX
    // The program's own file, whatever it was started as (through a link, or from PATH).
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (length > 0)
        self.assign(target, std::size_t(length));
#endif
    const std::size_t slash = self.find_last_of("/\\");
    const std::string folder =
        slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
    return {folder + name, folder + GALVORA_HEADLESS_DIR + "/" + name};
}

// Replaces this process with the headless program, same arguments; returns only when that
// fails (on Windows: when it has ended, with its exit code). A failure names every place
// tried and why the program there could not be run.
int runHeadless(char** argv) {
    std::vector<char*> arguments(argv, argv + 1);
    for (char** argument = argv + 1; *argument != nullptr; ++argument)
        arguments.push_back(*argument);
    arguments.push_back(nullptr);
    std::string reasons;
    for (const std::string& program : headlessPrograms(argv[0])) {
        arguments[0] = const_cast<char*>(program.c_str());
#ifdef Q_OS_WIN
        const intptr_t code = ::_spawnv(_P_WAIT, program.c_str(), arguments.data());
        if (code >= 0)
            return int(code);
#else
        ::execv(program.c_str(), arguments.data());
#endif
        reasons += (reasons.empty() ? "" : "; ") + program + ": " + std::strerror(errno);
    }
    std::fprintf(stderr, "galvora: cannot run galvora-headless, which runs without a window: %s\n",
                 reasons.c_str());
    return int(ExitCode::Failure);
}

// A --plot run is a command, run from a script, cron or ssh as often as from a desktop: it
// prints Galvora's own messages only. What Qt says on the way (that there is no runtime
// folder outside a desktop session, say) is nothing its user can act on; a fatal error is
// still told before the program ends.
void quietQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv) {
    // A log on standard output whose reader goes away fails like any other log.
    ignoreBrokenPipes();
    const Result<CommandLine> parsed = parseCommandLine(argumentsOf(argc, argv));
    if (const std::optional<ExitCode> code = answerWithoutRunning(parsed))
        return int(*code);
    const CommandLine& line = *parsed;
    // The register's own commands need neither a meter nor a display.
    if (line.registerRequest) {
        RegisterPart* part = partForCommand<RegisterPart>(Part::Register);
        return int(part ? part->runCommand(argc, argv, line) : ExitCode::Failure);
    }
    if (line.headless)
        return runHeadless(argv);
    std::optional<Publishing> publishing;
    if (const std::optional<ExitCode> code = loadPublishing(line, publishing))
        return int(*code);
    // --plot and --report draw on Qt's offscreen platform, which needs no display; it is
    // chosen before the application exists.
    if (!line.plotPath.isEmpty() || !line.reportInspection.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(quietQtMessage);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Galvora"));
    QApplication::setApplicationVersion(QStringLiteral(GALVORA_VERSION));
    // Lets a desktop match the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("galvora"));

    if (!line.plotPath.isEmpty()) {
        ViewerPart* viewer = partForCommand<ViewerPart>(Part::Viewer);
        return viewer ? viewer->runPlotCommand(line) : int(ExitCode::Failure);
    }
    if (!line.reportInspection.isEmpty()) {
        InspectionsPart* inspections = partForCommand<InspectionsPart>(Part::Inspections);
        return int(inspections ? inspections->runReportCommand(line) : ExitCode::Failure);
    }
    if (!line.viewPath.isEmpty()) {
        // The viewer alone; the program ends when it is closed.
        ViewerPart* viewer = partForCommand<ViewerPart>(Part::Viewer);
        PlatformDialogs dialogs;
        if (!viewer || !viewer->openLogViewer(line.viewPath, dialogs, nullptr))
            return int(ExitCode::Failure);
        return app.exec();
    }

    const Result<std::unique_ptr<MeterRun>> made = MeterRun::create(line);
    if (!made.ok()) {
        ConsoleMessages().error(
            {}, QStringLiteral("cannot start the simulated meter: %1").arg(made.error()));
        return int(ExitCode::Failure);
    }
    MeterRun& meterRun = **made;
    MeterSession& session = meterRun.session();
    MainWindow window(session.link(), session.records(), session.log());
    WindowMessages messages(window);
    RunController& run = meterRun.control(messages, publishing);
    window.watchEvents(session.events());
    QObject::connect(&run, &RunController::downloadWanted, &window, &MainWindow::showHistory);
    // The log viewer and the Inspection window, loaded the first time they are asked for.
    offerOptionalParts(window, session.records(), line);
    // A limit chosen in the window judges the readings of the log and the records too.
    window.setLimit(line.limit);
    QObject::connect(&window, &MainWindow::limitChosen, &window,
                     [&session](std::optional<ReadingLimit> limit) { session.setLimit(limit); });

    window.load();
    window.show();
    if (!meterRun.start())
        return int(ExitCode::Failure);
    return int(meterRun.exec());
}
