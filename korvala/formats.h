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

// Throws LoadError, UsageError or ConversionError.
Written write_own_format(const Options& options, std::ostream& out);

}  // namespace korvala
