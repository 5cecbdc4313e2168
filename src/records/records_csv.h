#pragma once

#include "records/record_text.h"

#include <QByteArray>
#include <QStringView>

// The records as CSV (io/csv.h): a header row, then one row per stored record.

inline constexpr QStringView kRecordsCsvHeader = u"record,reading,unit,mode,amperes";

// Every stored record, slot 0 included, in number order under the header row.
QByteArray recordsCsv(const RecordSlots& slots);
