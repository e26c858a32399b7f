// One korvala command line run in the calling process: what main does for
// a single file, so the web page runs the very same command.

#pragma once

#include <functional>

namespace korvala {

// Runs body and turns what it throws (UsageError, LoadError, ConversionError,
// out of memory, other runtime errors) into one line "korvala: ..." on
// standard error and the exit status (errors.h); else body's status.
int report_failures(const std::function<int()>& body);


// Parses argv and runs the conversion of one file, through report_failures.
int run_command(int argc, char** argv);

}  // namespace korvala
