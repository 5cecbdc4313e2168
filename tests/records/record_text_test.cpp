/*
 * Checks the text made from stored meter records: whether a slot holds a record, the number and
 * value fields, the labelled entry, the paged listing, the report and the record count.
 * FilledSlots fills slots with varied values and flags, and expectedText with pairedRows rebuilds
 * the text a layout should give out of entries and blank cells, so the tests compare whole outputs
 * rather than fragments. A page pairs each row's number with the number 17 higher, while the
 * report pairs k with k plus half the highest number held. The last check walks every stored
 * record and works out the line and column where it must stand.
 */
#include "meter/reading_text.h"
#include "records/record_text.h"

#include <QStringList>

#include "common/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

namespace {

constexpr int kNone = -1; // a row whose right cell stays blank

StoredRecord record(int number, int value, int flags) {
    return {number, Reading::fromMeter(value, flags, {})};
}

// Record slots filled for a test. Numbers outside 0..200 name no slot, so a listing that
// reads one would index past the slot arrays; the sanitizer build checks every index.
class FilledSlots {
public:
    void store(int recordNo, int value, int flags) {
        slots_.readings[recordNo] = Reading::fromMeter(value, flags, {});
    }

    // Fills from..to with records whose values and flags vary from slot to slot.
    void storeRange(int from, int to) {
        // Every flag here has a unit bit set, so every slot in a filled range holds a record; slot
        // 18, for example, gets 18 * 137 % 32768 = 2466 with kFlags[2] = 0x62.
        static constexpr int kFlags[] = {0x10, 0x21, 0x62, 0x3A, 0x5B, 0x20, 0x59, 0x12};
        for (int no = from; no <= to; ++no)
            store(no, (no * 137) % 32768, kFlags[no % std::size(kFlags)]);
    }

    const RecordSlots& slots() const { return slots_; }

    // Uses recordEntry itself, so expected texts contain the real entries and these tests check
    // the layout rather than the entry text.
    QString entry(int recordNo, EntryStyle style) const {
        return recordEntry(slots_.record(recordNo), style);
    }

