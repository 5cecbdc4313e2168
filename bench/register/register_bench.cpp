// Measurements of the register on both engines: the due list over 100 sites, 20,000 points
// and 100,000 results, through InspectionRegister and as `galvora --due`, with what the
// process costs besides; saving an inspection of 200 results; and an inspection on a plan of
// 20,000 points, as --inspect saves it. PostgreSQL runs on a server of the bench's own, as
// the tests'. See bench/README.md.

#include "plugin/register/inspection_run.h"
#include "register/inspection_register.h"
#include "run_figures.h"

#include "common/postgres_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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
constexpr int kPlanPoints = 20000;
constexpr int kPlanRuns = 5;
constexpr double kPlanGoalMs = 2000;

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

// A plan of 20,000 points without the optional columns, so that the points the register knows
// give their location and interval, as --inspect reads it; and the meter's 200 records.
bool writePlan(const QString& path) {
    QByteArray plan = "point,description,limit\r\n";
    for (int p = 0; p < kPlanPoints; ++p)
        plan += QStringLiteral("DB%1-C%2,Circuit %3,%4\r\n")
                    .arg(p / 50 + 1)
                    .arg(p % 50 + 1)
                    .arg(p + 1)
                    .arg(p % 4 == 0 ? QStringLiteral("rcd30") : QString())
                    .toUtf8();
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(plan) == plan.size();
}

RecordSlots meterRecords() {
    RecordSlots records;
    for (int number = 1; number <= kLastRecordNo; ++number)
        records.readings[std::size_t(number)] =
            Reading::fromMeter(100 + number * 7 % 900, 0x22, {});
    return records;
}

// What --inspect does once the records are in, timed from reading the plan to the end of the
// save: the plan read, the site and its points asked for, the inspection made and saved.
// The first run makes the site and its points; the others find them.
bool measurePlanSave(const QString& engine, const QString& location, const QString& planPath) {
    InspectionRegister reg(location);
    InspectRequest request;
    request.planPath = planPath;
    request.site = QStringLiteral("Plant Large");
    request.inspector = QStringLiteral("J. Smith");
    request.defaultLimit = QStringLiteral("3.5mA");
    const RecordSlots records = meterRecords();
    std::vector<double> ms;
    for (int run = 0; run < kPlanRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        InspectionRun inspectRun;
        const Result<> planned = inspectRun.loadPlan(request);
        const Result<std::optional<Site>> site = reg.site(request.site);
        const Result<QList<TestPoint>> known = reg.points(request.site);
        if (!planned.ok() || !site.ok() || !known.ok()) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(planned.error() + site.error() + known.error()));
            return false;
        }
        const Inspection inspection = inspectRun.inspectionOf(
            request, records, site->value_or(Site{request.site, {}, {}}), *known);
        const Result<qint64> saved = reg.save(inspection);
        if (!saved.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error()));
            return false;
        }
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%-50s %8.1f ms  (a new site and its points)%s\n",
                qPrintable(engine + QStringLiteral(": --inspect, 20000-point plan, first")),
                ms.front(),
                ms.front() < kPlanGoalMs ? "  goal < 2 s: met" : "  goal < 2 s: MISSED");
    const Figures known = figures(std::vector<double>(ms.begin() + 1, ms.end()));
    print(engine + QStringLiteral(": --inspect, 20000-point plan, again"), known, kPlanRuns - 1,
          known.max < kPlanGoalMs ? "  goal < 2 s: met" : "  goal < 2 s: MISSED");
    return true;
}

// galvora run with the arguments as a user runs it, to its end, `runs` times.
Figures timedProcess(int runs, const QStringList& arguments) {
    return timed(runs, [&] {
        QProcess galvora;
        galvora.start(QStringLiteral(GALVORA_BINARY), arguments);
        galvora.waitForFinished(60000);
        galvora.readAllStandardOutput();
    });
}

// What a run of galvora costs before and besides the due list: the program's start alone
// (--version), and --due over a register of one inspection (the start, the register's plugin,
// Qt SQL's driver, the connection with its authentication, a list of 200 rows).
bool measureFixedCosts(const QString& engine, const QString& smallLocation) {
    InspectionRegister small(smallLocation);
    if (const Result<qint64> saved = small.save(visit(0, 0)); !saved.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(saved.error()));
        return false;
    }
    const Figures start = timedProcess(kRuns, {QStringLiteral("--version")});
    print(engine + QStringLiteral(": galvora --version (the start)"), start, kRuns, "");
    const Figures fixed =
        timedProcess(kRuns, {QStringLiteral("--due"), QStringLiteral("--register"), smallLocation});
    print(engine + QStringLiteral(": galvora --due, 200 results"), fixed, kRuns, "");
    return true;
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

    const Figures command =
        timedProcess(kRuns, {QStringLiteral("--due"), QStringLiteral("--register"), location});
    print(engine + QStringLiteral(": galvora --due (whole process)"), command, kRuns,
          command.median < kDueGoalMs ? "  goal < 500 ms: met" : "  goal < 500 ms: MISSED");

    const Inspection inspection = visit(0, kVisitsPerSite);
    const Figures save = timed(kRuns, [&] { static_cast<void>(reg.save(inspection)); });
    print(engine + QStringLiteral(": save(), 200 results"), save, kRuns, "");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool sqliteOnly = arguments.contains(QStringLiteral("--sqlite"));
    // --plan measures the save of the 20,000-point plan alone.
    const bool planOnly = arguments.contains(QStringLiteral("--plan"));
    QTemporaryDir dir;
    const QString planPath = dir.filePath(QStringLiteral("plan.csv"));
    if (!writePlan(planPath))
        return 1;
    if (!measurePlanSave(QStringLiteral("SQLite"), dir.filePath(QStringLiteral("plan.sqlite")),
                         planPath))
        return 1;
    if (!planOnly &&
        (!measureFixedCosts(QStringLiteral("SQLite"),
                            dir.filePath(QStringLiteral("small.sqlite"))) ||
         !measure(QStringLiteral("SQLite"), dir.filePath(QStringLiteral("register.sqlite")))))
        return 1;
    if (sqliteOnly)
        return 0;
    PostgresServer server;
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    qputenv("PGPASSWORD", PostgresServer::kPassword);
    for (const char* database : {"plan", "small", "bench"}) {
        if (const QString error = server.createDatabase(QLatin1String(database));
            !error.isEmpty()) {
            std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
            return 1;
        }
    }
    if (!measurePlanSave(QStringLiteral("PostgreSQL"), server.url(QStringLiteral("plan")),
                         planPath))
        return 1;
    if (planOnly)
        return 0;
    return measureFixedCosts(QStringLiteral("PostgreSQL"), server.url(QStringLiteral("small"))) &&
                   measure(QStringLiteral("PostgreSQL"), server.url(QStringLiteral("bench")))
               ? 0
               : 1;
}
