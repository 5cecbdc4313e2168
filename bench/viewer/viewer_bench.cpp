// Measurements of the log viewer on generated logs: opening and showing, a redraw per zoom
// or pan step, the --plot render, what reading the times costs, what finding the leakage
// events adds to reading a log, and the span readout as a cursor moves. See bench/README.md.

#include "log_generator.h"
#include "run_figures.h"

#include "dialogs/dialogs.h"
#include "viewer/log_plot.h"
#include "viewer/log_source.h"
#include "viewer/log_time.h"
#include "viewer/log_viewer_window.h"
#include "viewer/plot_command.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr double kOpenGoalMs = 1500;
constexpr double kOpenGrowthGoalMb = 150;
constexpr double kTenTimesGoal = 10;
constexpr double kStepGoalMs = 30;
constexpr double kPlotGoalMs = 2000;
constexpr double kEventsGoalRatio = 1.2;
constexpr qint64 kEventsLogRows = 1'000'000;
constexpr qint64 kEventsInLog = 10'000;
constexpr double kReadoutGoalMs = 16;
constexpr double kReadoutFlatGoal = 2;

// Messages to standard error; no file is ever chosen.
class BenchDialogs : public Dialogs {
public:
    FileChoice saveFileName(QWidget*, const QString&, const QStringList&, const QString&) override {
        return {};
    }
    QString openFileName(QWidget*, const QString&, const QStringList&) override { return {}; }
    bool confirmReplace(QWidget*, const QString&) override { return false; }
    std::optional<QString> askText(QWidget*, const QString&, const QString&,
                                   const QString&) override {
        return std::nullopt;
    }
    std::optional<int> chooseItem(QWidget*, const QString&, const QString&,
                                  const QStringList&) override {
        return std::nullopt;
    }
    UnsavedChanges askAboutUnsavedChanges(QWidget*, const QString&) override {
        return UnsavedChanges::Cancel;
    }
    bool setUpPrinter(QWidget*, QPrinter&) override { return false; }
    void showError(QWidget*, const QString& title, const QString& text) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
    void showNotice(QWidget* parent, const QString& title, const QString& text) override {
        showError(parent, title, text);
    }
};

// VmRSS or VmHWM of this process, in MB.
double memoryMb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// Runs the event loop until the plot has redrawn and the window has painted it.
void waitForReplot(LogPlot& plot, bool& replotted) {
    while (!replotted)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    Q_UNUSED(plot);
}

// One open in this process: the log read and shown in a viewer window, painted.
int measureOpen(const QString& path) {
    BenchDialogs dialogs;
    // The platform, fonts and widgets are warmed up by an empty plot first, so that what
    // grows is what the log takes.
    {
        LogPlot warmUp;
        warmUp.show();
        (void)QTest::qWaitForWindowExposed(&warmUp);
        warmUp.replot();
    }
    QCoreApplication::processEvents();
    const double rssBefore = memoryMb("VmRSS:");
    const double peakBefore = memoryMb("VmHWM:");

    QElapsedTimer timer;
    timer.start();
    LogViewerWindow window(dialogs);
    bool replotted = false;
    QObject::connect(window.plot(), &QCustomPlot::afterReplot, [&] { replotted = true; });
    if (!window.openLog(path, false))
        return 3;
    const qint64 loadedNs = timer.nsecsElapsed();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 3;
    waitForReplot(*window.plot(), replotted);
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    const double growth = memoryMb("VmRSS:") - rssBefore;
    const double peakGrowth = memoryMb("VmHWM:") - peakBefore;
    std::printf("rows %lld  read %.0f ms  shown %.0f ms  memory +%.1f MB (peak +%.1f MB)\n",
                (long long)window.source()->columns().rowCount(), double(loadedNs) / 1e6, openMs,
                growth, peakGrowth);
    std::printf("result open_ms=%.1f growth_mb=%.1f peak_growth_mb=%.1f\n", openMs, growth,
                peakGrowth);
    return 0;
}

