// What earlier runs into an output folder converted, for --resume, and the
// temporary files a killed run left behind.

#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fd.h"
#include "walk.h"

namespace korvala {

// Size and modification time of a file, to tell whether it changed.
struct Stamp {
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
};
std::optional<Stamp> stamp_of(const std::filesystem::path& p);

// Each shard keeps its own journal (".korvala-batch", ".korvala-batch-2of8"),
// so shards sharing a folder never write the same file.
std::string journal_name(std::optional<std::pair<int, int>> shard);

// Append-only: one JSON line per output that reached its place. A line is one
// write(2), so a killed run leaves at most a torn last line, which load skips.
class Journal {
  public:
    // Starts the journal afresh unless keep is set.
    Journal(const std::filesystem::path& out_dir, std::optional<std::pair<int, int>> shard,
            bool keep);
    void record(const InputFile& file, const std::string& fingerprint, const Stamp& input,
                const Stamp& output);

  private:
    std::filesystem::path path_;
    Fd fd_;
};

class ResumeState {
  public:
    // Reads every journal in out_dir and keeps the outputs made with fingerprint.
    static ResumeState load(const std::filesystem::path& out_dir, const std::string& fingerprint);
    // True when the output is the one a run with this fingerprint wrote (same
    // size and time), from an input of this size and time, and not older than it.
    bool done(const InputFile& file, const std::filesystem::path& out_dir, const Stamp& input) const;

    struct Made {
        Stamp input, output;
    };

  private:
    std::unordered_map<std::string, Made> made_;
};

// A temporary file a killed run left under out_dir, and its output's relative path.
struct Leftover {
    std::filesystem::path temp;
    std::string output;
};
std::vector<Leftover> find_leftovers(const std::filesystem::path& out_dir);

}  // namespace korvala
