#pragma once

#include "meter/reading.h"
#include "records/record_text.h"
#include "register/inspection.h"
#include "register/plan_csv.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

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

// The six points' rows of the report, and of the results CSV.
inline const QStringList kSixPointVerdictRows = {"DB1-C1 PASS",  "DB1-C2 PASS",  "DB1-C3 FAIL",
                                                 "PAT-001 FAIL", "PAT-002 PASS", "PAT-003 FAIL"};
inline const QByteArray kSixPointResultsCsv =
    "point,description,location,source,record,time,reading,unit,mode,amperes,limit_a,verdict,"
    "note\r\n"
    "DB1-C1,Sockets kitchen,Ground floor,record,1,,2.00,mA,AC,0.002,0.009,pass,\r\n"
    "DB1-C2,Sockets hall,Ground floor,record,2,,9.00,mA,AC,0.009,0.009,pass,\r\n"
    "DB1-C3,Lighting,First floor,record,3,,9.01,mA,AC,0.00901,0.009,fail,\r\n"
    "PAT-001,Kettle,Kitchen,record,4,,OL,mA,AC,,0.0035,fail,\r\n"
    "PAT-002,Toaster,Kitchen,record,5,,3.40,mA,AC,0.0034,0.0035,pass,\r\n"
    "PAT-003,Heater,Office,record,6,,3.60,mA,AC,0.0036,0.0035,fail,\r\n";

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

// An inspection of the six points by the six records, with every header field filled.
inline Inspection sixPointInspection(const QString& site = QStringLiteral("Plant North")) {
    Inspection inspection;
    inspection.site = {site, QStringLiteral("1 Mill Lane, Northtown"), QStringLiteral("North Ltd")};
    inspection.date = QDate(2026, 12, 13);
    inspection.inspector = QStringLiteral("J. Smith");
    inspection.instrument = QStringLiteral("GLV-0042");
    inspection.calibrationDue = QDate(2027, 6, 30);
    inspection.note = QStringLiteral("Annual round");
    inspection.defaultLimit = QStringLiteral("3.5mA");
    inspection.points = readPlan(kSixPointPlan).points;
    for (const TestPoint& point : inspection.points)
        inspection.plan.append(point.id);
    inspection.results =
        resultsFromRecords(sixRecordSlots(), inspection.points, inspection.defaultLimit);
    return inspection;
}
