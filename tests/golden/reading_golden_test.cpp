// Every reading the frames can carry, decoded: the texts, the amperes and the verdicts of
// each flags byte with values around every boundary, live and as a stored record, recorded
// once and reproduced byte for byte.

#include "log/log_rows.h"
#include "meter/reading.h"
#include "meter/reading_limit.h"

#include "golden.h"

namespace {

TEST(GoldenReading, EveryFlagsByteGivesTheTextsAmperesAndVerdictsItAlwaysGave) {
    const int values[] = {0, 5, 1234, 9999, 10000, 10001, 32767, 65535};
    const ReadingLimit rcd = *parseReadingLimit(QStringLiteral("rcd30"));
    const ReadingLimit amperes = *parseReadingLimit(QStringLiteral("1.2A"));
    QByteArray lines;
    for (int flags = 0; flags < 256; ++flags) {
        for (const int value : values) {
            const Reading reading = Reading::fromMeter(value, flags, {});
            const ReadingTexts live = reading.texts();
            QString line =
                QStringLiteral("%1 0x%2 live %3|%4|%5|%6|%7 verdict %8|%9")
                    .arg(value)
                    .arg(flags, 2, 16, QLatin1Char('0'))
                    .arg(live.reading, live.unit, live.mode, live.amperes, statusText(live.status))
                    .arg(verdictText(readingVerdict(reading, rcd)),
                         verdictText(readingVerdict(reading, amperes)));
            // A stored record's value is a 16-bit signed field.
            if (value < 32768) {
                const ReadingTexts record = StoredRecord{1, reading}.texts();
                line += QStringLiteral(" record %1|%2|%3|%4")
                            .arg(record.reading, record.unit, record.mode, record.amperes);
            }
            // The amperes the texts were made from are the reading's own.
            EXPECT_EQ(live.amperes.isEmpty(), !reading.amperes().has_value()) << line.toStdString();
            lines += line.toUtf8() + '\n';
        }
    }
    expectGolden(QStringLiteral("reading-texts.txt"), lines);
}

} // namespace
