#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "command.h"

namespace {

// Left to korvala, a file gets a thread for every 256 KiB, at least one and
// at most one per core; a file of unknown size gets one per core.
TEST(ThreadsForFile, OnePerQuarterMebibyteUpToTheCores) {
    struct Case {
        std::optional<uint64_t> size;
        unsigned cores, threads;
    };
    const Case cases[] = {
        {0, 15, 1},           {200 * 1024, 15, 1},   {600 * 1024, 15, 2},
        {6764740, 15, 15},    {6764740, 4, 4},       {6764740, 1, 1},
        {uint64_t(1) << 40, 15, 15}, {std::nullopt, 15, 15}, {std::nullopt, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(korvala::threads_for_file(c.size, c.cores), c.threads)
            << (c.size ? std::to_string(*c.size) : "unknown") << " bytes, " << c.cores << " cores";
}

}  // namespace
