#pragma once

#include "meter/reading_limit.h"
#include "records/record_text.h"

#include <QByteArray>
#include <QStringView>

// The records as CSV (io/csv.h): a header row, then one row per stored record.

inline constexpr QStringView kRecordsCsvHeader = u"record,reading,unit,mode,amperes";

// Every stored record, slot 0 included, in number order under the header row. With a limit
// every row ends in the limit in amperes and the record's verdict, under the header's
// limit_a,verdict.
QByteArray recordsCsv(const RecordSlots& slots,
                      const std::optional<ReadingLimit>& limit = std::nullopt);
