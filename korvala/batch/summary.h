// The record of a run: JSON Lines for --summary, the progress line, the final line.

#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "batch.h"
#include "fd.h"
#include "walk.h"

namespace korvala {

const char* status_name(FileResult::Status s);

// File names are bytes, JSON strings are UTF-8: a name that is UTF-8 goes to
// j[key] as it is; any other gets each byte that is not part of a UTF-8
// character replaced by U+FFFD there, and its exact bytes in lowercase hex
// in j[key + "_hex"].
void put_name(nlohmann::json& j, const std::string& key, std::string_view name);
// The name put_name wrote, from key + "_hex" when there; empty when neither is a string.
std::optional<std::string> name_at(const nlohmann::json& j, const std::string& key);

struct Totals {
    uint64_t files = 0;  // of this run (after --shard)
    uint64_t ok = 0, error = 0, timeout = 0, crashed = 0, skipped = 0;
    uint64_t notes_placed = 0, notes_unplaced = 0;
    uint64_t unread_folders = 0;
    uint64_t unjournaled = 0;  // outputs made whose journal line could not be written
    uint64_t done() const { return ok + error + timeout + crashed + skipped; }
    uint64_t failed() const { return error + timeout + crashed; }
};

struct FileRecord {
    const InputFile& file;
    uint64_t size = 0;
    std::string sha256;  // empty when not read
    FileResult result;
    double milliseconds = 0;
};

class Summary {
  public:
    // Throws runtime_error naming the file when it cannot be written.
    explicit Summary(const std::optional<std::filesystem::path>& path);
    // Kept until flush_now_and_then, so a fast run writes in large pieces.
    void add(const FileRecord& r);
    // A folder under an input that could not be read, and why.
    void add_folder(const InputFile& folder);
    bool pending() const { return !pending_.empty(); }
    // Writes what is kept when a fifth of a second has passed or much is kept.
    void flush_now_and_then(double seconds);
    // The closing line; interrupted when SIGINT or SIGTERM ended the run.
    // Empty when every line was written, else the error: a write that failed
    // earlier does not stop the run, the record goes on after it.
    std::string close(const Totals& t, double seconds, bool interrupted);
    // The summary file itself, as open: no output may replace it.
    std::optional<struct stat> file() const;

  private:
    std::optional<std::filesystem::path> path_;
    Fd out_;
    std::string pending_;
    double flushed_at_ = 0;
    int error_ = 0;  // errno of the first write that failed
    void flush();
};

// The failed files named after the final line: the first ten by path, so the
// same run names the same ones whatever order its jobs finished in.
class Failures {
  public:
    static constexpr std::size_t kNamed = 10;
    void add(const InputFile& f, const FileResult& r);  // only the failed are kept
    // "  PATH: STATUS: MESSAGE" each, then "  and N more".
    void write(std::ostream& err) const;

  private:
    struct Failure {
        std::string path, line;
    };
    std::vector<Failure> first_;  // sorted by path
    uint64_t count_ = 0;
};

// The line on a terminal: "[1200/5000] 310 files/s, 3 failed, 0:12 left".
class Progress {
  public:
    Progress(std::ostream& err, bool on) : err_(err), on_(on) {}
    void show(const Totals& t, double seconds);  // at most a few times a second
    void finish(const Totals& t, double seconds, bool interrupted, bool have_summary);

  private:
    std::ostream& err_;
    bool on_;
    double shown_at_ = -1;
};

}  // namespace korvala
