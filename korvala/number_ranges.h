// A set of whole numbers held as ranges: "--tracks 1-65535" is one range,
// however large, and given again it is still one.

#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace korvala {

class NumberRanges {
  public:
    NumberRanges() = default;
    // Sorted and merged once: ranges that overlap or touch become one.
    explicit NumberRanges(std::vector<std::pair<int, int>> ranges);
    NumberRanges(std::initializer_list<int> numbers);

    bool empty() const { return ranges_.empty(); }
    bool contains(int n) const;
    // The smallest number held that is above n, or n itself when none is.
    int first_above(int n) const;
    // The numbers held, up to and including limit, in order.
    std::vector<int> numbers_up_to(int limit) const;
    // "2,4-5": the canonical text, the same for every way of writing the set.
    std::string text() const;

  private:
    std::vector<std::pair<int, int>> ranges_;  // disjoint, apart, in order
};

}  // namespace korvala
