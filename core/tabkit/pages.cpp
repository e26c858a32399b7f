// Huge-page advice for the song's large arrays.

#include "tabkit/pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tabkit {

void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    auto at = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t begin = (at + kHugePage - 1) & ~(kHugePage - 1);
    std::uintptr_t end = (at + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace tabkit
