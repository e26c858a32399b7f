/*
 * Checks that a parsed number list comes out sorted and merged, and that membership, the next
 * number above and the numbers up to a limit all agree with the merged ranges.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"
#include "options.h"

namespace {

// Each item brings its own trailing comma, so callers append a last number to avoid ending the
// list with an empty item.
std::string repeated(const std::string& item, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += item;
    return out;
}

// However a set is written, it is kept as its few ranges: the canonical
// text shows them, and membership follows them.
TEST(NumberList, KeepsRangesAsRanges) {
    // Ranges that only touch are joined like overlapping ones: 5, 1-3 and 4 become 1-5, while 2
    // and 4-5 stay apart because 3 is missing.
    const struct {
        std::string text;
        std::string ranges;
        std::vector<int> in, out;
    } cases[] = {
        {"2,4-5", "2,4-5", {2, 4, 5}, {1, 3, 6}},
        {"5,1-3,4", "1-5", {1, 3, 5}, {6}},
        {"7,7,7", "7", {7}, {6, 8}},
        {"10-20,1-12", "1-20", {1, 12, 20}, {21}},
        {repeated("1-65535,", 16000) + "1", "1-65535", {1, 40000, 65535}, {0}},
        {repeated("3-4,9,", 5000) + "9", "3-4,9", {3, 4, 9}, {5, 8, 10}},
    };
    for (const auto& c : cases) {
        // The longest text has 128001 characters, so the trace shows only its start.
        SCOPED_TRACE(c.text.substr(0, 40));
        const korvala::NumberRanges set = korvala::parse_number_list("--tracks", c.text, 1, 65535);
        EXPECT_EQ(set.text(), c.ranges);
        for (int n : c.in) EXPECT_TRUE(set.contains(n)) << n;
        for (int n : c.out) EXPECT_FALSE(set.contains(n)) << n;
    }
}

TEST(NumberList, TheFirstNumberAboveAndTheNumbersUpToALimit) {
    const korvala::NumberRanges set =
        korvala::parse_number_list("--tracks", "3-4,9-65535", 1, 65535);
    EXPECT_EQ(set.first_above(2), 3);
    EXPECT_EQ(set.first_above(4), 9);
    // 10 lies inside 9-65535, so the answer is its neighbour, not the start of a range.
    EXPECT_EQ(set.first_above(10), 11);
    EXPECT_EQ(set.first_above(65535), 65535);  // none above: the number itself
    // The limit is inclusive and cuts 9-65535 down to 9 and 10.
    EXPECT_EQ(set.numbers_up_to(10), (std::vector<int>{3, 4, 9, 10}));
    EXPECT_EQ(set.numbers_up_to(2), std::vector<int>{});
}

}  // namespace
