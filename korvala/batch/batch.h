// korvala batch: converts every MIDI file of a collection, each in a child of
// its own under a time and a memory limit, into a mirrored output tree.
// Generic over the single-file conversion, which the caller plugs in.

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"  // UsageError, korvala's own

namespace CLI {
class App;
}

namespace korvala {

// What happened to one input file.
struct FileResult {
    enum class Status { Ok, Error, Timeout, Crashed, Skipped } status = Status::Ok;
    std::string message;
    int tracks = 0;
    uint64_t notes_placed = 0;
    uint64_t notes_unplaced = 0;
};

// The single-file conversion the batch runs in each child.
struct Conversion {
    std::string extension;            // of the outputs, with its dot: ".txt", ".json"
    std::string options_fingerprint;  // canonical text of every option that changes the output
    // Writes the output of input to out. May throw; runs in a child, so it may also crash or hang.
    std::function<FileResult(const std::filesystem::path& input, std::ostream& out)> convert;
    // Optional: runs once in the batch process before any fork, for work every
    // child would otherwise repeat (tables, first calls into libraries).
    std::function<void()> prepare = {};
};

struct BatchOptions {
    std::vector<std::filesystem::path> inputs;  // folders and single files
    std::filesystem::path out_dir;
    int jobs = 0;                                     // 0: one per usable core
    double timeout_seconds = 10;                      // 0: no time limit
    uint64_t memory_limit_bytes = uint64_t(2) << 30;  // address space of a child; 0: none
    std::optional<std::filesystem::path> summary;
    bool resume = false;
    std::optional<std::pair<int, int>> shard;  // I/N, I from 1 to N
    bool progress = false;                     // parse_batch_options sets isatty(stderr)
};

// More conversions at once than this gain nothing on any machine and each
// holds descriptors and a process: -j above it is refused.
inline constexpr int kMaxJobs = 1024;

// Exit status of run_batch when SIGINT or SIGTERM stopped the run.
inline constexpr int kInterruptedStatus = 130;

// Converts every input; writes progress and a final line to err. Returns 0 when
// every file converted (or was skipped), 1 when some failed, a folder could
// not be read or a record could not be written, 130 when interrupted. Throws
// UsageError for bad options, a missing input or a summary that is an input,
// and std::runtime_error (naming the file) when the output folder, the
// summary or the journal cannot be set up, or another run holds the folder.
int run_batch(const BatchOptions& options, const Conversion& conversion, std::ostream& err);

// Registers -o, -j, --timeout, --memory-limit, --summary, --resume, --shard,
// --progress and --no-progress on app (inputs are left to the caller).
void add_batch_options(CLI::App& app, BatchOptions& options);

// Removes the batch's own options and their values from args, leaving the rest
// (inputs, format and conversion options, and everything after "--") in order.
// Throws UsageError naming the option on a bad or missing value or a missing -o.
BatchOptions take_batch_options(std::vector<std::string>& args);

}  // namespace korvala
