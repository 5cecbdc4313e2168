#pragma once

// The interval of the main timer. Every period of the program is counted in ticks of
// this timer: one request per 4 ticks, one probe per 20 ticks, one reading per 51 ticks.
inline constexpr int kTickMs = 10;
