// galvora-startup-child: the galvora child of the start-up measurement (galvora-e2e-bench
// startup). It does what galvora does on a plain start and links the libraries galvora links,
// nothing more, so that it maps what galvora maps; it prints the monotonic time of each step
// and of the window's first exposure.

#include "start_up_child.h"
#include "cli/command_line_start.h"
#include "cli/options.h"
#include "io/stop_signals.h"
#include "meter/meter_link.h"
#include "run/meter_session.h"
#include "run/run_controller.h"
#include "run/window_messages.h"
#include "ui/main_window.h"

#include <QApplication>

int main(int /*argc*/, char** argv) {
    const qint64 mainNs = startup::monotonicNs();
    // As the program starts without options: the command line is read, then the
    // application, the session on the system's ports, the window, its load, the scan of
    // the ports, show, the run and the ticks.
    ignoreBrokenPipes();
    const CommandLine line = *parseCommandLine({});
    int appArgc = 1;
    QApplication app(appArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Galvora"));
    QApplication::setApplicationVersion(QStringLiteral(GALVORA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("galvora"));
    const qint64 appNs = startup::monotonicNs();

    startup::ExposeWatch watch;
    app.installEventFilter(&watch);
    const Result<std::unique_ptr<MeterSession>> made = MeterSession::create(line);
    if (!made.ok())
        return 1;
    const std::unique_ptr<MeterSession>& session = *made;
    const qint64 sessionNs = startup::monotonicNs();
    MeterLink& link = session->link();
    MainWindow window(link, session->records(), session->log());
    WindowMessages messages(window);
    RunController run(link, session->records(), session->log(), messages, line);
    StopSignals stopSignals;
    const qint64 windowNs = startup::monotonicNs();
    window.load();
    const qint64 loadNs = startup::monotonicNs();
    link.scanPorts();
    const qint64 scanNs = startup::monotonicNs();
    window.show();
    const qint64 showNs = startup::monotonicNs();
    if (!run.start())
        return 1;
    link.start();

    return startup::execUntilShown(app, watch,
                                   {{"main", mainNs},
                                    {"app", appNs},
                                    {"session", sessionNs},
                                    {"window", windowNs},
                                    {"load", loadNs},
                                    {"scan", scanNs},
                                    {"show", showNs}});
}
