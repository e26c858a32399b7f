// What earlier runs into an output folder made, for --resume and to know
// which outputs are the batch's to remove, and the temporary files a killed
// run left behind.

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fd.h"
#include "outdir.h"
#include "walk.h"

namespace korvala {

// Each shard keeps its own journal (".korvala-batch", ".korvala-batch-2of8"),
// so shards sharing a folder never write the same file.
std::string journal_name(std::optional<std::pair<int, int>> shard);

// Append-only: one JSON line per output that reached its place. A line is one
// write(2), so a killed run leaves at most a torn last line, which load skips.
class Journal {
  public:
    // Puts a new journal in place of the shard's old one, renamed over it (so
    // a link planted at its name is replaced, never followed): empty, or with
    // the old one's whole lines when keep is set. Throws runtime_error.
    Journal(const OutputFolder& out, std::optional<std::pair<int, int>> shard, bool keep);
    // Empty when the line is written, else why not: the run goes on without it.
    std::string record(const InputFile& file, const std::string& fingerprint, const Stamp& input,
                       const Stamp& output);

  private:
    std::filesystem::path path_;
    Fd fd_;
};

class ResumeState {
  public:
    // Reads every journal in the folder; fingerprint tells which outputs
    // were made with this run's options.
    static ResumeState load(const OutputFolder& out, const std::string& fingerprint);
    // True when the output is the one a run with this fingerprint wrote (same
    // size and time), from an input of this size and time, and not older than it.
    bool done(const InputFile& file, const OutputFolder& out, const Stamp& input) const;
    // The output as the last journal line about it recorded it, whatever the options.
    std::optional<Stamp> made(const std::string& output) const;

    struct Made {
        Stamp input, output;
        bool same_options = false;
    };

  private:
    std::unordered_map<std::string, Made> made_;
};

// A temporary file a killed run left under the output folder: its folder
// and name there, and the relative path of the output it was for.
struct Leftover {
    std::string folder, name, output;
};
std::vector<Leftover> find_leftovers(const OutputFolder& out);
void remove_leftover(const OutputFolder& out, const Leftover& l);

// Holds the output folder against runs that would get in the way: a run
// without --shard has it alone, shards share it but each I/N runs once.
// Throws runtime_error naming the folder when another run holds it.
class FolderLock {
  public:
    FolderLock(const OutputFolder& out, std::optional<std::pair<int, int>> shard);

  private:
    Fd whole_, share_;
};

}  // namespace korvala
