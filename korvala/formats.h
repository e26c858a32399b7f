// korvala's own formats: the song read, chosen, placed, then one writer.

#pragma once

#include "options.h"
#include "output.h"

namespace korvala {

// Rejects (UsageError) the options these formats cannot honour.
void check_own_format_options(const Options& options);

// Throws LoadError, UsageError or ConversionError.
void write_own_format(const Options& options, Output& out);

}  // namespace korvala