struct OpenResult {
    double ms = 0;
    double growthMb = 0;
    double peakGrowthMb = 0;
};

// Each open runs in a fresh process, so that memory and caches start alike.
std::optional<OpenResult> openInChild(const QString& path) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("open-child"), path});
    if (!child.waitForFinished(600'000) || child.exitCode() != 0)
        return std::nullopt;
    const QByteArray output = child.readAllStandardOutput();
    const qsizetype at = output.indexOf("result ");
    if (at < 0)
        return std::nullopt;
    OpenResult result;
    for (const QByteArray& field : output.mid(at + 7).trimmed().split(' ')) {
        const QList<QByteArray> pair = field.split('=');
        if (pair.size() != 2)
            continue;
        if (pair[0] == "open_ms")
            result.ms = pair[1].toDouble();
        else if (pair[0] == "growth_mb")
            result.growthMb = pair[1].toDouble();
        else if (pair[0] == "peak_growth_mb")
            result.peakGrowthMb = pair[1].toDouble();
    }
    return result;
}

std::optional<OpenResult> medianOpen(const QString& path, int runs) {
    std::vector<OpenResult> results;
    for (int run = 0; run < runs; ++run) {
        const std::optional<OpenResult> result = openInChild(path);
        if (!result)
            return std::nullopt;
        std::printf("  run %d: shown in %.0f ms, memory +%.1f MB (peak +%.1f MB)\n", run + 1,
                    result->ms, result->growthMb, result->peakGrowthMb);
        results.push_back(*result);
    }
    std::sort(results.begin(), results.end(),
              [](const OpenResult& a, const OpenResult& b) { return a.ms < b.ms; });
    return results[results.size() / 2];
}

bool benchOpen(const QString& path, int runs) {
    std::printf("open and show %s (median of %d runs in fresh processes)\n", qPrintable(path),
                runs);
    const std::optional<OpenResult> median = medianOpen(path, runs);
    if (!median) {
        std::printf("  could not be measured\n");
        return false;
    }
    const bool met = median->ms <= kOpenGoalMs && median->growthMb <= kOpenGrowthGoalMb;
    std::printf("  median %.0f ms (goal <= %.0f ms), memory +%.1f MB (goal <= %.0f MB): %s\n",
                median->ms, kOpenGoalMs, median->growthMb, kOpenGrowthGoalMb,
                met ? "met" : "MISSED");
    return met;
}

// Zoom and pan steps by key on a shown viewer, each timed from the key to the window
// painted.
bool benchSteps(const QString& path, int rounds) {
    BenchDialogs dialogs;
    LogViewerWindow window(dialogs);
    if (!window.openLog(path, false))
        return false;
    window.resize(1600, 900);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    LogPlot& plot = *window.plot();
    bool replotted = false;
    QObject::connect(&plot, &QCustomPlot::afterReplot, [&] { replotted = true; });
    QCoreApplication::processEvents();

    struct Step {
        const char* name;
        Qt::Key key;
        int times;
    };
    const Step steps[] = {{"zoom in", Qt::Key_Plus, 12}, {"pan right", Qt::Key_Right, 6},
                          {"pan left", Qt::Key_Left, 6}, {"zoom out", Qt::Key_Minus, 12},
                          {"home", Qt::Key_Home, 1},     {"pan at full view", Qt::Key_Right, 4}};
    std::vector<double> all;
    double worst = 0;
    const char* worstName = "";
    for (int round = 0; round < rounds; ++round) {
        for (const Step& step : steps) {
            for (int i = 0; i < step.times; ++i) {
                replotted = false;
                QElapsedTimer timer;
                timer.start();
                QTest::keyClick(&plot, step.key);
                waitForReplot(plot, replotted);
                const double ms = double(timer.nsecsElapsed()) / 1e6;
                all.push_back(ms);
                if (ms > worst) {
                    worst = ms;
                    worstName = step.name;
                }
            }
        }
    }
    const bool met = percentile(all, 0.95) <= kStepGoalMs && worst <= kStepGoalMs;
    std::printf("zoom and pan steps on %s, %lld rows, %zu steps, window 1600x900\n",
                qPrintable(path), (long long)window.source()->columns().rowCount(), all.size());
    std::printf(
        "  per step: median %.1f ms, p95 %.1f ms, longest %.1f ms (%s); goal <= %.0f ms: %s\n",
        percentile(all, 0.5), percentile(all, 0.95), worst, worstName, kStepGoalMs,
        met ? "met" : "MISSED");
    return met;
}

bool benchPlot(const QString& path, int runs) {
    QTemporaryDir dir;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const PlotOutcome outcome =
            plotLog({path, dir.filePath(QStringLiteral("plot.png")), {}, {}, {}});
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (outcome.exitCode != kPlotWritten) {
            std::printf("  --plot failed: %s\n", qPrintable(outcome.message));
            return false;
        }
    }
    QElapsedTimer timer;
    timer.start();
    LogSource source(path);
    source.load();
    const double readMs = double(timer.nsecsElapsed()) / 1e6;
    const double median = percentile(times, 0.5);
    const bool met = median <= kPlotGoalMs;
    std::printf("--plot PNG 1600x900 of %s (read, draw, write), median of %d: %.0f ms, of which "
                "reading the log %.0f ms; goal <= %.0f ms: %s\n",
                qPrintable(path), runs, median, readMs, kPlotGoalMs, met ? "met" : "MISSED");
    return met;
}

