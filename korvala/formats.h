// korvala's own formats: the song read, chosen, placed, then one writer.

#pragma once

#include <cstdint>
#include <ostream>

#include "options.h"

namespace korvala {

// Rejects (UsageError) the options these formats cannot honour.
void check_own_format_options(const Options& options);

struct Written {
    int tracks = 0;
    uint64_t placed = 0, unplaced = 0;
};

// What becomes of the song once it is written.
enum class SongMemory {
    Free,
    // Left to the end of the process, which follows at once: the kernel
    // takes it back whole, while freeing a large song here, a vector at a
    // time with the helper threads alive, costs milliseconds of unmapping.
    KeepUntilExit,
};

// Throws LoadError, UsageError or ConversionError.
Written write_own_format(const Options& options, std::ostream& out,
                         SongMemory memory = SongMemory::Free);

}  // namespace korvala
