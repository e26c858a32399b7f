// Huge-page advice for the song's large arrays.

#include "tabkit/model/pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace tabkit {

std::size_t bytes_to_huge_page(const void* data) {
    auto at = reinterpret_cast<std::uintptr_t>(data);
    // Negating the unsigned address wraps, so the masked low bits are the distance up to the
    // boundary: 16 bytes past one gives 2097136, and on one gives 0.
    return std::size_t(-at & (kHugePage - 1));
}

void advise_huge_pages(void* data, std::size_t bytes) {
    auto at = reinterpret_cast<std::uintptr_t>(data);
    // The start rounds up and the end down, so memory outside the range is not advised; a range
    // holding no whole huge page leaves end at or below begin.
    std::uintptr_t begin = (at + kHugePage - 1) & ~(kHugePage - 1);
    std::uintptr_t end = (at + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* map_aligned(std::size_t bytes) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    const std::size_t length = (bytes + 4095) & ~std::size_t(4095);
    // The first test catches the rounding up wrapping past zero, the second the extra huge page
    // added below.
    if (length < bytes || length > std::size_t(-1) - kHugePage) throw std::bad_alloc();
    // The spare huge page leaves room for an aligned block of length bytes wherever the mapping
    // lands.
    void* base = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(base);
    std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    // Only [aligned, aligned + length) stays mapped.
    if (aligned > start) munmap(base, aligned - start);
    std::uintptr_t end = start + length + kHugePage;
    if (end > aligned + length)
        munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    return reinterpret_cast<void*>(aligned);
#else
    (void)bytes;
    throw std::bad_alloc();
#endif
}

void unmap_aligned(void* data, std::size_t bytes) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    // The size must round as in map_aligned, so that exactly the pages kept there are released.
    munmap(data, (bytes + 4095) & ~std::size_t(4095));
#else
    (void)data, (void)bytes;
#endif
}

}  // namespace tabkit
