// --format classic: the report the core's driver writes, with tabcli's
// settings taken from korvala's long options.

#pragma once

#include <cstdio>
#include <ostream>

#include "options.h"

namespace korvala {

// Rejects (UsageError) the options the report cannot honour before anything
// is read.
void check_classic_options(const Options& options);

// Runs the driver into out (left open). Throws ConversionError naming the
// file when the core reported an error.
void write_classic(const Options& options, std::FILE* out);

// The same into a C++ stream.
void write_classic(const Options& options, std::ostream& out);

}  // namespace korvala
