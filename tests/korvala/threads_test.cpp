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
        {0, 15, 1},
        {200 * 1024, 15, 1},
        {600 * 1024, 15, 2},
        {6764740, 15, 15},
        {6764740, 4, 4},
        {6764740, 1, 1},
        {uint64_t(1) << 40, 15, 15},
        {std::nullopt, 15, 15},
        {std::nullopt, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(korvala::threads_for_file(c.size, c.cores), c.threads)
            << (c.size ? std::to_string(*c.size) : "unknown") << " bytes, " << c.cores << " cores";
}

// Asked for, the threads are what was asked up to the cores: more would run
// nothing sooner and each would hold its own pieces of output.
TEST(ThreadsForRun, AskedUpToTheCoresElseByTheFile) {
    struct Case {
        unsigned asked;
        std::optional<uint64_t> size;
        unsigned cores, threads;
    };
    const Case cases[] = {
        {1024, 6764740, 15, 15},
        {1024, std::nullopt, 2, 2},
        {6, 0, 15, 6},
        {6, 0, 4, 4},
        {1, uint64_t(1) << 40, 15, 1},
        {3, 0, 0, 1},
        {0, 600 * 1024, 15, 2},
        {0, std::nullopt, 15, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(korvala::threads_for_run(c.asked, c.size, c.cores), c.threads)
            << c.asked << " asked, " << (c.size ? std::to_string(*c.size) : "unknown") << " bytes, "
            << c.cores << " cores";
}

}  // namespace
