// Measurements of the register on both engines: the due list over 100 sites, 20,000 points
// and 100,000 results, through InspectionRegister and as `galvora --due`; and saving an
// inspection of 200 results. PostgreSQL runs on a server of the bench's own, as the tests'.
// See bench/README.md.

#include "register/inspection_register.h"
#include "run_figures.h"

#include "common/postgres_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSites = 100;
constexpr int kPointsPerSite = 200;
constexpr int kVisitsPerSite = 5; // 100 sites x 5 visits x 200 results = 100,000 results
constexpr int kRuns = 10;
constexpr double kDueGoalMs = 500;

// A visit of a site: a result on each of its points, every seventh failing; the visits of a
// site are half a year apart, the last one a few months ago.
Inspection visit(int site, int visit) {
    Inspection inspection;
    inspection.site = {QStringLiteral("Site %1").arg(site, 3, 10, QLatin1Char('0')),
                       QStringLiteral("%1 Mill Lane").arg(site), QStringLiteral("Client")};
    inspection.date = QDate::currentDate().addMonths(-6 * (kVisitsPerSite - 1 - visit) - site % 12);
    inspection.inspector = QStringLiteral("J. Smith");
    inspection.defaultLimit = QStringLiteral("rcd30");
    for (int p = 0; p < kPointsPerSite; ++p) {
        const QString id = QStringLiteral("DB%1-C%2").arg(p / 20 + 1).arg(p % 20 + 1);
        inspection.points.append({id,
                                  QStringLiteral("Circuit %1").arg(p + 1),
                                  QStringLiteral("Board %1").arg(p / 20 + 1),
                                  {},
                                  12 + p % 3 * 12});
        inspection.plan.append(id);
        InspectionResult result;
        result.pointId = id;
        result.recordNumber = p + 1;
        result.reading = Reading::fromMeter((p + visit) % 7 == 0 ? 950 : 300, 0x22, {});
        result.limit = QStringLiteral("rcd30");
        inspection.results.append(result);
    }
    return inspection;
}

void print(const QString& what, const Figures& f, int runs, const char* goal) {
    std::printf("%-50s median %8.1f ms  (min %.1f, max %.1f, %d runs)%s\n", qPrintable(what),
                f.median, f.min, f.max, runs, goal);
    std::fflush(stdout);
}

template <typename Step> Figures timed(int runs, Step step) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return figures(ms);
}

// Fills the register, then measures on it. Returns false when a step failed.
bool measure(const QString& engine, const QString& location) {
    InspectionRegister reg(location);
    QElapsedTimer filling;
    filling.start();
    for (int site = 0; site < kSites; ++site) {
        for (int v = 0; v < kVisitsPerSite; ++v) {
            const Result<qint64> saved = reg.save(visit(site, v));
            if (!saved.ok()) {
                std::fprintf(stderr, "%s\n", qPrintable(saved.error()));
                return false;
            }
        }
    }
    std::printf("%s: %d sites, %d points, %d results saved in %.1f s\n", qPrintable(engine), kSites,
                kSites * kPointsPerSite, kSites * kVisitsPerSite * kPointsPerSite,
                double(filling.elapsed()) / 1000);

    qsizetype listed = 0;
    const Figures due =
        timed(kRuns, [&] { listed = reg.dueList(QDate::currentDate(), 30).valueOr({}).size(); });
    print(engine + QStringLiteral(": dueList(), %1 rows").arg(listed), due, kRuns,
          due.median < kDueGoalMs ? "  goal < 500 ms: met" : "  goal < 500 ms: MISSED");

    const Figures command = timed(kRuns / 2, [&] {
        QProcess galvora;
        galvora.start(QStringLiteral(GALVORA_BINARY),
                      {QStringLiteral("--due"), QStringLiteral("--register"), location});
        galvora.waitForFinished(60000);
        galvora.readAllStandardOutput();
    });
    print(engine + QStringLiteral(": galvora --due (whole process)"), command, kRuns / 2,
          command.median < kDueGoalMs ? "  goal < 500 ms: met" : "  goal < 500 ms: MISSED");

    const Inspection inspection = visit(0, kVisitsPerSite);
    const Figures save = timed(kRuns, [&] { static_cast<void>(reg.save(inspection)); });
    print(engine + QStringLiteral(": save(), 200 results"), save, kRuns, "");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool sqliteOnly = QCoreApplication::arguments().contains(QStringLiteral("--sqlite"));
    QTemporaryDir dir;
    if (!measure(QStringLiteral("SQLite"), dir.filePath(QStringLiteral("register.sqlite"))))
        return 1;
    if (sqliteOnly)
        return 0;
    PostgresServer server;
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    qputenv("PGPASSWORD", PostgresServer::kPassword);
    if (const QString error = server.createDatabase(QStringLiteral("bench")); !error.isEmpty()) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    return measure(QStringLiteral("PostgreSQL"), server.url(QStringLiteral("bench"))) ? 0 : 1;
}
