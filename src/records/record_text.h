#pragma once

#include "meter/device_frame.h"
#include "meter/reading.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>

// The text of the downloaded records: the number text, value field and entry of one record,
// the 34-record page shown on screen and the two-column report that Save and Print put out.
// Everything here reads the 201 record slots and returns text; nothing keeps state.

inline constexpr int kRecordSlotCount = kLastRecordNo + 1; // slots 0..200, by record number
inline constexpr int kPageRows = 17;                       // a page lists 2 x 17 records

// The first line of the page listing and of the report, each with its line end.
inline constexpr QStringView kPageHeaderLine = u"                       Current\r\n";
inline constexpr QStringView kReportHeaderLine = u"                       电流值\r\n";
inline constexpr QStringView kLineEnd = u"\r\n";

// The record slots: the reading of the record whose number is the index. A slot that
// received no record holds a reading that marks no unit.
struct RecordSlots {
    std::array<Reading, kRecordSlotCount> readings{};

    // The record in slot recordNo, which must lie within 0..200.
    StoredRecord record(int recordNo) const { return {recordNo, readings[std::size_t(recordNo)]}; }

    bool operator==(const RecordSlots&) const = default;
};

// The label in front of the record number: "NO." on screen, "NO.:" in the report, each
// followed by a 0 for numbers below 10.
enum class EntryStyle { Listing, Report };

// Whether slot recordNo holds a record (see StoredRecord::holdsRecord()); numbers outside
// 0..200 name no slot and so hold no record.
bool slotHoldsRecord(const RecordSlots& slots, int recordNo);
// The number of slots 0..200 that hold a record.
int recordCount(const RecordSlots& slots);
// The highest record number 1..200 whose slot holds a record, or 0 when none does.
int highestRecordNo(const RecordSlots& slots);

// "DC " or "AC ", then "-" or " ", then the record's number text.
QString valueField(const StoredRecord& record);

// Label and record number, two spaces, the value field right-aligned in 11 columns and the
// unit ("A", "mA", or nothing when the record names no unit).
QString recordEntry(const StoredRecord& record, EntryStyle style);

// The page that starts at record `first`: the page header, then rows first..first + 16,
// row i pairing record i with record i + 17. A missing number does not end the page: an
// empty left cell is filled with the spaces an entry of its number with the unit "mA" would
// take, so the right column stays in place, and an empty right cell is left out. The page
// ends after its last row that holds a record on either side. The page that starts at 1
// also shows record 0, when there is one, on its own line above the first row. Numbers
// outside 0..200 hold no record, so any 16-bit `first` is fine.
QString pageText(const RecordSlots& slots, int first);

// The report: the report header, then record 0 on its own line when there is one, then
// records 1..M (M the highest stored number) in two columns of R = (M + 1) / 2 rows, row k
// pairing record k with record k + R. Empty cells are treated as on the page, and the report
// ends after its last row that holds a record. Without any record it is the header line
// alone.
QString reportText(const RecordSlots& slots);
