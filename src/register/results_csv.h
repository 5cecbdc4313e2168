#pragma once

#include "register/inspection.h"

#include <QByteArray>
#include <QStringView>

// The results of one inspection as CSV meant for a spreadsheet (io/csv.h): the header row,
// then one row per result in the order given.

inline constexpr QStringView kResultsCsvHeader =
    u"point,description,location,source,record,time,reading,unit,mode,amperes,limit_a,verdict,note";

// source is "record" or "capture"; record the record's number or empty; time a capture's
// time in ISO 8601 with its offset, or empty; reading, unit, mode and amperes as a live
// reading gives them; limit_a the limit in amperes and verdict pass, fail or empty.
QByteArray resultsCsv(const Inspection& inspection);
