// `galvora --version` of this build against that of another (--against DIR, an older build
// to compare with), timed from outside in alternating runs: the cost of starting the
// program and its libraries, with nothing else to do.

#include "support.h"

#include <QDir>
#include <QFile>

namespace {

constexpr double kGoalRatio = 1.1;

// The time from the start of `program --version` to its end; nothing when it fails.
std::optional<qint64> versionTime(const QByteArray& program) {
    const qint64 start = nowNs();
    const std::optional<FinishedProcess> finished = runToEnd(program, {"--version"}, true);
    if (!finished || !finished->succeeded)
        return std::nullopt;
    return nowNs() - start;
}

} // namespace

int runVersionTime(const Options& options) {
    const std::optional<int> runs = options.integer(QStringLiteral("--runs"), 50);
    const QString against = options.value(QStringLiteral("--against"));
    if (!runs || *runs < 1 || against.isEmpty()) {
        say(QStringLiteral("version: needs --against DIR, and --runs takes a positive number"));
        return 2;
    }
    const QByteArray ours = programBeside(QStringLiteral("galvora"));
    const QByteArray theirs =
        QFile::encodeName(QDir(against).absoluteFilePath(QStringLiteral("galvora")));
    say(QStringLiteral("== galvora --version: this build against %1 (%2 runs of each, in turns) ==")
            .arg(QFile::decodeName(theirs))
            .arg(*runs));
    Durations ourTimes, theirTimes;
    for (int i = 0; i <= *runs; ++i) {
        const bool oursFirst = i % 2 == 0;
        const std::optional<qint64> first = versionTime(oursFirst ? ours : theirs);
        const std::optional<qint64> second = versionTime(oursFirst ? theirs : ours);
        if (!first || !second) {
            say(QStringLiteral("version: a galvora --version failed"));
            return 3;
        }
        if (i == 0)
            continue; // the warm-up of each
        ourTimes.add(oursFirst ? *first : *second);
        theirTimes.add(oursFirst ? *second : *first);
    }
    const double ratio = double(ourTimes.median()) / double(theirTimes.median());
    say(QStringLiteral("this build    median %1 ms   shortest %2 ms")
            .arg(ms(ourTimes.median()), ms(ourTimes.min())));
    say(QStringLiteral("other build   median %1 ms   shortest %2 ms")
            .arg(ms(theirTimes.median()), ms(theirTimes.min())));
    say(QStringLiteral("goal this / other <= %1   %2 (%3)")
            .arg(kGoalRatio, 0, 'f', 1)
            .arg(ratio <= kGoalRatio ? QStringLiteral("met") : QStringLiteral("MISSED"))
            .arg(ratio, 0, 'f', 3));
    return ratio <= kGoalRatio ? 0 : 1;
}
