/*
 * Turns whatever ranges it is given into sorted runs with a gap between neighbours, which the
 * queries rely on: contains searches by halves, the others walk upwards. Single numbers enter as
 * ranges of one and take the same path.
 */
#include "number_ranges.h"

#include <algorithm>
#include <cstdint>

namespace korvala {

NumberRanges::NumberRanges(std::vector<std::pair<int, int>> ranges) {
    std::sort(ranges.begin(), ranges.end());
    for (const auto& [first, last] : ranges) {
        // 64 bits wide because adding 1 to INT_MAX would overflow an int. The 1 joins ranges that
        // only touch: 1-3 and 4-6 become 1-6.
        if (!ranges_.empty() && int64_t(first) <= int64_t(ranges_.back().second) + 1)
            ranges_.back().second = std::max(ranges_.back().second, last);
        else
            ranges_.push_back({first, last});
    }
}

NumberRanges::NumberRanges(std::initializer_list<int> numbers) {
    std::vector<std::pair<int, int>> ranges;
    for (int n : numbers) ranges.push_back({n, n});
    *this = NumberRanges(std::move(ranges));
}

bool NumberRanges::contains(int n) const {
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), std::pair<int, int>{n, n},
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
    // The last range starting at or below n is the only one that can hold it.
    return after != ranges_.begin() && std::prev(after)->second >= n;
}

int NumberRanges::first_above(int n) const {
    for (const auto& [first, last] : ranges_)
        if (last > n) return std::max(first, n + 1);
    return n;
}

std::vector<int> NumberRanges::numbers_up_to(int limit) const {
    std::vector<int> out;
    for (const auto& [first, last] : ranges_)
        for (int n = first; n <= std::min(last, limit); ++n) out.push_back(n);
    return out;
}

std::string NumberRanges::text() const {
    std::string out;
    for (const auto& [first, last] : ranges_) {
        if (!out.empty()) out += ',';
        out += std::to_string(first);
        if (last != first) out += '-' + std::to_string(last);
    }
    return out;
}

}  // namespace korvala
