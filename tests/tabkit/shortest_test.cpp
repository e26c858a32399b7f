// shortest_text stands in for std::to_chars where the library lacks it: it
// must give the same bytes wherever the JSON writer prints a double.

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <random>
#include <string>

#include "shortest.h"

namespace {

std::string reference(double value) {
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return std::string(buf.data(), end);
}

std::string ours(double value) {
    std::array<char, 32> buf{};
    return std::string(tabkit::shortest_text(value, buf));
}

TEST(ShortestText, MatchesToChars) {
    // Edges of the two layouts and of digit counts, then seconds as a tempo
    // map gives them: ticks over a division times microseconds a quarter.
    const double cases[] = {0.0, -0.0, 1.0, 0.5, 0.1, 0.001, 0.0001, 0.00001, 1e-7, 100.0,
                            1e15, 1e16, 1e21, 1e22, 123456.789, 0.3333333333333333, 2.0 / 3,
                            -1.25, 5e-324, 1.7976931348623157e308, 9.999999999999999e22};
    for (double v : cases) EXPECT_EQ(ours(v), reference(v)) << reference(v);
    std::mt19937_64 random(7);
    std::uniform_int_distribution<uint64_t> ticks(0, 1u << 28);
    std::uniform_int_distribution<int> division(1, 960), tempo(1, 0xFFFFFF);
    for (int i = 0; i < 20000; ++i) {
        double v = double(ticks(random)) / division(random) * tempo(random) / 1e6;
        ASSERT_EQ(ours(v), reference(v));
    }
}

}  // namespace
