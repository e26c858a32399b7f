// The kinds of failure korvala reports, each with its exit status; main
// turns them into one line on standard error.

#pragma once

#include <stdexcept>
#include <string>

namespace korvala {

enum ExitStatus : int {
    EXIT_OK = 0,
    EXIT_BAD_FILE = 1,  // not a Standard MIDI File, damaged, or the output could not be written
    EXIT_USAGE = 2,     // an option, a value, a missing file, a track or channel the file lacks
};

// Bad options or inputs, of one file or of a batch: main prints what() and
// exits with EXIT_USAGE.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A conversion that could not be done: what() names the file.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace korvala