    // The bounds are checked before indexing, so expectedText can ask about negative numbers or
    // numbers past kLastRecordNo and simply get false.
    bool holds(int recordNo) const {
        return recordNo >= 0 && recordNo <= kLastRecordNo &&
               slots_.readings[std::size_t(recordNo)].unit() != ReadingUnit::None;
    }

private:
    RecordSlots slots_;
};

using Rows = std::vector<std::pair<int, int>>;

// The spaces an empty left cell takes: the width of an entry of that number with the unit
// "mA".
QString blankCell(int recordNo, EntryStyle style) {
    // The width depends only on number and style because the value field ends in a fixed column:
    // Listing 5 gives "NO.05", 13 characters and "mA", so 20 spaces; Report 5 gives 21.
    return QString(recordEntry(record(recordNo, 0, 0x20), style).size(), u' ');
}

// The text a header and rows of (left, right) record numbers should give. A cell shows its
// entry when its slot holds a record; otherwise the left cell is blank and the right cell
// left out. With `zeroLine` record 0 stands on its own line after the header.
QString expectedText(const FilledSlots& slots, const char* header, const Rows& rows, int gap,
                     EntryStyle style, bool zeroLine = false) {
    // Every line, the header included, ends in CRLF.
    QString text = QString::fromUtf8(header);
    if (zeroLine)
        text += slots.entry(0, style) + QStringLiteral("\r\n");
    for (const auto& [left, right] : rows) {
        // The gap is written after every left cell even when the right cell is left out, so such a
        // row ends in the gap's spaces before CRLF.
        text += slots.holds(left) ? slots.entry(left, style) : blankCell(left, style);
        text += QString(gap, u' ');
        if (right != kNone && slots.holds(right))
            text += slots.entry(right, style);
        text += QStringLiteral("\r\n");
    }
    return text;
}

// Right cells past lastRight become kNone: pairedRows(1, 5, 17, 5) gives (1, none) through (5,
// none), since 18 > 5.
Rows pairedRows(int firstLeft, int lastLeft, int offset, int lastRight) {
    Rows rows;
    for (int left = firstLeft; left <= lastLeft; ++left)
        rows.emplace_back(left, left + offset <= lastRight ? left + offset : kNone);
    return rows;
}

// Both headers start with 23 spaces; the report header is UTF-8 and is read with fromUtf8.
const char* const kPageHeader = "                       Current\r\n";
const char* const kReportHeader = "                       电流值\r\n";

// The unit bits are 0x30: 0x00, 0x0F and 0xCF clear both and hold nothing, while 0x93 (0x10 set)
// and 0x6A (0x20 set) hold a record whatever their other bits.
TEST(RecordText, SlotHoldsARecordWhenItsUnitBitsAreSet) {
    struct Case {
        int flags;
        bool holds;
    };
    const Case cases[] = {
        {0x00, false}, {0x0F, false}, {0xCF, false}, {0x10, true},
        {0x20, true},  {0x30, true},  {0x93, true},  {0x6A, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(record(1, 1234, c.flags).holdsRecord(), c.holds);
    }
}

// The value is divided by 10^decimals and trailing fraction zeros are dropped, and so is the point
// when none remain: 1230 with 2 decimals is 12.30, shown as 12.3, and 1200 gives 12.
TEST(RecordText, NumberTextIsTheExactValueWithTheFewestDigits) {
    struct Case {
        int value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {1234, 0, "1234"},   {1234, 1, "123.4"},   {1234, 2, "12.34"},
        {1230, 2, "12.3"},   {1200, 2, "12"},      {5, 1, "0.5"},
        {5, 2, "0.05"},      {0, 2, "0"},          {0, 0, "0"},
        {32767, 0, "32767"}, {32767, 1, "3276.7"}, {32767, 2, "327.67"},
        {101, 2, "1.01"}, // a zero inside the fraction stays
        {1005, 3, "1.005"},  {5, 3, "0.005"},      {1234, 3, "1.234"},
        {1000, 3, "1"},      {32767, 3, "32.767"}, {99, 2, "0.99"},
        {100, 2, "1"},       {-1234, 2, "12.34"}, // the sign belongs to the value field, never to
                                                  // the number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 / 10^%2").arg(c.value).arg(c.decimals).toStdString());
        EXPECT_EQ(numberText(c.value, c.decimals), QString::fromLatin1(c.text));
    }
}

TEST(RecordText, ValueFieldCarriesCurrentKindSignAndNumber) {
    struct Case {
        int value;
        int flags;
        const char* field;
    };
    // The kind and the number are joined by two spaces, or by a space and a minus sign; every
    // value here is positive, so the sign comes from the flags, as 5 with 0x19 giving "AC -0.5"
    // shows.
    const Case cases[] = {
        {1234, 0x62, "DC  12.34"},   {5, 0x19, "AC -0.5"},   {0, 0x22, "AC  0"},
        {32767, 0x49, "DC -3276.7"}, {7, 0x94, "AC  7"}, // bits 0x04 and 0x80 mean nothing here
        {1234, 0x33, "AC  1.234"},   {120, 0x7A, "DC -1.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(valueField(record(1, c.value, c.flags)), QString::fromLatin1(c.field));
    }
}

TEST(RecordText, RecordEntryLabelsNumbersAndAlignsTheValue) {
    struct Case {
        int recordNo;
        int value;
        int flags;
        EntryStyle style;
        const char* entry;
    };
    // The label is NO. or NO.: and the number, with at least two digits; spaces then fill to the
    // value field's fixed end, so "NO.01    DC  12.34mA" has 4 spaces and the 9-character field,
    // 13 after the label, then the unit.
    const Case cases[] = {
        {1, 1234, 0x62, EntryStyle::Listing, "NO.01    DC  12.34mA"},
        {18, 5, 0x19, EntryStyle::Listing, "NO.18      AC -0.5A"},
        {1, 1234, 0x62, EntryStyle::Report, "NO.:01    DC  12.34mA"},
        {18, 5, 0x19, EntryStyle::Report, "NO.:18      AC -0.5A"},
        {0, 3, 0x10, EntryStyle::Listing, "NO.00        AC  3A"},
        {9, 3, 0x10, EntryStyle::Listing, "NO.09        AC  3A"},
        {10, 3, 0x10, EntryStyle::Listing, "NO.10        AC  3A"},
        {100, 3, 0x10, EntryStyle::Listing, "NO.100        AC  3A"},
        {9, 3, 0x10, EntryStyle::Report, "NO.:09        AC  3A"},
        {10, 3, 0x10, EntryStyle::Report, "NO.:10        AC  3A"},
        {100, 3, 0x10, EntryStyle::Report, "NO.:100        AC  3A"},
        {3, 42, 0x30, EntryStyle::Listing, "NO.03       AC  42"}, // unit bits 0x30: no unit
        {200, 32767, 0x59, EntryStyle::Listing, "NO.200   DC -3276.7A"},
        {7, 5, 0x13, EntryStyle::Listing, "NO.07    AC  0.005A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(recordEntry(record(c.recordNo, c.value, c.flags), c.style),
                  QString::fromLatin1(c.entry));
    }
}

// The fill keeps the value field's end in one column whatever the value, so the unit always
// starts 13 characters after the label and number.
TEST(RecordText, ValueFieldEndsInTheSameColumnForEveryValue) {
    const int values[] = {0, 5, 9, 99, 100, 1234, 9999, 10000, 32767};
    const int flagsList[] = {0x10, 0x21, 0x22, 0x23, 0x2B, 0x4A, 0x79, 0x30, 0x68};
    struct Label {
        int recordNo;
        EntryStyle style;
        int width; // "NO.01", "NO.:100", ...
    };
    const Label labels[] = {
        {1, EntryStyle::Listing, 5}, {10, EntryStyle::Listing, 5}, {100, EntryStyle::Listing, 6},
        {1, EntryStyle::Report, 6},  {10, EntryStyle::Report, 6},  {100, EntryStyle::Report, 7},
    };
    for (const Label& label : labels) {
        for (int value : values) {
            for (int flags : flagsList) {
                const QString entry =
                    recordEntry(record(label.recordNo, value, flags), label.style);
                SCOPED_TRACE(entry.toStdString());
                // The unit text follows the unit bits: 0x10 gives A, 0x20 gives mA, and 0x30 is a
                // record with no unit text.
                const QString unit = (flags & 0x30) == 0x10   ? QStringLiteral("A")
                                     : (flags & 0x30) == 0x20 ? QStringLiteral("mA")
                                                              : QString();
                EXPECT_TRUE(
                    entry.endsWith(valueField(record(label.recordNo, value, flags)) + unit));
                // Without the unit, the width is the label width plus 13: "NO.100" is 6 wide, so
                // 19 for every value and flag set.
                EXPECT_EQ(entry.size() - unit.size(), label.width + 13);
            }
        }
    }
}

class RecordPageTest : public ::testing::Test {
protected:
    RecordSlots slots;

    void store(int recordNo, int value, int flags) {
        slots.readings[recordNo] = Reading::fromMeter(value, flags, {});
    }

    // Records 1..count, slot 1 and slot 18 as in the worked rows, the others plain.
    void storeWorkedExample(int count) {
        for (int no = 1; no <= count; ++no)
            store(no, 100 + no, 0x10);
        store(1, 1234, 0x62);
        store(18, 5, 0x19);
    }
};

TEST_F(RecordPageTest, AllSlotsEmptyGiveTheHeaderLinesAlone) {
    EXPECT_EQ(pageText(slots, 1), QString::fromUtf8(kPageHeader));
    EXPECT_EQ(reportText(slots), QString::fromUtf8(kReportHeader));
    EXPECT_EQ(kPageHeaderLine, QString::fromUtf8(kPageHeader));
    EXPECT_EQ(kReportHeaderLine, QString::fromUtf8(kReportHeader));
}

// The page at 1 with records 1..34 has rows 1..17, each k beside k + 17; the first row is the
// 20-wide left entry, the 10-space gap and the 19-wide "NO.18      AC -0.5A", 49 in all.
TEST_F(RecordPageTest, WorkedPageRowPairsRecordOneWithEighteen) {
    storeWorkedExample(34);
    const QStringList lines = pageText(slots, 1).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 1 + 17 + 1); // header, 17 rows, nothing after the last line end
    EXPECT_EQ(lines[1], QStringLiteral("NO.01    DC  12.34mA          NO.18      AC -0.5A"));
    EXPECT_EQ(lines[1].size(), 49);
    EXPECT_TRUE(lines.last().isEmpty());
}

// A highest number of 34 gives 17 report rows, so 1 again pairs with 18; the widths are 21 + 18 +
// 20 = 59.
TEST_F(RecordPageTest, WorkedReportRowPairsRecordOneWithEighteen) {
    storeWorkedExample(34);
    const QStringList lines = reportText(slots).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 1 + 17 + 1);
    EXPECT_EQ(lines[1],
              QStringLiteral("NO.:01    DC  12.34mA                  NO.:18      AC -0.5A"));
    EXPECT_EQ(lines[1].size(), 59);
}

// The cases require that a page lists rows first to first + 16, each with its right cell 17 higher
// and no cell past slot 200, that rows holding nothing on either side are dropped only at the end,
// and that record 0 gets its own line after the header only on the page at 1; on the pages from 0
// and from -17 it is an ordinary cell.
TEST(RecordText, PageListsSeventeenRowsFromFirstAndKeepsRecordsPastAGap) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> filled; // ranges of slots holding records
        int first;
        Rows rows;
        bool zeroLine = false;
    };
    const Case cases[] = {
        // Record 6 is missing: its cell stays blank and the rows go on.
        {"records 1..5 and 7..40", {{1, 5}, {7, 40}}, 1, pairedRows(1, 17, 17, 40)},
        {"records 1..5 and 7..40, second page", {{1, 5}, {7, 40}}, 35, pairedRows(35, 40, 17, 40)},
        {"records 1..5", {{1, 5}}, 1, pairedRows(1, 5, 17, 5)},
        {"records 1..20", {{1, 20}}, 1, pairedRows(1, 17, 17, 20)},
        {"slots 1, 2, 3 and 18", {{1, 3}, {18, 18}}, 1, {{1, 18}, {2, kNone}, {3, kNone}}},
        {"records 2..10 only", {{2, 10}}, 1, pairedRows(1, 10, 17, 10)},
        {"slot 1 empty", {{2, 40}}, 1, pairedRows(1, 17, 17, 40)},
        {"only right-column records", {{20, 20}}, 1, {{1, kNone}, {2, kNone}, {3, 20}}},
        {"a row empty on both sides", {{1, 1}, {3, 3}}, 1, {{1, kNone}, {2, kNone}, {3, kNone}}},
        {"record 0 above the first row", {{0, 5}}, 1, pairedRows(1, 5, 17, 5), true},
        {"record 0 alone", {{0, 0}}, 1, {}, true},
        {"record 0 only on the page at 1", {{0, 0}}, 35, {}},
        {"record 0 and the second page", {{0, 40}}, 35, pairedRows(35, 40, 17, 40)},
        {"second page", {{1, 200}}, 35, pairedRows(35, 51, 17, 200)},
        {"page reaching past slot 200", {{0, 200}}, 171, pairedRows(171, 187, 17, 200)},
        {"page whose right column lies past slot 200",
         {{0, 200}},
         184,
         pairedRows(184, 200, 17, 200)},
        {"page running out of slots", {{0, 200}}, 190, pairedRows(190, 200, 17, 200)},
        {"page past every slot", {{0, 200}}, 205, {}},
        // Record 0 is a cell of its own on the page that starts at 0.
        {"page from record 0", {{0, 40}}, 0, pairedRows(0, 16, 17, 40)},
        // Numbers below 0 name no slot: their cells stay blank.
        {"negative first", {{0, 200}}, -5, pairedRows(-5, 11, 17, 200)},
        {"first -17, whose right column starts at slot 0",
         {{0, 200}},
         -17,
         pairedRows(-17, -1, 17, 16)},
        {"largest first", {{0, 200}}, 32767, {}},
        {"smallest first", {{0, 200}}, -32768, {}},
        {"all slots empty", {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilledSlots slots;
        for (const auto& [from, to] : c.filled)
            slots.storeRange(from, to);
        EXPECT_EQ(pageText(slots.slots(), c.first),
                  expectedText(slots, kPageHeader, c.rows, 10, EntryStyle::Listing, c.zeroLine));
    }
}

// The reproductions written out: a blank left cell keeps the right column where it is, and
// record 0 gets its own line.
TEST(RecordText, BlankCellsKeepTheColumnsInPlace) {
    RecordSlots slots;
    for (int no : {0, 1, 2, 3, 18}) {
        slots.readings[no] = Reading::fromMeter(100 + no, 0x22, {});
    }
    // Only row 1 has a right cell, 18; rows 2 and 3 end in the gap, and rows 4..17 are dropped
    // because they hold nothing.
    EXPECT_EQ(pageText(slots, 1),
              QStringLiteral("                       Current\r\n"
                             "NO.00        AC  1mA\r\n"
                             "NO.01     AC  1.01mA          NO.18     AC  1.18mA\r\n"
                             "NO.02     AC  1.02mA          \r\n"
                             "NO.03     AC  1.03mA          \r\n"));
    // Slots 0..3 and 18 give a highest number of 18 and 9 rows, 1..9 beside 10..18; rows 4..8 are
    // a 21-wide blank plus the 18-space gap, 39 spaces, and row 9 stays because slot 18 sits
    // beside its blank.
    EXPECT_EQ(reportText(slots),
              QStringLiteral("                       电流值\r\n"
                             "NO.:00        AC  1mA\r\n"
                             "NO.:01     AC  1.01mA                  \r\n"
                             "NO.:02     AC  1.02mA                  \r\n"
                             "NO.:03     AC  1.03mA                  \r\n"
                             "                                       \r\n"
                             "                                       \r\n"
                             "                                       \r\n"
                             "                                       \r\n"
                             "                                       \r\n"
                             "                                       NO.:18     AC  1.18mA\r\n"));

    // The digits stay but every flag is cleared, which empties slots 0, 3 and 18: record 0's line
    // and row 1's right cell disappear.
    slots.readings[0] = Reading::fromMeter(slots.readings[0].digits(), 0, {});
    slots.readings[3] = Reading::fromMeter(slots.readings[3].digits(), 0, {});
    slots.readings[18] = Reading::fromMeter(slots.readings[18].digits(), 0, {});
    // Record 6 with A, whose entry is narrower than one with mA.
    slots.readings[6] = Reading::fromMeter(5, 0x19, {});
    for (int no = 23; no <= 24; ++no) {
        slots.readings[no] = Reading::fromMeter(7, 0x10, {});
    }
    // Rows 3..5 are a 20-wide blank plus the gap, 30 spaces; row 6's entry with A is 19 wide, so
    // its right cell starts one column earlier than after a blank. Row 7 is a blank beside 24, and
    // the rows after it are dropped.
    EXPECT_EQ(pageText(slots, 1),
              QStringLiteral("                       Current\r\n"
                             "NO.01     AC  1.01mA          \r\n"
                             "NO.02     AC  1.02mA          \r\n"
                             "                              \r\n"
                             "                              \r\n"
                             "                              \r\n"
                             "NO.06      AC -0.5A          NO.23        AC  7A\r\n"
                             "                              NO.24        AC  7A\r\n"));
}

// Slot 4's value and other bits do not make it a record, while slot 22 with 0x30 is a record with
// an empty unit; on the page at 5 it is the right cell of the first row.
TEST(RecordText, SlotWithoutUnitBitsIsAnEmptyCellWhateverItsValue) {
    FilledSlots slots;
    slots.storeRange(1, 40);
    slots.store(4, 1234, 0x4F); // every bit but the unit bits
    slots.store(22, 0, 0x30);   // no unit text, but a record
    EXPECT_EQ(pageText(slots.slots(), 1),
              expectedText(slots, kPageHeader, pairedRows(1, 17, 17, 40), 10, EntryStyle::Listing));
    EXPECT_FALSE(pageText(slots.slots(), 1).contains(QStringLiteral("NO.04")));
    EXPECT_TRUE(pageText(slots.slots(), 5).contains(QStringLiteral("NO.22        AC  0\r\n")));
}

// Here M is the highest number held and R = (M + 1) / 2: rows 1..R pair k with k + R up to M,
// trailing rows that hold nothing are dropped, and record 0 takes its own line. Records 1..5 give
// R = 3 and the rows (1, 4), (2, 5), (3, none).
TEST(RecordText, ReportPairsRecordKWithKPlusHalfTheHighestNumber) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> filled;
        Rows rows;
        bool zeroLine = false;
    };
    const Case cases[] = {
        {"no record", {}, {}},
        {"one record", {{1, 1}}, {{1, kNone}}},
        {"records 1..3", {{1, 3}}, {{1, 3}, {2, kNone}}},
        {"records 1..5", {{1, 5}}, {{1, 4}, {2, 5}, {3, kNone}}},
        {"records 1..34", {{1, 34}}, pairedRows(1, 17, 17, 34)},
        {"records 1..200", {{1, 200}}, pairedRows(1, 100, 100, 200)},
        // M = 40, R = 20: record 6 leaves a blank cell, records 7..40 all stay.
        {"records 1..5 and 7..40", {{1, 5}, {7, 40}}, pairedRows(1, 20, 20, 40)},
        // M = 18, R = 9: record 18 beside the blank cell of 9.
        {"slots 1, 2, 3 and 18", {{1, 3}, {18, 18}}, pairedRows(1, 9, 9, 18)},
        {"records 1..4 and 6", {{1, 4}, {6, 6}}, {{1, 4}, {2, 5}, {3, 6}}},
        {"records 2..10", {{2, 10}}, pairedRows(1, 5, 5, 10)},
        {"records 1..10 and 12..30", {{1, 10}, {12, 30}}, pairedRows(1, 15, 15, 30)},
        // M = 3, R = 2: the second row holds nothing and is left out.
        {"records 1 and 3", {{1, 1}, {3, 3}}, {{1, 3}}},
        {"records 1 and 199", {{1, 1}, {199, 199}}, pairedRows(1, 99, 100, 199)},
        {"record 200 alone", {{200, 200}}, pairedRows(1, 100, 100, 200)},
        {"record 0 alone", {{0, 0}}, {}, true},
        {"records 0..10", {{0, 10}}, pairedRows(1, 5, 5, 10), true},
        {"records 0 and 200", {{0, 0}, {200, 200}}, pairedRows(1, 100, 100, 200), true},
        // Every slot: M = 200, R = 100, so no cell lies past slot 200.
        {"every slot", {{0, 200}}, pairedRows(1, 100, 100, 200), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilledSlots slots;
        for (const auto& [from, to] : c.filled)
            slots.storeRange(from, to);
        EXPECT_EQ(reportText(slots.slots()),
                  expectedText(slots, kReportHeader, c.rows, 18, EntryStyle::Report, c.zeroLine));
    }
}

