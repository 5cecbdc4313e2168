#pragma once

#include "meter/reading.h"
#include "records/record_text.h"

#include <QByteArray>
#include <QList>

#include <array>

// The round of the inspection tests: six points with mixed limits, and the six records that
// measure them: 2.00, 9.00 and 9.01 mA against rcd30 (9 mA); OL, 3.40 and 3.60 mA against
// 3.5 mA. Their verdicts are pass pass fail fail pass fail.

inline const QByteArray kSixPointPlan = "point,description,limit,location\r\n"
                                        "DB1-C1,Sockets kitchen,rcd30,Ground floor\r\n"
                                        "DB1-C2,Sockets hall,rcd30,Ground floor\r\n"
                                        "DB1-C3,Lighting,rcd30,First floor\r\n"
                                        "PAT-001,Kettle,3.5mA,Kitchen\r\n"
                                        "PAT-002,Toaster,3.5mA,Kitchen\r\n"
                                        "PAT-003,Heater,,Office\r\n";

struct RecordValue {
    int number;
    int value;
    int flags;
};
// 0x22: two decimals, mA, AC.
inline constexpr std::array<RecordValue, 6> kSixRecords = {{
    {1, 200, 0x22},
    {2, 900, 0x22},
    {3, 901, 0x22},
    {4, 10000, 0x22},
    {5, 340, 0x22},
    {6, 360, 0x22},
}};

inline RecordSlots recordSlots(const QList<RecordValue>& records) {
    RecordSlots slots;
    for (const RecordValue& record : records)
        slots.readings[std::size_t(record.number)] =
            Reading::fromMeter(record.value, record.flags, ReadingTime{});
    return slots;
}

inline RecordSlots sixRecordSlots() {
    return recordSlots(QList<RecordValue>(kSixRecords.begin(), kSixRecords.end()));
}
