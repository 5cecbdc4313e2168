// galvora-meter-sim: runs the simulated meter alone. It prints the device to connect to
// on the first line of standard output and answers until SIGINT or SIGTERM.

#include "demo_meter.h"
#include "io/stop_signals.h"
#include "meter_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

enum ExitCode { kExitOk = 0, kExitNoDevice = 1, kExitUsage = 2 };

// Both 1 and 2 are returned from more than one place: 1 when the stop signals cannot be caught or
// the meter cannot start, 2 for any rejected option and also when the link cannot be made.
void printError(const QString& message) {
    // Messages go to standard error with the program name in front, so standard output carries
    // only the device path.
    std::fprintf(stderr, "galvora-meter-sim: %s\n", qPrintable(message));
}

// Accepts the number only when the whole trimmed text parses and lies within the inclusive bounds;
// for example, "0x5A" gives 90, which 0..255 accepts, while "256" or "5A" give nullopt.
std::optional<int> parseNumber(const QString& text, int low, int high) {
    bool ok = false;
    // Base 0 follows the C convention, so a leading 0 also selects octal: "010" parses as 8.
    const int number = text.trimmed().toInt(&ok, 0); // decimal, or hex with 0x
    if (!ok || number < low || number > high)
        return std::nullopt;
    return number;
}

// Upper-case hex pairs separated by spaces, for example the bytes AA F3 0D become "AA F3 0D"; only
// the verbose log uses it.
QString hexText(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

#ifdef Q_OS_UNIX

// readlink does not add a terminating zero, so the length it returns bounds the QByteArray, and
// one byte of the buffer is kept back. Any failure, including a path that is not a link, yields an
// empty string.
QString linkTarget(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    char target[4096];
    const ssize_t length = ::readlink(name.constData(), target, sizeof target - 1);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(target, int(length)));
}

// A link may be replaced only when it is one this command made: a symbolic link into
// /dev/pts/ (left behind by an earlier run, its device perhaps long gone). A regular
// file, a directory or a link to anything else is refused.
Result<> checkLinkReplaceable(const QString& path) {
    struct stat status = {};
    // lstat inspects the link itself rather than what it points to, so a link whose
    // pseudo-terminal has gone still counts as a link.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        // Nothing at the path is fine: makeLink will create it.
        if (errno == ENOENT)
            return {};
        return Failure{QStringLiteral("cannot inspect %1").arg(path)};
    }
    if (!S_ISLNK(status.st_mode))
        return Failure{QStringLiteral("%1 exists and is not a link made by this command; "
                                      "not replacing it")
                           .arg(path)};
    // Only the prefix of the target is checked; the target need not exist any more.
    if (!linkTarget(path).startsWith(QLatin1String("/dev/pts/")))
        return Failure{QStringLiteral("%1 links to %2, not to a pseudo-terminal; not replacing it")
                           .arg(path, linkTarget(path))};
    return {};
}

// Points the link at the device in one step: a new link under a temporary name, renamed
// over the old one.
bool makeLink(const QString& path, const QString& device) {
    // The process id keeps two runs from using the same temporary name: "/tmp/meter" in process
    // 4242 becomes "/tmp/meter.new-4242". Because rename replaces the old link in one step, the
    // path never lacks a link in between.
    const QByteArray temporary = QFile::encodeName(path) + ".new-" + QByteArray::number(::getpid());
    if (::symlink(QFile::encodeName(device).constData(), temporary.constData()) != 0)
        return false;
    // When the rename fails, the temporary link is removed so that it does not stay behind next to
    // the path.
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

void removeLink(const QString& path, const QString& device) {
    // The link is removed only while it still points at this run's device, so a link that another
    // run has pointed at its own device is left alone.
    if (linkTarget(path) == device)
        ::unlink(QFile::encodeName(path).constData());
}

#endif

} // namespace

