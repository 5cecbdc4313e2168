#pragma once

#include <algorithm>

// How long to wait before the next attempt to reach the broker, when `waits` waits have
// already passed since it was last reached (or since the start): 1 s, then doubling, at most
// 30 s. The first wait is never skipped, so a broker that drops every connection at once is
// not hammered.
inline constexpr int kFirstReconnectDelayMs = 1000;
inline constexpr int kLongestReconnectDelayMs = 30'000;

constexpr int reconnectDelayMs(int waits) {
    int delay = kFirstReconnectDelayMs;
    for (int i = 0; i < waits && delay < kLongestReconnectDelayMs; ++i)
        delay *= 2;
    return std::min(delay, kLongestReconnectDelayMs);
}
