// Memory that large arrays of notes and columns are written into once.

#pragma once

#include <cstddef>

namespace tabkit {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// The bytes from data to the first 2 MiB page boundary at or after it.
std::size_t bytes_to_huge_page(const void* data);

// Asks for the 2 MiB pages wholly inside [data, data + bytes) to fault in as
// huge pages: a fault for 2 MiB instead of one for every 4 KiB. Only advice:
// where the kernel declines, the pages stay small.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace tabkit
