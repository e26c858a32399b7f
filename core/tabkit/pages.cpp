// Huge-page advice for the song's large arrays.

#include "tabkit/pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tabkit {

std::size_t bytes_to_huge_page(const void* data) {
    auto at = reinterpret_cast<std::uintptr_t>(data);
    // Unsigned negation wraps, so the mask leaves the distance up: 0x1000 for address 0x1FF000, 0
    // on a boundary.
    return std::size_t(-at & (kHugePage - 1));
}

void advise_huge_pages(void* data, std::size_t bytes) {
    auto at = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t begin = (at + kHugePage - 1) & ~(kHugePage - 1);
    std::uintptr_t end = (at + bytes) & ~(kHugePage - 1);
    // A range with no whole huge page rounds to end at or below begin.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace tabkit