// What a time costs to read: QDateTime::fromString against the hand-made reader.
void benchTimes(const QString& path, qsizetype rows) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    file.readLine();
    std::vector<QByteArray> times;
    while (qsizetype(times.size()) < rows && !file.atEnd())
        times.push_back(file.readLine().split(',').value(0));
    QElapsedTimer timer;
    timer.start();
    qint64 sum = 0;
    for (const QByteArray& text : times)
        sum +=
            QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toMSecsSinceEpoch();
    const double qtNs = double(timer.nsecsElapsed()) / double(times.size());
    timer.restart();
    qint64 check = 0;
    for (const QByteArray& text : times)
        check += parseLogTime(text).value_or(LogTime{}).msSinceEpoch;
    const double ownNs = double(timer.nsecsElapsed()) / double(times.size());
    std::printf(
        "reading a time, over %zu rows: QDateTime::fromString %.0f ns, parseLogTime %.0f ns "
        "(%s); for 1,000,000 rows %.0f ms against %.0f ms\n",
        times.size(), qtNs, ownNs, sum == check ? "same instants" : "DIFFERENT INSTANTS", qtNs,
        ownNs);
}

// The processor time this thread has used, in milliseconds: what a read costs, less the
// time other programs on the same cores take from it.
double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct LoadTime {
    double wallMs = -1; // negative when the log could not be read
    double cpuMs = -1;
};

// The log read as the viewer reads it (LogSource::load); the source is kept for a look at
// what it found.
LoadTime timedLoad(const QString& path, std::unique_ptr<LogSource>& source) {
    source.reset();
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = threadCpuMs();
    source = std::make_unique<LogSource>(path);
    if (!source->load())
        return {};
    return {double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpuBefore};
}

// The three logs of the events measurement, each of kEventsLogRows rows.
struct EventLogs {
    QString plain;  // without the limit columns
    QString limit;  // with them, and the few events of the generated log
    QString events; // with them, and kEventsInLog events
};