// The width of a left cell: its entry, or the blank that stands for it.
qsizetype leftCellWidth(const FilledSlots& slots, int recordNo, EntryStyle style) {
    return slots.holds(recordNo) ? slots.entry(recordNo, style).size()
                                 : blankCell(recordNo, style).size();
}

// Where a stored record must stand: the line of the text (0 is the header) and the column
// its entry starts in.
struct Place {
    int line;
    qsizetype column;
};

// Checks that every stored record appears exactly once over all the texts, at its place, and
// that nothing else is listed.
void expectEachRecordOnceInPlace(const FilledSlots& slots, const std::vector<QString>& texts,
                                 EntryStyle style,
                                 const std::function<std::pair<int, Place>(int)>& placeOf) {
    const QString label =
        style == EntryStyle::Listing ? QStringLiteral("NO.") : QStringLiteral("NO.:");
    int stored = 0;
    qsizetype listed = 0;
    for (const QString& text : texts)
        listed += text.count(label);
    for (int no = 0; no <= kLastRecordNo; ++no) {
        if (!slots.holds(no))
            continue;
        ++stored;
        SCOPED_TRACE(no);
        const QString entry = slots.entry(no, style);
        qsizetype found = 0;
        for (const QString& text : texts)
            found += text.count(entry);
        EXPECT_EQ(found, 1);
        const auto [textIndex, place] = placeOf(no);
        const QStringList lines = texts[textIndex].split(QStringLiteral("\r\n"));
        ASSERT_LT(place.line, lines.size() - 1);
        EXPECT_EQ(lines[place.line].indexOf(entry), place.column);
    }
    EXPECT_EQ(listed, stored);
}

