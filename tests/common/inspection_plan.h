#pragma once

#include "meter/reading.h"
#include "records/record_text.h"
#include "register/inspection.h"
#include "register/plan_csv.h"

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
