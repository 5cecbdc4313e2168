/*
 * Checks that recordsCsv writes a CRLF-ended header line, then one row per filled reading slot in
 * ascending record number, with the amperes column scaled from the reading's unit. For empty slots
 * it writes the header alone.
 */
#include "records/record_text.h"
#include "records/records_csv.h"

#include "common/printers.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

TEST(RecordsCsv, RecordsInNumberOrderWithRecordZero) {
    RecordSlots slots;
    const std::tuple<int, int, int> records[] = {
        {0, 700, 0x30}, {1, 1234, 0x62}, {3, 5, 0x19}, {18, 5, 0x1A}, {200, 32767, 0x11},
    };
    for (const auto& [number, value, flags] : records) {
        slots.readings[number] = Reading::fromMeter(value, flags, {});
    }
    slots.readings[2] = Reading::fromMeter(999, 0, {}); // no unit bits: no record
    // Record 1, read as 1234 with flags 0x62, is expected as 12.34 mA DC, so its amperes column is
    // 0.01234. Record 0 has no unit, so its unit and amperes columns stay empty.
    EXPECT_EQ(recordsCsv(slots), QByteArray("record,reading,unit,mode,amperes\r\n"
                                            "0,700,,AC,\r\n"
                                            "1,12.34,mA,DC,0.01234\r\n"
                                            "3,-0.5,A,AC,-0.5\r\n"
                                            "18,-0.05,A,AC,-0.05\r\n"
                                            "200,3276.7,A,AC,3276.7\r\n"));
    EXPECT_EQ(recordsCsv(RecordSlots()), "record,reading,unit,mode,amperes\r\n");
}

} // namespace
