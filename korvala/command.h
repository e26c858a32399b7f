// One korvala command line run in the calling process: what main does for
// a single file, so the web page runs the very same command.

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "formats.h"

namespace korvala {

// Runs body and turns what it throws (UsageError, LoadError, ConversionError,
// out of memory, other runtime errors) into one line "korvala: ..." on
// standard error and the exit status (errors.h); else body's status.
int report_failures(const std::function<int()>& body);

// The threads a file is worth when --threads leaves it to korvala: one for
// every 256 KiB of the file, up to the cores. A smaller share gains no time,
// and every thread holds about a MiB of pieces of output. One per core when
// the size is not known (a pipe).
unsigned threads_for_file(std::optional<uint64_t> file_size, unsigned cores);

// Puts the help or version text on standard output: EXIT_OK, or throws
// ConversionError when it did not arrive whole (a full disk, a closed pipe).
int print_text(const std::string& text);

// The threads of one run: what --threads asks (0 leaves it to
// threads_for_file), never more than the cores, where threads beyond them
// would only hold more output in pieces at once.
unsigned threads_for_run(unsigned asked, std::optional<uint64_t> file_size, unsigned cores);

// Parses argv and runs the conversion of one file, through report_failures.
// A process that runs it more than once (the web page) must free each song;
// only a main that exits right after may leave it to the kernel.
int run_command(int argc, char** argv, SongMemory memory = SongMemory::Free);

}  // namespace korvala
