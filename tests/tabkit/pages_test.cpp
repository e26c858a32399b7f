// Storage for large arrays: blocks mapped on their own must start on a huge
// page boundary, hold what they are given across growth, and go back to
// where they came from whatever their size.

#include "tabkit/model/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tabkit {
namespace {

TEST(AlignedAllocator, LargeBlocksStartOnAHugePageAndKeepTheirContents) {
    using Block = std::array<uint8_t, 16>;
    const std::size_t large = kAlignedBytes / sizeof(Block);
    for (std::size_t n :
         {std::size_t(0), std::size_t(1), large - 1, large, large + 1, 3 * large + 7}) {
        AlignedAllocator<Block> a;
        Block* p = a.allocate(std::max<std::size_t>(n, 1));
        if (kMapsAligned && n >= large) {
            EXPECT_EQ(bytes_to_huge_page(p), 0u) << n << " blocks";
        }
        for (std::size_t i = 0; i < n; ++i) p[i].fill(uint8_t(i));  // every byte is ours to write
        for (std::size_t i = 0; i < n; i += 4099) EXPECT_EQ(p[i][15], uint8_t(i)) << n << " blocks";
        a.deallocate(p, std::max<std::size_t>(n, 1));
    }
}

// A vector grows from the heap into mapped blocks and shrinks back.
TEST(AlignedAllocator, AVectorGrowsAcrossTheThreshold) {
    std::vector<uint32_t, AlignedAllocator<uint32_t>> v;
    const std::size_t n = 3 * kAlignedBytes / sizeof(uint32_t);
    for (std::size_t i = 0; i < n; ++i) v.push_back(uint32_t(i * 2654435761u));
    for (std::size_t i = 0; i < n; i += 1021) ASSERT_EQ(v[i], uint32_t(i * 2654435761u));
    v.resize(10);
    v.shrink_to_fit();
    EXPECT_EQ(v[9], uint32_t(9 * 2654435761u));
}

}  // namespace
}  // namespace tabkit
