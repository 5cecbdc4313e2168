/*
 * Checks how a text limit becomes an exact count of nanoamperes, how that limit is written back
 * for display and in amperes, and how a meter reading is judged against it. Each case parses its
 * text with parseReadingLimit, then checks the stored count and both texts. Verdicts come from
 * readingVerdict on a Reading built from the meter's raw digits and flags, turned into text.
 */
#include "meter/reading_limit.h"

#include "common/printers.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadingLimit, LimitsAreReadExactlyOrRefused) {
    struct Case {
        const char* text;
        qint64 nanoamperes; // 0: refused
        const char* shown;
        const char* amperes;
    };
    // The rcd forms give three tenths of the named milliamperes: rcd30 is 9 mA and rcd300 is 90
    // mA. One millionth of a milliampere is exactly one nanoampere, the finest accepted. 1000000
    // A, or 10^15 nA, is the largest limit that passes.
    const Case cases[] = {
        {"9mA", 9'000'000, "9 mA", "0.009"},
        {"3.5mA", 3'500'000, "3.5 mA", "0.0035"},
        {"0.75mA", 750'000, "0.75 mA", "0.00075"},
        {"1.2A", 1'200'000'000, "1.2 A", "1.2"},
        {" 30 mA ", 30'000'000, "30 mA", "0.03"},
        {"0.000001mA", 1, "0.000001 mA", "0.000000001"},
        {"rcd30", 9'000'000, "9 mA", "0.009"},
        {"RCD100", 30'000'000, "30 mA", "0.03"},
        {"rcd300", 90'000'000, "90 mA", "0.09"},
        {"1000000A", 1'000'000'000'000'000, "1000000 A", "1000000"},
        // Refused: no unit, zero, negative, malformed, finer than a nanoampere.
        {"9", 0, "", ""},
        {"0mA", 0, "", ""},
        {"0.000mA", 0, "", ""},
        {"-9mA", 0, "", ""},
        {"9ma", 0, "", ""},
        {"9 µA", 0, "", ""},
        {"9.mA", 0, "", ""},
        {".5mA", 0, "", ""},
        {"1e3mA", 0, "", ""},
        {"0.0000001mA", 0, "", ""},
        {"rcd", 0, "", ""},
        {"rcd0", 0, "", ""},
        {"rcd-30", 0, "", ""},
        {"", 0, "", ""},
        // Above the largest limit, also where the nanoamperes would not fit in 64 bits
        // (571849066285 A would wrap round to 3.899904 mA).
        {"1000000.000000001A", 0, "", ""},
        {"571849066285A", 0, "", ""},
        {"999999999999.999999mA", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ReadingLimit> limit = parseReadingLimit(QString::fromUtf8(c.text));
        // A refused text has no count or texts to compare, so the rest of the checks are skipped.
        if (c.nanoamperes == 0) {
            EXPECT_FALSE(limit.has_value());
            continue;
        }
        ASSERT_TRUE(limit.has_value());
        EXPECT_EQ(limit->nanoamperes, c.nanoamperes);
        // The shown text puts a space before the unit and keeps only the decimals that were given.
        // The ampere text writes out every digit with no exponent, as in 0.000000001.
        EXPECT_EQ(limitText(*limit), QLatin1String(c.shown));
        EXPECT_EQ(limitAmperesText(*limit), QLatin1String(c.amperes));
    }
}

// The comparison is made on the reading as the meter shows it, in whole units of its last
// digit: the boundaries hold exactly, whatever binary floating point would make of them.
TEST(ReadingLimit, TheVerdictOfAReading) {
    struct Case {
        const char* name;
        const char* limit;
        int value;
        int flags;
        const char* verdict;
    };
    // The decimals, unit and sign come from the flags. With 0x22, the digits 900 mean 9.00 mA, and
    // with 0x13, the digits 9 mean 0.009 A. A reading exactly at the limit passes, and one last
    // digit more fails. A negative DC reading is judged by its size. Overload, at 10000 digits,
    // always fails. Above the range, or with no unit, there is no verdict and the text is empty.
    const Case cases[] = {
        {"9.00 mA at 9 mA", "9mA", 900, 0x22, "pass"},
        {"9.01 mA at 9 mA", "9mA", 901, 0x22, "fail"},
        {"8.99 mA at 9 mA", "9mA", 899, 0x22, "pass"},
        {"3.500 mA at 3.5 mA", "3.5mA", 3500, 0x23, "pass"},
        {"3.501 mA at 3.5 mA", "3.5mA", 3501, 0x23, "fail"},
        {"0.1 mA at 0.1 mA, one decimal", "0.1mA", 1, 0x21, "pass"},
        {"0.3 mA at 0.3 mA: no floating-point slip", "0.3mA", 3, 0x21, "pass"},
        {"-9.00 mA DC at 9 mA", "9mA", 900, 0x6A, "pass"},
        {"-9.01 mA DC at 9 mA", "9mA", 901, 0x6A, "fail"},
        {"0.009 A at 9 mA", "9mA", 9, 0x13, "pass"},
        {"0.010 A at 9 mA", "9mA", 10, 0x13, "fail"},
        {"1.20 A at 1.2 A", "1.2A", 120, 0x12, "pass"},
        {"1200 mA at 1.2 A", "1.2A", 1200, 0x20, "pass"},
        {"1201 mA at 1.2 A", "1.2A", 1201, 0x20, "fail"},
        {"0.5 A at rcd30", "rcd30", 5, 0x11, "fail"},
        {"0 mA", "9mA", 0, 0x22, "pass"},
        {"overload", "9mA", 10000, 0x22, "fail"},
        {"overload of the ampere range", "1000A", 10000, 0x10, "fail"},
        {"above the range", "9mA", 10001, 0x22, ""},
        {"no unit", "9mA", 100, 0x02, ""},
        {"no unit, both unit bits", "9mA", 100, 0x32, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ReadingLimit> limit = parseReadingLimit(QLatin1String(c.limit));
        ASSERT_TRUE(limit.has_value());
        EXPECT_EQ(verdictText(readingVerdict(Reading::fromMeter(c.value, c.flags, {}), *limit)),
                  QLatin1String(c.verdict));
    }
}

} // namespace
