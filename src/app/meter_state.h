#pragma once

#include "app/program_error.h"

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <limits>
#include <optional>

// A fixed-size array indexed from 0 to Count - 1. An index outside the bounds throws
// ProgramError (subscript out of range) instead of reaching outside the storage, so a bad
// index ends the tick that used it and nothing else.
template <typename T, int Count> class BoundedArray {
public:
    static constexpr int kFirst = 0;
    static constexpr int kLast = Count - 1;

    T& operator[](int index) { return elements_[checked(index)]; }
    const T& operator[](int index) const { return elements_[checked(index)]; }

    static constexpr int size() { return Count; }
    void fill(const T& value) { elements_.fill(value); }
    const std::array<T, Count>& elements() const { return elements_; }

    auto begin() { return elements_.begin(); }
    auto end() { return elements_.end(); }
    auto begin() const { return elements_.begin(); }
    auto end() const { return elements_.end(); }

private:
    static std::size_t checked(int index) {
        if (index < kFirst || index > kLast)
            throw ProgramError(ProgramError::kSubscriptOutOfRange,
                               QStringLiteral("index %1 outside 0..%2").arg(index).arg(kLast));
        return static_cast<std::size_t>(index);
    }

    std::array<T, Count> elements_{};
};

// One sample of the trend curve: a number, or no value yet.
using ChartSample = std::optional<double>;

// All run-time state of the program. It is owned by the main window and lives as long as
// it; every procedure reads and writes the fields directly, on the user-interface thread.
// Integers are 16-bit signed; Booleans are plain bools. The record comes into being all
// zero, false or empty; the window's load sequence gives it its start values.
struct MeterState {
    // Tick dividers.
    qint16 protoTick = 0; // protocol service: a request slot opens when it reaches 4
    qint16 lampTick = 0;  // the 51-tick period: 0..50 between ticks
    qint16 probeTick = 0; // link supervisor: a probe is due at 20; wraps after 300

    // The link.
    bool linkUp = false;
    qint16 portCursor = 0; // index into portList of the next port to probe, 0..10
    qint16 deviceTag = 0;  // byte 3 of the meter's latest link answer, 0..255

    // The latest reply taken from the receiver, byte i in element i. Only elements 0..9
    // are ever written; elements past the latest frame's end keep older bytes.
    bool frameReady = false;
    BoundedArray<qint16, 401> rxFrame;

    qint16 requestIndex = 0; // sent in bytes 3..4 of reading and record requests; always 0
    bool wantLinkCheck = false;
    bool wantReading = false;

    // The live reading.
    qint16 startReading = 0; // shown at start-up and on the Current view; always 0
    qint16 readingFlags = 0; // flags byte of the latest live reading

    // The trend curve: newest sample in element 0.
    BoundedArray<ChartSample, 51> chartPoints;
    bool chartReady = false;

    // Hold on the periodic requests, counted in 51-tick periods.
    bool pollHold = false;
    qint16 pollHoldAge = 0;

    // Stored records, indexed by record number.
    BoundedArray<qint16, 201> recValue;
    BoundedArray<qint16, 201> recFlags;
    qint16 pageStart = 0;
    qint16 recordsRead = 0;
    // A record download was asked for and its end has not come yet.
    bool recordStreamOpen = false;

    // Port numbers (1..10) that opened in the last scan, from element 1 upward.
    BoundedArray<qint16, 51> portList;

    // Link checks sent since the last valid frame came in; the link is declared down
    // instead of sending a fourth one, so a meter that falls silent is noticed.
    qint16 unansweredLinkChecks = 0;
};

// Adds 1 to a 16-bit field, failing like any other overflow instead of wrapping.
inline void incrementChecked(qint16& field) {
    if (field == std::numeric_limits<qint16>::max())
        throw ProgramError(ProgramError::kOverflow, QStringLiteral("16-bit counter overflow"));
    ++field;
}