TEST(RecordText, EveryStoredRecordStandsOnceOnItsPageAndInTheReport) {
    struct Filling {
        const char* name;
        std::vector<int> numbers;
    };
    std::vector<Filling> fillings = {
        {"records 1..5 and 7..40", {}},
        {"every third from 0", {}},
        {"0 and 200", {0, 200}},
        {"random half", {}},
        {"every slot", {}},
        {"151..200", {}},
    };
    for (int no = 1; no <= 40; ++no) {
        if (no != 6)
            fillings[0].numbers.push_back(no);
    }
    for (int no = 0; no <= 200; no += 3)
        fillings[1].numbers.push_back(no);
    // A fixed seed and a linear congruential step make the "random half" the same slots on every
    // run; bit 16 of each new state decides each slot.
    quint32 seed = 12345;
    for (int no = 0; no <= 200; ++no) {
        seed = seed * 1103515245u + 12345u;
        if ((seed >> 16) & 1)
            fillings[3].numbers.push_back(no);
    }
    for (int no = 0; no <= 200; ++no)
        fillings[4].numbers.push_back(no);
    for (int no = 151; no <= 200; ++no)
        fillings[5].numbers.push_back(no);

    for (const Filling& filling : fillings) {
        SCOPED_TRACE(filling.name);
        FilledSlots slots;
        for (int no : filling.numbers)
            slots.storeRange(no, no);
        // Record 0's own line pushes the rows of the page at 1, and every report row, down by one.
        const int zeroLine = slots.holds(0) ? 1 : 0;

        // The pages as Next reaches them: 1, 35, 69, ..., 171.
        std::vector<QString> pages;
        // The pages step by two columns of kPageRows; the last page starts at 171, and its right
        // column runs from 188, so slot 200 is covered.
        for (int first = 1; first <= kLastRecordNo; first += 2 * kPageRows)
            pages.push_back(pageText(slots.slots(), first));
        expectEachRecordOnceInPlace(slots, pages, EntryStyle::Listing, [&](int no) {
            if (no == 0)
                return std::pair{0, Place{1, 0}};
            const int page = (no - 1) / (2 * kPageRows);
            const int first = 1 + page * 2 * kPageRows;
            const int row = (no - first) % kPageRows;
            const int left = first + row;
            const qsizetype column =
                no == left ? 0 : leftCellWidth(slots, left, EntryStyle::Listing) + 10;
            return std::pair{page, Place{(page == 0 ? zeroLine : 0) + 1 + row, column}};
        });

        int highest = 0;
        for (int no : filling.numbers)
            highest = std::max(highest, no);
        // A highest number of 200 gives 100 rows, and a highest of 3 gives 2.
        const int rows = (highest + 1) / 2;
        expectEachRecordOnceInPlace(
            slots, {reportText(slots.slots())}, EntryStyle::Report, [&](int no) {
                if (no == 0)
                    return std::pair{0, Place{1, 0}};
                // A number up to rows is a left cell on line zeroLine + k; a larger one stands to
                // the right of k - rows.
                const int left = no <= rows ? no : no - rows;
                const qsizetype column =
                    no == left ? 0 : leftCellWidth(slots, left, EntryStyle::Report) + 18;
                return std::pair{0, Place{zeroLine + left, column}};
            });
    }
}

TEST(RecordText, RecordCountCountsEverySlotWithUnitBits) {
    FilledSlots slots;
    EXPECT_EQ(recordCount(slots.slots()), 0);
    slots.storeRange(0, 200);
    EXPECT_EQ(recordCount(slots.slots()), 201);
    // 0x0B clears the unit bits, so slot 100 stops counting and 201 becomes 200.
    slots.store(100, 5, 0x0B);
    EXPECT_EQ(recordCount(slots.slots()), 200);
}

} // namespace
