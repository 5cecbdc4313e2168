#pragma once

#include <algorithm>
#include <vector>

// The median, the fastest and the slowest of a bench's runs, in milliseconds.
struct Figures {
    double median = 0;
    double min = 0;
    double max = 0;
};

inline Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}
