/*
 * Gathers every file the command line will write, each with the option that named it, and refuses
 * the line when two of them reach one target. checkWriteTargets resolves each path to a file
 * identity, marks as standard output those named like it or identical to it, and drops those that
 * reach /dev/null. It then compares every remaining pair: two standard-output writers always
 * clash, and two file writers clash when sameFile says so.
 */
#include "cli/write_targets.h"

#include <QList>

#include <algorithm>
#include <array>

namespace {

// A file the command line writes, with the option that names it.
struct Writer {
    QString option;
    QString path;
    // Left false by writersOf; checkWriteTargets sets it.
    bool standardOutput = false;
};

// The names that are standard output whatever it is.
bool namesStandardOutput(const QString& path) {
    static const std::array<QLatin1String, 4> names = {
        QLatin1String("-"), QLatin1String("/dev/stdout"), QLatin1String("/proc/self/fd/1"),
        QLatin1String("/dev/fd/1")};
    // Exact comparison: "./-" or "/dev/stdout/" are not matched here and are looked up as files.
    return std::find(names.begin(), names.end(), path) != names.end();
}

QList<Writer> writersOf(const CommandLine& line) {
    QList<Writer> writers;
    const auto add = [&](const char* option, const QString& path) {
        // Options not given have empty paths and add no writer.
        if (!path.isEmpty())
            writers.append({QLatin1String(option), path});
    };
    add("--log", line.logPath);
    add("--events", line.eventsPath);
    add("--download", line.downloadPath);
    // --output is shared by plot, report and register commands, so each output counts only under
    // the command that uses it.
    if (!line.plotPath.isEmpty()) {
        add("--output", line.plotOutput);
        add("--events", line.plotEvents);
    }
    if (!line.reportInspection.isEmpty())
        add("--output", line.reportOutput);
    if (line.registerRequest)
        add("--output", line.registerRequest->output);
    return writers;
}

} // namespace

Result<> checkWriteTargets(const CommandLine& line,
                           const std::optional<FileIdentity>& standardOutput) {
    // When /dev/null cannot be resolved, this is nothing, and the null check keeps a closed
    // standard output (also nothing) from counting as /dev/null.
    const std::optional<FileIdentity> null = fileIdentity(QStringLiteral("/dev/null"));
    const bool standardOutputIsNull = null && standardOutput == null;
    QList<Writer> writers;
    for (Writer writer : writersOf(line)) {
        const std::optional<FileIdentity> identity =
            namesStandardOutput(writer.path) ? std::nullopt : fileIdentity(writer.path);
        writer.standardOutput =
            namesStandardOutput(writer.path) || (identity && identity == standardOutput);
        // Whatever reaches /dev/null is gone, from any number of writers.
        if ((identity && identity == null) || (writer.standardOutput && standardOutputIsNull))
            continue;
        writers.append(writer);
    }
    // The first clashing pair in writersOf's order is reported, e.g. "--log - and --events -"
    // before any --download pair.
    for (qsizetype i = 0; i < writers.size(); ++i) {
        for (qsizetype j = i + 1; j < writers.size(); ++j) {
            const Writer& first = writers[i];
            const Writer& second = writers[j];
            if (first.standardOutput && second.standardOutput)
                return Failure{QStringLiteral("%1 %2 and %3 %4 both write to standard output; "
                                              "give each a file of its own")
                                   .arg(first.option, first.path, second.option, second.path)};
            if (!first.standardOutput && !second.standardOutput &&
                sameFile(first.path, second.path))
                return Failure{QStringLiteral("%1 and %2 name the same file, %3; give each a "
                                              "file of its own")
                                   .arg(first.option, second.option, second.path)};
        }
    }
    // An empty result: no two writers share a target.
    return {};
}
