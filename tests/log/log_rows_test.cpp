/*
 * Tests, against fixed tables, the texts that Reading::fromMeter turns a meter value and flag byte
 * into, the one-line reading joined from those texts, and the CSV rows the log writes for readings
 * and for events. Each case compares every produced field, or the whole row byte for byte, so any
 * change in rounding, separators or empty fields shows up. The last test changes the default
 * locale to show that the numbers in a row keep a dot.
 */
#include "log/log_rows.h"
#include "meter/reading.h"

#include <QLocale>
#include <QTimeZone>

#include "common/printers.h"

#include <gtest/gtest.h>

namespace {

// 2026-12-13 14:03:05.250 at one hour east of UTC.
QDateTime sampleTime() {
    // The zone is a fixed offset of 3600 seconds, not a named zone, so the "+01:00" in the
    // expected rows does not depend on the machine's zone rules or daylight saving.
    return QDateTime(QDate(2026, 12, 13), QTime(14, 3, 5, 250), QTimeZone(3600));
}

// The texts of a reading, from which the log's rows, the records CSV and a copied reading
// are made.
TEST(ReadingText, LiveReadingsAndRecords) {
    // Live cases use the reading's own texts, and Record cases use the texts of a StoredRecord
    // that wraps the same reading; per the table, records drop trailing zeros and never show "OL"
    // (1230 with 0x22 gives "12.3", while 50 live gives "0.50").
    enum class Origin { Live, Record };
    struct Case {
        int value;
        int flags;
        Origin kind;
        // The number as displayed; it is empty when the status is OutOfRange, and "OL" on
        // Overload.
        const char* reading;
        const char* unit;
        const char* mode;
        // The shown number scaled to amperes by the unit, so "12.34" mA becomes "0.01234"; it is
        // empty whenever the unit is empty or the status is not Ok.
        const char* amperes;
        ReadingStatus status;
    };
    const Case cases[] = {
        {1234, 0x22, Origin::Live, "12.34", "mA", "AC", "0.01234", ReadingStatus::Ok},
        {5, 0x19, Origin::Live, "-0.5", "A", "AC", "-0.5", ReadingStatus::Ok},
        {1234, 0x5A, Origin::Live, "-12.34", "A", "DC", "-12.34", ReadingStatus::Ok},
        {1234, 0x6A, Origin::Live, "-12.34", "mA", "DC", "-0.01234", ReadingStatus::Ok},
        // The decimals the flags give, trailing zeros included.
        {50, 0x22, Origin::Live, "0.50", "mA", "AC", "0.0005", ReadingStatus::Ok},
        {0, 0x22, Origin::Live, "0.00", "mA", "AC", "0", ReadingStatus::Ok},
        {1234, 0x10, Origin::Live, "1234", "A", "AC", "1234", ReadingStatus::Ok},
        // Three decimals.
        {1234, 0x23, Origin::Live, "1.234", "mA", "AC", "0.001234", ReadingStatus::Ok},
        {1234, 0x53, Origin::Live, "1.234", "A", "DC", "1.234", ReadingStatus::Ok},
        // No unit: the number, but no current.
        {1234, 0x02, Origin::Live, "12.34", "", "AC", "", ReadingStatus::Ok},
        {1234, 0x72, Origin::Live, "12.34", "", "DC", "", ReadingStatus::Ok},
        // Overload and no valid reading.
        {10000, 0x22, Origin::Live, "OL", "mA", "AC", "", ReadingStatus::Overload},
        {10001, 0x62, Origin::Live, "", "mA", "DC", "", ReadingStatus::OutOfRange},
        {65535, 0x10, Origin::Live, "", "A", "AC", "", ReadingStatus::OutOfRange},
        // A record is written as the listing writes it, whatever its value.
        {1230, 0x22, Origin::Record, "12.3", "mA", "AC", "0.0123", ReadingStatus::Ok},
        {5, 0x1A, Origin::Record, "-0.05", "A", "AC", "-0.05", ReadingStatus::Ok},
        {10000, 0x20, Origin::Record, "10000", "mA", "AC", "10", ReadingStatus::Ok},
        {700, 0x30, Origin::Record, "700", "", "AC", "", ReadingStatus::Ok},
    };
    for (const Case& c : cases) {
        // std::hex comes after the value, so the trace prints the value in decimal and the flags
        // in hex.
        SCOPED_TRACE(testing::Message() << c.value << " flags 0x" << std::hex << c.flags);
        // The third argument carries the reading's time, and it is left empty because none of the
        // compared texts hold a time.
        const Reading reading = Reading::fromMeter(c.value, c.flags, {});
        const ReadingTexts texts =
            c.kind == Origin::Live ? reading.texts() : StoredRecord{1, reading}.texts();
        EXPECT_EQ(texts.reading, QLatin1String(c.reading));
        EXPECT_EQ(texts.unit, QLatin1String(c.unit));
        EXPECT_EQ(texts.mode, QLatin1String(c.mode));
        EXPECT_EQ(texts.amperes, QLatin1String(c.amperes));
        EXPECT_EQ(texts.status, c.status);
    }
}

// readingLine joins only the non-empty texts with single spaces: 12000 with 0x12 has an empty
// reading text, so the line is just "A AC", with no leading space.
TEST(ReadingText, ReadingLineLeavesOutWhatIsEmpty) {
    EXPECT_EQ(readingLine(Reading::fromMeter(1234, 0x6A, {}).texts()), "-12.34 mA DC");
    EXPECT_EQ(readingLine(Reading::fromMeter(10000, 0x22, {}).texts()), "OL mA AC");
    EXPECT_EQ(readingLine(Reading::fromMeter(1234, 0x02, {}).texts()), "12.34 AC");
    EXPECT_EQ(readingLine(Reading::fromMeter(12000, 0x12, {}).texts()), "A AC");
}

TEST(LogRows, ReadingsAndEvents) {
    const QDateTime time = sampleTime();
    // Rows start with the timestamp to the millisecond with its offset. Then come the elapsed
    // seconds, printed with three decimals from milliseconds (1500 gives "1.500" and 3600000 gives
    // "3600.000"), then reading, unit, mode, amperes and status, ending in CRLF.
    const QByteArray prefix = "2026-12-13T14:03:05.250+01:00,";
    struct Case {
        const char* name;
        QByteArray row;
        QByteArray expected;
    };
    // Event rows leave reading, unit, mode and amperes empty, so five commas separate the elapsed
    // time from the status.
    const Case cases[] = {
        {"reading", readingLogRow(time, 1500, Reading::fromMeter(1234, 0x22, {}).texts()),
         prefix + "1.500,12.34,mA,AC,0.01234,ok\r\n"},
        {"negative DC", readingLogRow(time, 12, Reading::fromMeter(5, 0x59, {}).texts()),
         prefix + "0.012,-0.5,A,DC,-0.5,ok\r\n"},
        {"overload", readingLogRow(time, 3600000, Reading::fromMeter(10000, 0x22, {}).texts()),
         prefix + "3600.000,OL,mA,AC,,overload\r\n"},
        {"no valid reading", readingLogRow(time, 999, Reading::fromMeter(20000, 0x22, {}).texts()),
         prefix + "0.999,,mA,AC,,out-of-range\r\n"},
        {"three decimals", readingLogRow(time, 0, Reading::fromMeter(1234, 0x23, {}).texts()),
         prefix + "0.000,1.234,mA,AC,0.001234,ok\r\n"},
        {"no unit", readingLogRow(time, 0, Reading::fromMeter(1234, 0x32, {}).texts()),
         prefix + "0.000,12.34,,AC,,ok\r\n"},
        {"link up", eventLogRow(time, 210, LogEvent::LinkUp), prefix + "0.210,,,,,link-up\r\n"},
        {"link down", eventLogRow(time, 61000, LogEvent::LinkDown),
         prefix + "61.000,,,,,link-down\r\n"},
        {"start", eventLogRow(time, 0, LogEvent::Start), prefix + "0.000,,,,,start\r\n"},
        {"stop", eventLogRow(time, 3600000, LogEvent::Stop), prefix + "3600.000,,,,,stop\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.row, c.expected);
    }
}

TEST(LogRows, NumbersIgnoreTheLocale) {
    // The current default is kept so that the German default set below does not leak into later
    // tests; EXPECT_TRUE does not return early, so the restore always runs.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // With a German default a locale-aware formatter would print "1,234"; the row must still hold
    // "1.234" for 1234 ms elapsed and "123.4" for the reading.
    const QDateTime utc(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    EXPECT_TRUE(readingLogRow(utc, 1234, Reading::fromMeter(1234, 0x21, {}).texts())
                    .contains(",1.234,123.4,"));
    QLocale::setDefault(before);
}

} // namespace