// Options are checked and applied to the meter before anything is created. The link is checked,
// the stop signals are caught, the meter is started and only then is the link made, because the
// device path exists only after start.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("galvora-meter-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GALVORA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs a simulated leakage-current meter on a pseudo-terminal. The first line of "
        "output is the device to connect to (19200 baud, 8N1). Stops on Ctrl+C or SIGTERM."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption linkOption(
        QStringLiteral("link"),
        QStringLiteral("Also make a symbolic link at <path> to the device. Replaces only a link "
                       "into /dev/pts/, never a file; removed on exit."),
        QStringLiteral("path"));
    const QCommandLineOption tagOption(QStringLiteral("tag"),
                                       QStringLiteral("The tag the meter answers a probe with "
                                                      "(0..255, default 0x5A)."),
                                       QStringLiteral("n"));
    const QCommandLineOption readingOption(
        QStringLiteral("reading"),
        QStringLiteral("A reading: raw value (10000 is OL) and flags byte, e.g. 523,0x22. Given "
                       "more than once, the readings are answered in turn."),
        QStringLiteral("value,flags"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"), QStringLiteral("Moving demonstration readings and records."));
    const QCommandLineOption recordsOption(
        QStringLiteral("records"), QStringLiteral("Store n simple records (mA AC, two decimals)."),
        QStringLiteral("n"));
    const QCommandLineOption endFlagsOption(
        QStringLiteral("end-flags"),
        QStringLiteral("The flags byte of the end marker (default 0)."), QStringLiteral("n"));
    const QCommandLineOption gapOption(QStringLiteral("gap"),
                                       QStringLiteral("Idle time between record frames."),
                                       QStringLiteral("ms"));
    const QCommandLineOption delayOption(QStringLiteral("delay"),
                                         QStringLiteral("Idle time before every reply."),
                                         QStringLiteral("ms"));
    const QCommandLineOption splitOption(
        QStringLiteral("split"),
        QStringLiteral("Write each reply frame as its first n bytes, then the rest 10 ms later."),
        QStringLiteral("n"));
    const QCommandLineOption junkOption(QStringLiteral("junk"),
                                        QStringLiteral("Bytes to write before every reply frame, "
                                                       "in hex (e.g. 00FF13)."),
                                        QStringLiteral("hex"));
    const QCommandLineOption silentOption(QStringLiteral("silent"),
                                          QStringLiteral("Read requests but never answer."));
    const QCommandLineOption burstOption(
        QStringLiteral("no-pacing"),
        QStringLiteral("Write replies in one go instead of at the line rate."));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"),
        QStringLiteral("Log every request and reply, with its time, on standard error."));
    parser.addOptions({linkOption, tagOption, readingOption, demoOption, recordsOption,
                       endFlagsOption, gapOption, delayOption, splitOption, junkOption,
                       silentOption, burstOption, verboseOption});
    parser.process(app);

    MeterSim meter;
    // The command runs for as long as the user likes and never reads its history.
    meter.setKeepHistory(false);
    // Lets each check end main with exit code 2 in a single return statement.
    auto usageError = [](const QString& message) {
        printError(message);
        return int(kExitUsage);
    };
    // The demonstration setup is applied before the other options, so options such as --tag,
    // --reading or --records that are given with it are set after it.
    if (parser.isSet(demoOption))
        configureDemoMeter(meter);
    if (parser.isSet(tagOption)) {
        const auto tag = parseNumber(parser.value(tagOption), 0, 255);
        if (!tag)
            return usageError(QStringLiteral("--tag takes a number from 0 to 255"));
        meter.setTag(*tag);
    }
    if (parser.isSet(readingOption)) {
        QList<SimReading> readings;
        for (const QString& reading : parser.values(readingOption)) {
            // Exactly two comma-separated parts are required, so "523" and "523,0x22,1" are both
            // rejected.
            const QStringList parts = reading.split(QLatin1Char(','));
            const auto value = parts.size() == 2 ? parseNumber(parts[0], 0, 65535) : std::nullopt;
            const auto flags = parts.size() == 2 ? parseNumber(parts[1], 0, 255) : std::nullopt;
            if (!value || !flags)
                return usageError(QStringLiteral("--reading takes VALUE,FLAGS, e.g. 523,0x22"));
            readings.append({*value, *flags});
        }
        // setReadings answers the readings in turn and starts again from the first after the last.
        meter.setReadings(readings);
    }
    if (parser.isSet(recordsOption)) {
        const auto count = parseNumber(parser.value(recordsOption), 0, 65535);
        if (!count)
            return usageError(QStringLiteral("--records takes a number from 0 to 65535"));
        QList<SimRecord> records;
        // Values run through 100..999 as the record number grows: record 1 holds 137 and record 25
        // holds 100 + 925 % 900 = 125. With a count of 0 the store is empty and a record request
        // gets only the end marker.
        for (int number = 1; number <= *count; ++number)
            records.append({number, 100 + (number * 37) % 900, 0x22});
        meter.setRecords(records);
    }
    if (parser.isSet(endFlagsOption)) {
        const auto flags = parseNumber(parser.value(endFlagsOption), 0, 255);
        if (!flags)
            return usageError(QStringLiteral("--end-flags takes a number from 0 to 255"));
        meter.setEndMarkerFlags(*flags);
    }
    // Pairs each option with its member-function setter, so --gap and --delay share one check with
    // a range of 0..600000 ms; the error message names whichever option failed.
    for (const auto& [option, setter] : {std::pair{&gapOption, &MeterSim::setRecordGapMs},
                                         std::pair{&delayOption, &MeterSim::setReplyDelayMs}}) {
        if (!parser.isSet(*option))
            continue;
        const auto ms = parseNumber(parser.value(*option), 0, 600000);
        if (!ms)
            return usageError(
                QStringLiteral("--%1 takes milliseconds").arg(option->names().first()));
        (meter.*setter)(*ms);
    }
    if (parser.isSet(splitOption)) {
        // A reply frame is 10 bytes long, so at most 9 leaves at least one byte for the second
        // write; the 10 ms gap is the setter's default.
        const auto first = parseNumber(parser.value(splitOption), 1, 9);
        if (!first)
            return usageError(QStringLiteral("--split takes a byte count from 1 to 9"));
        meter.setReplySplit(*first);
    }
    if (parser.isSet(junkOption)) {
        QString hex = parser.value(junkOption);
        // Spaces and colons are dropped and an optional 0x is cut, so "0x00 ff:13" becomes
        // "00ff13", which gives the bytes 00 FF 13. Text left empty fails the pattern, which needs
        // at least one pair.
        hex.remove(QRegularExpression(QStringLiteral("[\\s:]")));
        if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            hex = hex.mid(2);
        static const QRegularExpression hexDigits(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
        if (!hexDigits.match(hex).hasMatch())
            return usageError(QStringLiteral("--junk takes pairs of hex digits, e.g. 00FF13"));
        meter.setJunkBeforeReplies(QByteArray::fromHex(hex.toLatin1()));
    }
    // Both are always set, so without these options the meter answers every request and paces its
    // replies at the line rate.
    meter.setSilent(parser.isSet(silentOption));
    meter.setLineRatePacing(!parser.isSet(burstOption));

    const QString link = parser.value(linkOption);
#ifdef Q_OS_UNIX
    // The link is checked before the meter starts, so a refused path ends the run with nothing
    // created yet.
    if (!link.isEmpty()) {
        if (const Result<> replaceable = checkLinkReplaceable(link); !replaceable.ok())
            return usageError(replaceable.error());
    }
#endif
    // SIGINT, SIGTERM and SIGHUP end the run cleanly, so that the link is removed.
    StopSignals stopSignals;
    // Without caught signals, a stop would skip the link removal at the end, so the run does not
    // begin.
    if (!stopSignals.isCatching()) {
        printError(QStringLiteral("cannot catch the stop signals"));
        return kExitNoDevice;
    }
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, &QCoreApplication::quit);

    if (const Result<> started = meter.start(); !started.ok()) {
        printError(started.error());
        return kExitNoDevice;
    }
    const QString device = meter.devicePath();

#ifdef Q_OS_UNIX
    // On failure main returns while the meter is still running; its destructor closes the
    // pseudo-terminal.
    if (!link.isEmpty() && !makeLink(link, device)) {
        printError(QStringLiteral("cannot make the link %1: %2")
                       .arg(link, QString::fromLocal8Bit(strerror(errno))));
        return kExitUsage;
    }
#endif

    if (parser.isSet(verboseOption)) {
        // Times are printed relative to the start of the meter: a request 1 234 567 ns after it
        // shows as "1.235 ms", followed by "request" and the frame in hex.
        const qint64 startedNs = meter.startedNs();
        auto log = [startedNs](const char* what, const QByteArray& frame, qint64 timestampNs) {
            std::fprintf(stderr, "%12.3f ms  %-7s %s\n", double(timestampNs - startedNs) / 1e6,
                         what, qPrintable(hexText(frame)));
        };
        QObject::connect(&meter, &MeterSim::requestReceived, &app,
                         [log](const QByteArray& frame, qint64 ns) { log("request", frame, ns); });
        QObject::connect(&meter, &MeterSim::replySent, &app,
                         [log](const QByteArray& frame, qint64 ns) { log("reply", frame, ns); });
    }

    // The flush hands the path over at once, even when standard output is a pipe and would
    // otherwise hold it in its buffer while the process keeps running.
    std::fprintf(stdout, "%s\n", qPrintable(device));
    std::fflush(stdout);
    if (!link.isEmpty())
        std::fprintf(stderr, "galvora-meter-sim: %s -> %s\n", qPrintable(link), qPrintable(device));

    // The loop runs until a stop signal makes it quit; its return value becomes the exit code.
    const int code = app.exec();
#ifdef Q_OS_UNIX
    if (!link.isEmpty())
        removeLink(link, device);
#endif
    return code;
}
