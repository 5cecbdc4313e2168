/*
 * Checks how a Reading is decoded from the meter's raw digits and flags byte, and how readings are
 * compared. Reading::fromMeter builds each reading. The tests then check its decimals, sign, unit,
 * mode and kind, its value in amperes, its magnitude for comparison, and a copy with other digits
 * that keeps the rest.
 */
#include "meter/reading.h"

#include "common/printers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// What a reading decodes to, field by field.
TEST(Reading, DecodesTheFieldsOfTheFlagsByte) {
    struct Case {
        int value;
        int flags;
        int decimals;
        bool negative;
        ReadingUnit unit;
        ReadingMode mode;
        ReadingKind kind;
        std::optional<double> amperes;
    };
    // 1234 with two decimals in milliamperes is 12.34 mA, or 0.01234 A. 10000 digits is an
    // overload and 10001 is above the range, so neither has a value in amperes. The flags 0x02 and
    // 0x33 give no named unit, so those readings carry no current either.
    const Case cases[] = {
        {1234, 0x22, 2, false, ReadingUnit::Milliamperes, ReadingMode::AC, ReadingKind::Normal,
         0.01234},
        {5, 0x59, 1, true, ReadingUnit::Amperes, ReadingMode::DC, ReadingKind::Normal, -0.5},
        {10000, 0x22, 2, false, ReadingUnit::Milliamperes, ReadingMode::AC, ReadingKind::Overload,
         std::nullopt},
        {10001, 0x62, 2, false, ReadingUnit::Milliamperes, ReadingMode::DC, ReadingKind::AboveRange,
         std::nullopt},
        {1234, 0x02, 2, false, ReadingUnit::None, ReadingMode::AC, ReadingKind::NoUnit,
         std::nullopt},
        {1234, 0x33, 3, false, ReadingUnit::Unnamed, ReadingMode::AC, ReadingKind::NoUnit,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " flags 0x" << std::hex << c.flags);
        const Reading reading = Reading::fromMeter(c.value, c.flags, {});
        EXPECT_EQ(reading.digits(), c.value);
        EXPECT_EQ(reading.decimals(), c.decimals);
        EXPECT_EQ(reading.isNegative(), c.negative);
        EXPECT_EQ(reading.unit(), c.unit);
        EXPECT_EQ(reading.mode(), c.mode);
        EXPECT_EQ(reading.kind(), c.kind);
        // The presence of a value is checked first, so an empty optional is never dereferenced.
        // ASSERT ends the whole test, with any remaining cases left unchecked.
        ASSERT_EQ(reading.amperes().has_value(), c.amperes.has_value());
        if (c.amperes) {
            // Scaling the digits by decimals and unit need not be exact in binary, so the
            // comparison allows a few units in the last place.
            EXPECT_DOUBLE_EQ(*reading.amperes(), *c.amperes);
        }
    }
}

// Leakage is compared by its size: the sign is only the direction of a DC current, OL is
// above everything, and a reading without a current is neither larger nor smaller.
TEST(Reading, ComparesByMagnitude) {
    const Reading small = Reading::fromMeter(500, 0x22, {});     // 5.00 mA AC
    const Reading negative = Reading::fromMeter(1200, 0x6A, {}); // -12.00 mA DC
    const Reading amperes = Reading::fromMeter(2, 0x10, {});     // 2 A
    const Reading overload = Reading::fromMeter(10000, 0x22, {});
    const Reading aboveRange = Reading::fromMeter(10001, 0x22, {});
    const Reading noUnit = Reading::fromMeter(9999, 0x02, {});
    struct Case {
        const char* name;
        const Reading& a;
        const Reading& b;
        bool larger;
    };
    const Case cases[] = {
        {"-12 mA over 5 mA", negative, small, true},
        {"5 mA not over -12 mA", small, negative, false},
        {"2 A over -12 mA", amperes, negative, true},
        {"OL over 2 A", overload, amperes, true},
        {"2 A not over OL", amperes, overload, false},
        {"no current is never larger", aboveRange, small, false},
        {"nor smaller", small, noUnit, false},
        {"not over itself", small, small, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is strict, so equal sizes give false in both directions.
        EXPECT_EQ(c.a.isLargerThan(c.b), c.larger);
    }
    // The sign is dropped: -12.00 mA DC gives a magnitude of 0.012 A.
    EXPECT_DOUBLE_EQ(*negative.magnitude(), 0.012);
    // An overload has an infinite magnitude, so it ranks above every finite current.
    EXPECT_TRUE(std::isinf(*overload.magnitude()));
    EXPECT_FALSE(noUnit.magnitude());
}

// The Current view shows 0 in the latest reading's unit, decimals and mode.
TEST(Reading, KeepsItsUnitAndModeWithOtherDigits) {
    // 10000 digits marks an overload. The flags 0x5A decode to a negative DC reading in amperes
    // with two decimals.
    const Reading latest = Reading::fromMeter(10000, 0x5A, {});
    // Only the digits change. The flags stay, so 0 keeps the sign, the decimals, the unit and the
    // mode, and it is no longer an overload.
    const Reading zero = latest.withDigits(0);
    EXPECT_EQ(zero.kind(), ReadingKind::Normal);
    EXPECT_EQ(zero.texts().reading, QStringLiteral("-0.00"));
    EXPECT_EQ(zero.unit(), ReadingUnit::Amperes);
    EXPECT_EQ(zero.mode(), ReadingMode::DC);
}

} // namespace