// The events of a log found as the viewer finds them while it reads the log (the limit
// columns read, each row handed to the EventTracker), against the viewer's plain read of a
// log of as many rows without the limit columns, where no event is looked for. A log with
// the limit columns and few events shows what the columns cost alone. The reads alternate,
// after one of each that fills the page cache. The goal is held to the processor time of
// the reads, which other work on the machine disturbs far less than their wall time, shown
// beside it.
bool benchEvents(const EventLogs& paths, int runs) {
    struct Log {
        const char* what;
        QString path;
        std::vector<double> wallMs;
        std::vector<double> cpuMs;
        std::unique_ptr<LogSource> source;
    };
    Log logs[] = {{"plain read, no limit columns", paths.plain, {}, {}, {}},
                  {"read with the limit columns", paths.limit, {}, {}, {}},
                  {"read finding the events", paths.events, {}, {}, {}}};
    for (int run = -1; run < runs; ++run) {
        for (Log& log : logs) {
            const LoadTime time = timedLoad(log.path, log.source);
            if (time.wallMs < 0) {
                std::printf("  %s could not be read: %s\n", qPrintable(log.path),
                            qPrintable(log.source->error()));
                return false;
            }
            if (run >= 0) {
                log.wallMs.push_back(time.wallMs);
                log.cpuMs.push_back(time.cpuMs);
            }
        }
    }
    std::printf("leakage events of a log, %lld rows (median of %d reads each; processor time, "
                "then wall time)\n",
                (long long)logs[0].source->columns().rowCount(), runs);
    std::vector<double> cpuMedians;
    for (const Log& log : logs) {
        const std::size_t events =
            log.source->columns().events.size() + (log.source->openEvent() ? 1 : 0);
        const Figures cpu = figures(log.cpuMs);
        const Figures wall = figures(log.wallMs);
        cpuMedians.push_back(cpu.median);
        std::printf("  %-29s %6zu events  cpu %6.1f ms (min %.1f, max %.1f)  wall %6.1f ms "
                    "(min %.1f, max %.1f)\n",
                    log.what, events, cpu.median, cpu.min, cpu.max, wall.median, wall.min,
                    wall.max);
    }
    const double ratio = cpuMedians[2] / cpuMedians[0];
    const bool met = ratio <= kEventsGoalRatio;
    std::printf("  finding the events: %.2f times the plain read (goal <= %.1f): %s; the limit "
                "columns alone %.2f times\n",
                ratio, kEventsGoalRatio, met ? "met" : "MISSED", cpuMedians[1] / cpuMedians[0]);
    return met;
}

// The logs of the events measurement in `dir`, made there unless they are already; the log
// with the limit columns is the one `all` measures the viewer on.
std::optional<EventLogs> eventLogs(const QString& dir) {
    const EventLogs logs = {dir + QStringLiteral("/log-1m-plain.csv"),
                            dir + QStringLiteral("/log-1m.csv"),
                            dir + QStringLiteral("/log-1m-events.csv")};
    struct Made {
        QString path;
        bool withLimit;
        qint64 rowsBetweenEvents;
    };
    for (const Made& made : {Made{logs.plain, false, 0}, Made{logs.limit, true, 0},
                             Made{logs.events, true, kEventsLogRows / kEventsInLog}}) {
        if (QFile::exists(made.path))
            continue;
        const Result<> written =
            writeGeneratedLog(made.path, kEventsLogRows, made.withLimit, made.rowsBetweenEvents);
        if (!written.ok()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(made.path), qPrintable(written.error()));
            return std::nullopt;
        }
    }
    return logs;
}

// The span readout as a cursor moves: on a shown 1600x900 viewer with A on the log's first
// reading and B on its last, B stepped back and forth by a reading with "[" and "]", each
// step timed from the key to the readout rewritten, and on to the window painted; and the
// span's statistics alone, read from the summaries. The goal is held to the processor time
// of this thread, which other work on the machine disturbs far less than the wall time
// printed beside it.
struct ReadoutFigures {
    qsizetype rows = 0;
    std::vector<double> paintedMs;
    std::vector<double> paintedCpuMs;
    std::vector<double> rewrittenCpuMs;
    double statisticsUs = 0;
};

