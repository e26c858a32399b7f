// shortest_text stands in for std::to_chars where the library lacks it: it
// must give the same bytes wherever the JSON writer prints a double.

#include "tabkit/writers/shortest.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace {

// Checks the writer's two double printers, shortest_text and double_text, against std::to_chars,
// character for character. Three small wrappers turn each result into a string, and both tests run
// them over hand-picked edge values and then over random ones. The generators have fixed seeds, so
// a failing value comes up again on the next run with the same library.
std::string reference(double value) {
    // The shortest form of a double takes at most 24 characters, so the call cannot run out of
    // room and ec is left unread.
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return std::string(buf.data(), end);
}

std::string ours(double value) {
    std::array<char, 32> buf{};
    // Copied into a string so the result does not depend on buf, which ends with this call.
    return std::string(tabkit::shortest_text(value, buf));
}

std::string quick(double value) {
    std::array<char, 32> buf{};
    return std::string(tabkit::double_text(value, buf));
}

TEST(ShortestText, MatchesToChars) {
    // Edges of the two layouts and of digit counts, then seconds as a tempo
    // map gives them: ticks over a division times microseconds a quarter.
    const double cases[] = {0.0,
                            -0.0,
                            1.0,
                            0.5,
                            0.1,
                            0.001,
                            0.0001,
                            0.00001,
                            1e-7,
                            100.0,
                            1e15,
                            1e16,
                            1e21,
                            1e22,
                            123456.789,
                            0.3333333333333333,
                            2.0 / 3,
                            -1.25,
                            5e-324,
                            1.7976931348623157e308,
                            9.999999999999999e22};
    for (double v : cases) EXPECT_EQ(ours(v), reference(v)) << reference(v);
    std::mt19937_64 random(7);
    std::uniform_int_distribution<uint64_t> ticks(0, 1u << 28);
    std::uniform_int_distribution<int> division(1, 960), tempo(1, 0xFFFFFF);
    for (int i = 0; i < 20000; ++i) {
        // 96 ticks at division 96 and tempo 500000 give 0.5 seconds. Division starts at 1, so it
        // never divides by zero.
        double v = double(ticks(random)) / division(random) * tempo(random) / 1e6;
        ASSERT_EQ(ours(v), reference(v));
    }
}

// double_text's short way takes values of whole microseconds, where a slip
// in the range, the rounding or the trailing zeros shows at once.
TEST(DoubleText, MatchesToChars) {
    // Crowded around 0.001 and 100000, where the layout can change: 99999.999999 stays fixed and
    // 1e5 prints as 1e+05, yet 100000.5 is fixed again.
    const double cases[] = {0.0,
                            -0.0,
                            0.001,
                            0.000999999,
                            0.0009999999999999998,
                            0.0010000000000000002,
                            0.0002,
                            0.000125,
                            0.25,
                            0.1,
                            0.3,
                            0.7,
                            1.0,
                            2.5,
                            10.0,
                            0.000001,
                            0.0015,
                            0.012,
                            99999.999999,
                            99999.9999995,
                            1e5,
                            100000.5,
                            12345.678901,
                            1.0 / 3,
                            1e-7,
                            -0.25,
                            4503599627.370497,
                            1e21,
                            5e-324};
    for (double v : cases) EXPECT_EQ(quick(v), reference(v)) << reference(v);
    std::mt19937_64 random(11);
    // Up to 200000 seconds once divided by a million, so the draws fall on both sides of 100000.
    std::uniform_int_distribution<uint64_t> micros(0, 200000000000ull), ticks(0, 1u << 28);
    std::uniform_int_distribution<int> division(1, 960), tempo(1, 0xFFFFFF);
    for (int i = 0; i < 100000; ++i) {
        double whole = double(micros(random)) / 1e6;
        ASSERT_EQ(quick(whole), reference(whole));
        // The very next double below or above a whole microsecond. It needs its own digits, so
        // rounding it to the microsecond would print the wrong text.
        double near = std::nextafter(whole, i % 2 ? 0.0 : 1e9);
        ASSERT_EQ(quick(near), reference(near));
        // Multiplying first keeps the product below 2 to the 52nd and therefore exact, which
        // leaves the division as the only rounding.
        double v = double(ticks(random)) * tempo(random) / (double(division(random)) * 1e6);
        ASSERT_EQ(quick(v), reference(v));
    }
}

}  // namespace
