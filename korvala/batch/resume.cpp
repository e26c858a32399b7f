// The resume journal and the sweep of leftover temporary files.

#include "resume.h"

#include <fcntl.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "worker.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace korvala {
namespace {

// load finds the journals of all shards by this prefix, so journal_name must go on starting with
// it.
constexpr std::string_view kJournalPrefix = ".korvala-batch";

// Adds one journal to made. Lines are read oldest first, so the latest line for an output decides.
void load_journal(const fs::path& p, const std::string& fingerprint,
                  std::unordered_map<std::string, ResumeState::Made>& made) {
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        // With exceptions off, a torn or broken line gives a discarded value, which isn't an
        // object and is skipped.
        const json m = json::parse(line, nullptr, false);
        if (!m.is_object() || !m.contains("output")) continue;
        const std::string output = m.value("output", "");
        if (m.value("fingerprint", "") != fingerprint) {
            made.erase(output);  // remade since with other options
            continue;
        }
        // A missing field reads as 0, which then has to equal the real stamp before the file
        // counts as done.
        made[output] = {{m.value("input_size", uint64_t(0)), m.value("input_mtime_ns", int64_t(0))},
                        {m.value("output_size", uint64_t(0)), m.value("output_mtime_ns", int64_t(0))}};
    }
}

}  // namespace

std::optional<Stamp> stamp_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    // Seconds and nanoseconds joined in one number: 5 s and 7 ns give 5000000007.
    return Stamp{uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::string journal_name(std::optional<std::pair<int, int>> shard) {
    std::string name(kJournalPrefix);
    if (shard) name += "-" + std::to_string(shard->first) + "of" + std::to_string(shard->second);
    return name;
}

Journal::Journal(const fs::path& out_dir, std::optional<std::pair<int, int>> shard, bool keep)
    : path_(out_dir / journal_name(shard)) {
    // Without keep, only this shard's own journal is emptied. O_APPEND puts each line at the
    // current end of the file.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (keep ? 0 : O_TRUNC);
    fd_.reset(::open(path_.c_str(), flags, 0644));
    if (!fd_) throw std::system_error(errno, std::generic_category(), "cannot write " + path_.string());
}

void Journal::record(const InputFile& file, const std::string& fingerprint, const Stamp& input,
                     const Stamp& output) {
    const std::string line = json{{"output", file.output},
                                  {"fingerprint", fingerprint},
                                  {"input_size", input.size},
                                  {"input_mtime_ns", input.mtime_ns},
                                  {"output_size", output.size},
                                  {"output_mtime_ns", output.mtime_ns}}
                                 .dump() +
                             "\n";
    // One call for the whole line; a short write counts as a failure, as it would leave half a
    // record.
    if (::write(fd_.get(), line.data(), line.size()) != ssize_t(line.size()))
        throw std::system_error(errno, std::generic_category(), "cannot write " + path_.string());
}

ResumeState ResumeState::load(const fs::path& out_dir, const std::string& fingerprint) {
    ResumeState state;
    std::error_code ec;
    // A folder that can't be opened yields no entries, so the state is empty and nothing is
    // skipped.
    for (const fs::directory_entry& e : fs::directory_iterator(out_dir, ec))
        if (e.path().filename().string().starts_with(kJournalPrefix))
            load_journal(e.path(), fingerprint, state.made_);
    return state;
}

// The input's stamp must be equal, not just no newer, so an input replaced by an older file is
// converted again. The output is checked on disk as well: if it was deleted or edited since, the
// file isn't done.
bool ResumeState::done(const InputFile& file, const fs::path& out_dir, const Stamp& input) const {
    auto it = made_.find(file.output);
    if (it == made_.end() || !(it->second.input == input)) return false;
    auto out = stamp_of(out_dir / file.output);
    return out && *out == it->second.output && out->mtime_ns >= input.mtime_ns;
}

std::vector<Leftover> find_leftovers(const fs::path& out_dir) {
    std::error_code ec;
    std::vector<Leftover> found;
    // An error ends the search, and what was found up to then is returned.
    for (fs::recursive_directory_iterator it(out_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const size_t mark = name.rfind(kTempMark);
        // A temporary name is a dot, the output's name, then kTempMark. In ".a.txt" followed by
        // the mark, mark is 6 and substr(1, 5) gives "a.txt". mark below 2 would leave no name.
        // rfind takes the last mark, in case the output's own name contains one.
        if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2) continue;
        const fs::path output = it->path().parent_path() / name.substr(1, mark - 1);
        // Relative, with forward slashes, because count_and_sweep compares it with the output of
        // the files in the walk.
        found.push_back({it->path(), output.lexically_relative(out_dir).generic_string()});
    }
    return found;
}

}  // namespace korvala
