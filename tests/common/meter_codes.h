#pragma once

#include "meter/reading.h"

// The flags byte that a meter sends for a decoded reading, worked back from its fields, so
// that a test can name a reading as the frames it sent name it (bits the decoding does not
// read come back as 0).
inline int meterFlags(const Reading& reading) {
    int flags = reading.decimals();
    if (reading.isNegative())
        flags |= 0x08;
    if (reading.mode() == ReadingMode::DC)
        flags |= 0x40;
    switch (reading.unit()) {
    case ReadingUnit::Amperes:
        return flags | 0x10;
    case ReadingUnit::Milliamperes:
        return flags | 0x20;
    case ReadingUnit::Unnamed:
        return flags | 0x30;
    case ReadingUnit::None:
        break;
    }
    return flags;
}
