#pragma once

// How the benches sum up the figures of their alternating rounds.

#include <algorithm>
#include <utility>
#include <vector>

namespace rounds {

// The median of some figures, and their lowest and highest; all 0 for none.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Spread spreadOf(std::vector<double> figures) {
    if (figures.empty())
        return {};
    std::sort(figures.begin(), figures.end());
    return {figures[figures.size() / 2], figures.front(), figures.back()};
}

inline double median(std::vector<double> figures) {
    return spreadOf(std::move(figures)).median;
}

} // namespace rounds
