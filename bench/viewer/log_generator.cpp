/*
 * Writes a made-up reading log as CSV, with the optional limit and verdict columns.
 * writeGeneratedLog walks the rows in time order and picks one of two kinds for each. A status row
 * is a start, stop, link-up, link-down or overload. A reading row comes from a sine curve plus
 * seeded noise. Writer formats each row into a buffer, which is drained to the file every 4 MiB
 * and at the end. The seed and the start time are fixed, so the same arguments give the same file.
 */
#include "log_generator.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

// Rows are 500 ms apart, and a run spans 200,000 rows before the next start row.
constexpr qint64 kStepMs = 500;
constexpr qint64 kRowsPerRun = 200'000;
constexpr qint64 kRowsBetweenLinkLosses = 9'973;
constexpr qint64 kRowsBetweenOverloads = 49'999;
constexpr qint64 kLinkLossMs = 20'000;
// Only readings strictly above 900 hundredths get "fail"; 900 itself passes.
constexpr int kLimitHundredthsMa = 900; // 9 mA
// The readings of a generated event, in hundredths of a milliampere: above 9 mA.
constexpr std::array<int, 3> kEventHundredths = {950, 1050, 1150};

class Writer {
public:
    explicit Writer(bool withLimit) : withLimit_(withLimit) {}

    void row(qint64 timeMs, qint64 elapsedMs, const char* reading, const char* unit,
             const char* mode, const char* amperes, const char* status, const char* limit,
             const char* verdict) {
        char line[192];
        // For example, timeMs ending in 250 with elapsedMs 1500 gives
        // "…T00:00:01.250+01:00,1.500,…".
        int length = std::snprintf(line, sizeof line, "%s.%03d%s,%lld.%03lld,%s,%s,%s,%s,%s",
                                   secondText(timeMs), int(timeMs % 1000), kOffset,
                                   (long long)(elapsedMs / 1000), (long long)(elapsedMs % 1000),
                                   reading, unit, mode, amperes, status);
        if (withLimit_)
            length += std::snprintf(line + length, sizeof line - length, ",%s,%s", limit, verdict);
        length += std::snprintf(line + length, sizeof line - length, "\r\n");
        buffer_.append(line, length);
    }

    QByteArray& buffer() { return buffer_; }

private:
    static constexpr const char* kOffset = "+01:00";

    // "2026-12-07T00:00:01", made once a second.
    const char* secondText(qint64 timeMs) {
        // The time text is formatted only when the second changes, so at 500 ms steps each string
        // serves two rows.
        const qint64 second = timeMs / 1000;
        if (second != cachedSecond_) {
            cachedSecond_ = second;
            cachedText_ = QDateTime::fromSecsSinceEpoch(second, QTimeZone(3600))
                              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                              .toLatin1();
        }
        return cachedText_.constData();
    }

    bool withLimit_;
    QByteArray buffer_;
    // -1 matches no real second, so the first call always formats.
    qint64 cachedSecond_ = -1;
    QByteArray cachedText_;
};

} // namespace

Result<> writeGeneratedLog(const QString& path, qint64 rows, bool withLimit,
                           qint64 rowsBetweenEvents) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Failure{file.errorString()};
    QByteArray header = "time,elapsed_s,reading,unit,mode,amperes,status";
    header += withLimit ? ",limit_a,verdict\r\n" : "\r\n";
    file.write(header);

    Writer writer(withLimit);
    // The fixed seed makes the noise, with its standard deviation of 4 hundredths, the same on
    // every call.
    std::mt19937 random(18);
    std::normal_distribution<double> noise(0, 4);
    qint64 timeMs = QDateTime(QDate(2026, 12, 7), QTime(0, 0), QTimeZone(3600)).toMSecsSinceEpoch();
    qint64 runStartMs = timeMs;
    const char* limit = withLimit ? "0.009" : "";
    for (qint64 row = 0; row < rows; ++row, timeMs += kStepMs) {
        const qint64 elapsed = timeMs - runStartMs;
        // Row 0 of each run writes "start" and resets runStartMs, so elapsed counts from that
        // run's start. The status branches come first, so row 0 is a start row even though it is
        // also a multiple of the loss and overload counts.
        const qint64 inRun = row % kRowsPerRun;
        if (inRun == 0) {
            runStartMs = timeMs;
            writer.row(timeMs, 0, "", "", "", "", "start", "", "");
        } else if (inRun == kRowsPerRun - 1 || row == rows - 1) {
            writer.row(timeMs, elapsed, "", "", "", "", "stop", "", "");
            timeMs += 60'000; // the next run begins a minute later
        } else if (inRun == 1) {
            writer.row(timeMs, elapsed, "", "", "", "", "link-up", "", "");
        } else if (row % kRowsBetweenLinkLosses == 0) {
            writer.row(timeMs, elapsed, "", "", "", "", "link-down", "", "");
            timeMs += kLinkLossMs;
            writer.row(timeMs, timeMs - runStartMs, "", "", "", "", "link-up", "", "");
            ++row;
        } else if (row % kRowsBetweenOverloads == 0) {
            writer.row(timeMs, elapsed, "OL", "mA", "AC", "", "overload", limit,
                       withLimit ? "fail" : "");
        } else {
            // Hundredths of a milliampere, as the meter shows them: 1.20 mA and so on.
            int hundredths =
                int(std::lround(120 + 40 * std::sin(double(row) / 7200.0) + noise(random)));
            if (row == rows / 2)
                hundredths = 2500;
            // With rowsBetweenEvents of 1000, rows 1000, 1001 and 1002 get 950, 1050 and 1150, all
            // above the limit.
            if (withLimit && rowsBetweenEvents > 0 &&
                row % rowsBetweenEvents < qint64(kEventHundredths.size()))
                hundredths = kEventHundredths[std::size_t(row % rowsBetweenEvents)];
            hundredths = std::max(hundredths, 0);
            char reading[16];
            char amperes[24];
            // For example, 125 gives "1.25" mA and "0.00125" A.
            std::snprintf(reading, sizeof reading, "%d.%02d", hundredths / 100, hundredths % 100);
            std::snprintf(amperes, sizeof amperes, "%.5f", hundredths / 100000.0);
            const char* verdict = !withLimit                        ? ""
                                  : hundredths > kLimitHundredthsMa ? "fail"
                                                                    : "pass";
            writer.row(timeMs, elapsed, reading, "mA", "AC", amperes, "ok", limit, verdict);
        }
        // 4 << 20 bytes is 4 MiB; draining the buffer here keeps memory bounded for long logs.
        if (writer.buffer().size() > (4 << 20)) {
            file.write(writer.buffer());
            writer.buffer().clear();
        }
    }
    file.write(writer.buffer());
    if (!file.flush())
        return Failure{file.errorString()};
    return {};
}
