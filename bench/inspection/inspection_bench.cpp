// Measurements of inspections: the PDF report of 200 results, and saving an inspection of
// 200 results into a register on disk. See bench/README.md.

#include "inspections/inspection_report.h"
#include "register/inspection_register.h"
#include "run_figures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The report goal is checked against the median of the kRuns timed reports.
constexpr int kResults = 200;
constexpr int kRuns = 20;
constexpr double kReportGoalMs = 1000;

// 200 results on 200 points of one site, every third one failing, with descriptions long
// enough to wrap.
Inspection benchInspection() {
    Inspection inspection;
    inspection.site = {QStringLiteral("Plant North"), QStringLiteral("1 Mill Lane, Northtown"),
                       QStringLiteral("North Ltd")};
    inspection.date = QDate::currentDate();
    inspection.inspector = QStringLiteral("J. Smith");
    inspection.instrument = QStringLiteral("GLV-0042");
    inspection.calibrationDue = inspection.date.addMonths(6);
    inspection.defaultLimit = QStringLiteral("rcd30");
    // Each board has twenty circuits: i = 19 gives DB1-C20 and i = 20 gives DB2-C1. The 200 ids
    // span boards 1 to 10, each once, and each is in the plan.
    for (int i = 0; i < kResults; ++i) {
        const QString id = QStringLiteral("DB%1-C%2").arg(i / 20 + 1).arg(i % 20 + 1);
        inspection.points.append({id,
                                  QStringLiteral("Socket circuit %1, ring final, kitchen and "
                                                 "utility room")
                                      .arg(i + 1),
                                  QStringLiteral("Board %1").arg(i / 20 + 1),
                                  {},
                                  12});
        inspection.plan.append(id);
        InspectionResult result;
        result.pointId = id;
        result.recordNumber = i + 1;
        // The raw value cycles through 800, 900 and 1000 with flags 0x22.
        result.reading = Reading::fromMeter(800 + i % 3 * 100, 0x22, {});
        result.limit = QStringLiteral("rcd30");
        inspection.results.append(result);
    }
    return inspection;
}

// goal is appended after the run count; pass "" for none.
void print(const char* what, const Figures& f, const char* goal) {
    std::printf("%-44s median %7.1f ms  (min %.1f, max %.1f, %d runs)%s\n", what, f.median, f.min,
                f.max, kRuns, goal);
}

} // namespace

int main(int argc, char** argv) {
    // A QT_QPA_PLATFORM already set is kept, otherwise offscreen is used. This must happen before
    // QApplication is built.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // --keep FILE writes the report measured, to look at.
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype keep = arguments.indexOf(QStringLiteral("--keep"));

    const Inspection inspection = benchInspection();

    // The first report loads and prepares the fonts; it is measured on its own.
    QElapsedTimer timer;
    timer.start();
    // This first report is kept out of reportMs, so the cost of loading fonts does not shift the
    // median.
    std::optional<QByteArray> pdf = inspectionReportPdf(inspection);
    const double firstMs = double(timer.nsecsElapsed()) / 1e6;
    std::vector<double> reportMs;
    for (int run = 0; run < kRuns; ++run) {
        timer.restart();
        pdf = inspectionReportPdf(inspection);
        reportMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // pdf holds the last run's result; if it is empty, the bench stops before printing any
    // figures.
    if (!pdf) {
        std::fprintf(stderr, "the report could not be made\n");
        return 1;
    }
    std::printf("report of %d results: %lld bytes; the first, with the fonts loaded, %.1f ms\n",
                kResults, qint64(pdf->size()), firstMs);
    // figures sorts the times and takes index size/2, so with 20 runs the median is the 11th
    // fastest.
    const Figures report = figures(reportMs);
    print("report of 200 results (PDF in memory)", report,
          report.median < kReportGoalMs ? "  goal < 1000 ms: met" : "  goal < 1000 ms: MISSED");
    // indexOf gives -1 when --keep is absent, and index 0 is the program itself. A file name must
    // follow; a file that fails to open is skipped without notice.
    if (keep > 0 && keep + 1 < arguments.size()) {
        QFile file(arguments[keep + 1]);
        if (file.open(QIODevice::WriteOnly))
            file.write(*pdf);
    }

    // Saves into a register in a temporary folder on the disk the build is on.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("inspection-bench-XXXXXX")));
    std::vector<double> firstSaveMs;
    std::vector<double> saveMs;
    for (int run = 0; run < kRuns; ++run) {
        // Each run uses a fresh register file. The first save therefore also creates the register,
        // and is kept apart from the second save into the same file.
        const QString location = dir.filePath(QStringLiteral("register-%1.sqlite").arg(run));
        InspectionRegister reg(location);
        timer.restart();
        Result<qint64> saved = reg.save(inspection);
        firstSaveMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        saved = reg.save(inspection);
        saveMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Only the second save's result is checked.
        if (!saved.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error()));
            return 1;
        }
    }
    print("first save of 200 results (makes register)", figures(firstSaveMs), "");
    print("save of 200 results into the register", figures(saveMs), "");

    // galvora --report as a user runs it, process start and end included, when the program
    // sits beside the bench.
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("galvora");
    // With no galvora beside the bench, the command timing is skipped and the bench still exits 0.
    if (!QFileInfo::exists(program))
        return 0;
    std::vector<double> commandMs;
    for (int run = 0; run < 5; ++run) {
        QProcess galvora;
        timer.restart();
        // This reuses register-0.sqlite from the first save run and writes the report into the
        // temporary folder.
        galvora.start(program, {QStringLiteral("--report"), QStringLiteral("latest"),
                                QStringLiteral("--output"), dir.filePath("report.pdf"),
                                QStringLiteral("--register"),
                                dir.filePath(QStringLiteral("register-0.sqlite"))});
        // A 30 s timeout or a nonzero exit ends the bench with status 1, printing galvora's
        // stderr.
        if (!galvora.waitForFinished(30000) || galvora.exitCode() != 0) {
            std::fprintf(stderr, "galvora --report failed: %s\n",
                         galvora.readAllStandardError().constData());
            return 1;
        }
        // The time covers the process start, the report and the exit; with 5 runs the median is
        // the third fastest.
        commandMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const Figures command = figures(commandMs);
    std::printf(
        "%-44s median %7.1f ms  (min %.1f, max %.1f, 5 runs)%s\n",
        "galvora --report of 200 results, whole run", command.median, command.min, command.max,
        command.median < kReportGoalMs ? "  goal < 1000 ms: met" : "  goal < 1000 ms: MISSED");
    return 0;
}
