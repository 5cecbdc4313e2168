/*
 * Checks two pure mappings used by the segment display: from a symbol code to its seven-segment
 * bitmask, and from a meter reading (value and flag byte) to four symbol slots, an optional lit
 * point, minus and DC marks and a unit text. Both tests are tables of cases, each traced so that a
 * failure names its input, and they share no state.
 */
#include "ui/segment_layout.h"

#include "common/printers.h"

#include <gtest/gtest.h>

namespace {

constexpr int B = kSymbolBlank;
constexpr int L = kSymbolL;
using Symbols = std::array<std::optional<int>, 4>;
// An empty slot means the layout leaves that position as it was, unlike B, which blanks it.
constexpr std::optional<int> kKeep = std::nullopt;

TEST(SegmentLayout, PatternsLightTheRightSegments) {
    struct Case {
        int symbol;
        quint8 segments;
    };
    const Case cases[] = {
        {0, kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentE | kSegmentF},
        {1, kSegmentB | kSegmentC},
        {2, kSegmentA | kSegmentB | kSegmentD | kSegmentE | kSegmentG},
        {3, kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentG},
        {4, kSegmentB | kSegmentC | kSegmentF | kSegmentG},
        {5, kSegmentA | kSegmentC | kSegmentD | kSegmentF | kSegmentG},
        {6, kSegmentA | kSegmentC | kSegmentD | kSegmentE | kSegmentF | kSegmentG},
        {7, kSegmentA | kSegmentB | kSegmentC},
        {8, kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentE | kSegmentF | kSegmentG},
        {9, kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentF | kSegmentG},
        {kSymbolBlank, 0},
        {kSymbolMinus, kSegmentG},
        {kSymbolL, kSegmentD | kSegmentE | kSegmentF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        // Comparing with an engaged optional keeps an empty result from passing where the expected
        // mask is 0, as for the blank symbol.
        EXPECT_EQ(segmentPattern(c.symbol), std::optional<quint8>(c.segments));
    }
    // Codes outside the table give no pattern at all rather than an empty mask.
    for (int outside : {13, -1, 255})
        EXPECT_FALSE(segmentPattern(outside)) << outside;
}

TEST(SegmentLayout, ReadingLayout) {
    struct Case {
        int value;
        int flags;
        Symbols symbols;
        std::optional<int> point;
        bool minus;
        bool dc;
        const char* unit;
    };
    // In these cases the two low flag bits give the decimals, and leading zeros fill up to the
    // point: {5, 0x21} has one decimal, so it shows "0" then "5" with the point after position 2,
    // reading 0.5; 0x23 gives 0.005.
    const Case cases[] = {
        // The start state: 0.00 mA AC.
        {0, 0x22, {B, 0, 0, 0}, 1, false, false, "mA"},
        {5, 0x20, {B, B, B, 5}, std::nullopt, false, false, "mA"},
        {5, 0x21, {B, B, 0, 5}, 2, false, false, "mA"},
        {5, 0x22, {B, 0, 0, 5}, 1, false, false, "mA"},
        {5, 0x23, {0, 0, 0, 5}, 0, false, false, "mA"},
        {999, 0x10, {B, 9, 9, 9}, std::nullopt, false, false, "A"},
        {1000, 0x10, {1, 0, 0, 0}, std::nullopt, false, false, "A"},
        {1234, 0x22, {1, 2, 3, 4}, 1, false, false, "mA"},
        {45, 0x11, {B, B, 4, 5}, 2, false, false, "A"},
        {9999, 0x63, {9, 9, 9, 9}, 0, false, true, "mA"},
        // Overload shows OL with every point off, whatever the decimals.
        {10000, 0x22, {B, 0, L, B}, std::nullopt, false, false, "mA"},
        {10000, 0x5B, {B, 0, L, B}, std::nullopt, true, true, "A"},
        // Above the overload value only the marks change.
        {10001, 0x21, {kKeep, kKeep, kKeep, kKeep}, std::nullopt, false, false, "mA"},
        {65535, 0x48, {kKeep, kKeep, kKeep, kKeep}, std::nullopt, true, true, ""},
        // Unit bits 00 and 11 name no unit: the label keeps its text.
        {12, 0x48, {B, B, 1, 2}, std::nullopt, true, true, ""},
        {12, 0x30, {B, B, 1, 2}, std::nullopt, false, false, ""},
        // Bits 2 and 7 are ignored.
        {12, 0xA6, {B, 0, 1, 2}, 1, false, false, "mA"},
    };
    for (const Case& c : cases) {
        // The flags are printed in hex to match how the table writes them.
        SCOPED_TRACE(testing::Message()
                     << "value " << c.value << " flags 0x" << std::hex << c.flags);
        const ReadingLayout layout = readingLayout(Reading::fromMeter(c.value, c.flags, {}));
        // Comparing whole arrays checks blank, kept and digit slots in one step.
        EXPECT_EQ(layout.symbols, c.symbols);
        EXPECT_EQ(layout.litPoint, c.point);
        EXPECT_EQ(layout.minus, c.minus);
        EXPECT_EQ(layout.dc, c.dc);
        EXPECT_EQ(layout.unit, QString::fromLatin1(c.unit));
    }
}

} // namespace
