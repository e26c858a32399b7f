// Memory that large arrays of notes and columns are written into once.

#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace tabkit {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// The bytes from data to the first 2 MiB page boundary at or after it.
std::size_t bytes_to_huge_page(const void* data);

// The elements of an array of T from p up to the next huge page boundary,
// and whether p starts a page, where the count is a whole page's: for a
// writer that takes its array a page at a time.
struct PageAhead {
    std::size_t elements;
    bool starts_page;
};
template <class T>
PageAhead page_ahead(const T* p) {
    const std::size_t ahead = bytes_to_huge_page(p) / sizeof(T);
    if (ahead == 0) return {kHugePage / sizeof(T), true};
    return {ahead, false};
}

// Asks for the 2 MiB pages wholly inside [data, data + bytes) to fault in as
// huge pages: a fault for 2 MiB instead of one for every 4 KiB. Only advice:
// where the kernel declines, the pages stay small.
void advise_huge_pages(void* data, std::size_t bytes);

// Blocks of kAlignedBytes or more mapped on their own at a huge page
// boundary (where the system maps memory for us); freed with their size.
// map_aligned throws std::bad_alloc when no block can be had.
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
inline constexpr bool kMapsAligned = true;
#else
inline constexpr bool kMapsAligned = false;
#endif
inline constexpr std::size_t kAlignedBytes = std::size_t(4) << 20;
void* map_aligned(std::size_t bytes);
void unmap_aligned(void* data, std::size_t bytes);

// The allocator of arrays that may grow large, such as a track's notes:
// malloc hands a large block out 16 bytes past a page, and the megabyte or
// so before the block's first huge page boundary can only fault in small
// pages, each a fault of its own. A block this allocator maps starts on the
// boundary, so advice can make every page of it huge. Smaller ones, and
// all where there is no mapping of our own, come from the heap.
template <class T>
struct AlignedAllocator {
    using value_type = T;
    AlignedAllocator() = default;
    template <class U>
    AlignedAllocator(const AlignedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (!mapped(n)) return std::allocator<T>().allocate(n);
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(map_aligned(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (mapped(n)) return unmap_aligned(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const AlignedAllocator<U>&) const noexcept {
        return true;
    }

  private:
    // By size alone, so a block goes back where it came from.
    static constexpr bool mapped(std::size_t n) {
        return kMapsAligned && n >= kAlignedBytes / sizeof(T);
    }
};

}  // namespace tabkit
