// The output folder, reached only through descriptors and never through a
// link inside it: anyone who can write into OUTDIR (a shared one, say) could
// plant a link at a name the batch is about to write, so every name under
// OUTDIR is opened with O_NOFOLLOW, and every file korvala creates there is
// created new (O_EXCL) under a name nobody can guess, then renamed into place.

#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fd.h"

namespace korvala {

// Size and modification time of a file, to tell whether it changed.
struct Stamp {
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
};
Stamp stamp_from(const struct stat& st);
// Of the file p names, links followed.
std::optional<Stamp> stamp_of(const std::filesystem::path& p);

// A file by device and inode: what the batch must never replace.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};
inline FileId id_from(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// "a FIFO", "a character device", ...: for messages about what is not a regular file.
const char* kind_of(mode_t mode);

// The mark of a temporary file: ".a.txt" + kTempMark + 12 random letters and digits.
inline constexpr std::string_view kTempMark = ".korvala-tmp-";

// Opens the folder rel ('/'-separated, "" for dir itself) under dir, one
// name at a time without following a link, making the missing ones when
// make is set. Empty Fd and errno set when one is a link or not a folder.
Fd open_folder(int dir, std::string_view rel, bool make);

// Creates a new file in dir named "." + name + kTempMark + random, mode 0644
// less the umask. Returns it and its name; an empty Fd and errno on failure.
std::pair<Fd, std::string> create_temp(int dir, const std::string& name);

// What lies at name in dir, a link itself rather than what it points to.
std::optional<struct stat> entry_at(int dir, const std::string& name);

// Removes every temporary file of output (a path under out_dir) that lies
// beside it: after a worker died, whoever wrote that output was it.
void remove_temps_of(int out_dir, const std::string& output);

// Removes output when it is still the regular file a batch wrote (stamp, as
// its journal recorded it); anything else there is not the batch's to remove.
void remove_if_made(int out_dir, const std::string& output, const std::optional<Stamp>& made);

// The output folder of a run, and the files in it the run must never replace:
// the inputs named directly and the summary, each with how to call it.
struct OutputFolder {
    std::filesystem::path path;
    Fd fd;
    std::vector<std::pair<FileId, std::string>> untouchable;
};

// The folder of output ("" at the top) and its name within it.
std::pair<std::string, std::string> split_output(const std::string& output);

}  // namespace korvala