std::optional<ReadoutFigures> measureReadout(const QString& path, int steps) {
    BenchDialogs dialogs;
    LogViewerWindow window(dialogs);
    if (!window.openLog(path, false))
        return std::nullopt;
    window.resize(1600, 900);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QCoreApplication::processEvents();
    LogPlot& plot = *window.plot();
    const LogColumns& columns = window.source()->columns();
    // The first reading, the last and the one before it.
    std::vector<qsizetype> readings;
    for (qsizetype row = 0; row < columns.rowCount() && readings.empty(); ++row)
        if (isReading(columns.kind[std::size_t(row)]))
            readings.push_back(row);
    for (qsizetype row = columns.rowCount() - 1; row >= 0 && readings.size() < 3; --row)
        if (isReading(columns.kind[std::size_t(row)]))
            readings.push_back(row);
    if (readings.size() < 3)
        return std::nullopt;
    // B on the reading before the last, so that the steps go to the last and back.
    plot.setCursors(readings[0], readings[2]);
    QCoreApplication::processEvents();

    ReadoutFigures figures;
    figures.rows = columns.rowCount();
    for (int step = 0; step < steps; ++step) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuMs();
        // The readout is rewritten while the key is handled; the window paints after.
        QTest::keyClick(&plot, step % 2 == 0 ? Qt::Key_BracketRight : Qt::Key_BracketLeft);
        figures.rewrittenCpuMs.push_back(threadCpuMs() - cpuBefore);
        QCoreApplication::processEvents();
        figures.paintedCpuMs.push_back(threadCpuMs() - cpuBefore);
        figures.paintedMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const std::optional<std::pair<qint64, qint64>> span = plot.cursors().spanMs(columns);
    if (!span)
        return std::nullopt;
    constexpr int kRounds = 20'000;
    qsizetype counted = 0;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kRounds; ++round)
        counted += plot.summaries().statistics(span->first, span->second).readings;
    figures.statisticsUs = double(timer.nsecsElapsed()) / 1e3 / kRounds;
    if (counted == 0)
        return std::nullopt;
    return figures;
}

bool benchReadout(const QString& dir, int steps) {
    const qint64 sizes[] = {10'000, 100'000, 1'000'000};
    std::printf("span readout as a cursor moves, A on the first reading and B on the last (%d "
                "steps each; processor time, then wall time)\n",
                steps);
    std::vector<double> medians;
    bool met = true;
    for (const qint64 rows : sizes) {
        const QString path = dir + QStringLiteral("/log-%1-rows.csv").arg(rows);
        if (!QFile::exists(path)) {
            if (const Result<> written = writeGeneratedLog(path, rows, true); !written.ok()) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(written.error()));
                return false;
            }
        }
        const std::optional<ReadoutFigures> measured = measureReadout(path, steps);
        if (!measured) {
            std::printf("  %s could not be measured\n", qPrintable(path));
            return false;
        }
        const Figures painted = figures(measured->paintedCpuMs);
        medians.push_back(painted.median);
        met = met && painted.max <= kReadoutGoalMs;
        std::printf("  %7lld rows: key to painted cpu median %.2f ms (max %.2f), wall median "
                    "%.2f ms (p95 %.2f, max %.2f); readout rewritten cpu median %.2f ms; the "
                    "statistics alone %.1f us\n",
                    (long long)measured->rows, painted.median, painted.max,
                    percentile(measured->paintedMs, 0.5), percentile(measured->paintedMs, 0.95),
                    percentile(measured->paintedMs, 1.0), percentile(measured->rewrittenCpuMs, 0.5),
                    measured->statisticsUs);
    }
    const double ratio = medians.back() / medians.front();
    const bool flat = ratio <= kReadoutFlatGoal;
    std::printf("  every step <= %.0f ms, and 1,000,000 rows %.2f times 10,000 (goal <= %.0f): "
                "%s\n",
                kReadoutGoalMs, ratio, kReadoutFlatGoal, met && flat ? "met" : "MISSED");
    return met && flat;
}

