#pragma once

#include <chrono>

// The link's pacing. Everything the link does falls on a slot, and slots are kSlot apart from
// the moment the link starts: a reply is acted on at the first slot after it arrives, a
// request may leave on every fourth slot, a port is probed every 20th slot while the meter
// is not found, and every 51st slot is the period, in which the periodic requests are raised
// and the lamp blinks. A reading thus comes every 0.51 s, and a probed port has 200 ms to
// answer, ample for USB adapters that hold received bytes for up to 16 ms.
inline constexpr std::chrono::milliseconds kSlot{10};
inline constexpr std::chrono::milliseconds kRequestSpacing = 4 * kSlot;
inline constexpr std::chrono::milliseconds kProbeSpacing = 20 * kSlot;
inline constexpr std::chrono::milliseconds kPeriod = 51 * kSlot;
