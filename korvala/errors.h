// The kinds of failure korvala reports, each with its exit status; main
// turns them into one line on standard error.

#pragma once

#include <stdexcept>
#include <string>

#include "batch.h"  // UsageError: one type for korvala and its batch

namespace korvala {

enum ExitStatus : int {
    EXIT_OK = 0,
    EXIT_BAD_FILE = 1,  // not a Standard MIDI File, damaged, or the output could not be written
    EXIT_USAGE = 2,     // an option, a value, a missing file, a track or channel the file lacks
};

// A conversion that could not be done: what() names the file.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace korvala