int usage() {
    std::fprintf(stderr, "usage: galvora-viewer-bench generate ROWS FILE [--limit [--events N]]\n"
                         "       galvora-viewer-bench open FILE [RUNS]\n"
                         "       galvora-viewer-bench steps FILE [ROUNDS]\n"
                         "       galvora-viewer-bench plot FILE [RUNS]\n"
                         "       galvora-viewer-bench times FILE\n"
                         "       galvora-viewer-bench events [DIR] [RUNS]\n"
                         "       galvora-viewer-bench readout [DIR] [STEPS]\n"
                         "       galvora-viewer-bench all [DIR]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.value(0);
    const auto number = [&](int at, qint64 fallback) {
        bool ok = false;
        const qint64 value = args.value(at).toLongLong(&ok);
        return ok ? value : fallback;
    };

    if (command == u"generate" && args.size() >= 3) {
        const qsizetype eventsAt = args.indexOf(QStringLiteral("--events"));
        const qint64 rows = number(1, 0);
        const qint64 events = eventsAt > 0 ? number(int(eventsAt) + 1, 0) : 0;
        const Result<> written =
            writeGeneratedLog(args[2], rows, args.contains(QStringLiteral("--limit")),
                              events > 0 ? std::max<qint64>(1, rows / events) : 0);
        if (!written.ok()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(args[2]), qPrintable(written.error()));
            return 3;
        }
        return 0;
    }
    if (command == u"open-child" && args.size() == 2)
        return measureOpen(args[1]);
    if (command == u"open" && args.size() >= 2)
        return benchOpen(args[1], int(number(2, 3))) ? 0 : 1;
    if (command == u"steps" && args.size() >= 2)
        return benchSteps(args[1], int(number(2, 3))) ? 0 : 1;
    if (command == u"plot" && args.size() >= 2)
        return benchPlot(args[1], int(number(2, 3))) ? 0 : 1;
    if (command == u"times" && args.size() >= 2) {
        benchTimes(args[1], 1'000'000);
        return 0;
    }
    if (command == u"events") {
        QTemporaryDir temporary;
        const std::optional<EventLogs> logs =
            eventLogs(args.size() >= 2 ? args[1] : temporary.path());
        if (!logs)
            return 3;
        return benchEvents(*logs, int(number(2, 5))) ? 0 : 1;
    }
    if (command == u"readout") {
        QTemporaryDir temporary;
        return benchReadout(args.size() >= 2 ? args[1] : temporary.path(), int(number(2, 200))) ? 0
                                                                                                : 1;
    }
    if (command == u"all") {
        QTemporaryDir temporary;
        const QString dir = args.size() >= 2 ? args[1] : temporary.path();
        const QString million = dir + QStringLiteral("/log-1m.csv");
        const QString tenMillion = dir + QStringLiteral("/log-10m.csv");
        for (const auto& [file, rows] :
             {std::pair{million, qint64(1'000'000)}, std::pair{tenMillion, qint64(10'000'000)}}) {
            if (QFile::exists(file))
                continue;
            if (const Result<> written = writeGeneratedLog(file, rows, true); !written.ok()) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(written.error()));
                return 3;
            }
        }
        benchTimes(million, 1'000'000);
        bool met = benchOpen(million, 3);
        std::printf("open and show the 10,000,000-row log\n");
        const std::optional<OpenResult> small = medianOpen(million, 1);
        const std::optional<OpenResult> large = medianOpen(tenMillion, 1);
        if (!small || !large)
            return 3;
        const double ratio = large->ms / small->ms;
        const bool ratioMet = ratio <= kTenTimesGoal;
        std::printf("  %.0f ms against %.0f ms: %.1f times (goal <= %.0f): %s\n", large->ms,
                    small->ms, ratio, kTenTimesGoal, ratioMet ? "met" : "MISSED");
        met = ratioMet && met;
        met = benchSteps(million, 3) && met;
        met = benchPlot(million, 3) && met;
        const std::optional<EventLogs> logs = eventLogs(dir);
        if (!logs)
            return 3;
        met = benchEvents(*logs, 5) && met;
        met = benchReadout(dir, 200) && met;
        return met ? 0 : 1;
    }
    return usage();
}
