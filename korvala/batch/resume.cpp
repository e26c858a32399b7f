// The resume journal, the lock on the output folder and the sweep of
// leftover temporary files.

#include "resume.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "summary.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace korvala {
namespace {

// Shared by journal_name, which builds names, and is_journal_name, which recognises them; the two
// have to agree or load would miss a journal.
constexpr std::string_view kJournalPrefix = ".korvala-batch";

// Returns the exception for the caller to throw. The error number is passed in, as errno may have
// changed by the time the text is built.
std::runtime_error failure(const std::string& what, const fs::path& p, int error) {
    return std::runtime_error("cannot " + what + " " + p.string() + ": " + std::strerror(error));
}

// ".korvala-batch" or ".korvala-batch-IofN", nothing else of that prefix.
bool is_journal_name(std::string_view name) {
    if (!name.starts_with(kJournalPrefix)) return false;
    name.remove_prefix(kJournalPrefix.size());
    if (name.empty()) return true;
    if (name[0] != '-') return false;
    // For "-2of8", of is 2, so the digits tested are "2" and "8". The lock files beside the
    // journals fail here: in "-2of8.lock" the second part is "8.lock", and ".lock" alone has no
    // leading dash.
    const size_t of = name.find("of");
    auto digits = [](std::string_view d) {
        return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return of != std::string_view::npos && digits(name.substr(1, of - 1)) &&
           digits(name.substr(of + 2));
}

// A journal to read: a regular file at the name itself, not through a link
// (whose far end might be a FIFO or /dev/zero) and not blocking on one.
Fd open_journal(int dir, const std::string& name) {
    Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // The type is asked of the opened descriptor, not of the name, so the answer holds for the
    // very file that will be read.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
    return fd;
}

// Calls on_line with each line that ends in a newline, without that newline. Text after the last
// newline is never passed on, which is how a torn last line gets skipped. The view points into a
// buffer that changes after the call, so on_line must copy what it keeps. A read error ends the
// loop like the end of the file.
template <class Line>
void for_each_line(int fd, Line on_line) {
    std::string data, chunk(1 << 16, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(chunk.data(), size_t(n));
        size_t start = 0;
        for (size_t end; (end = data.find('\n', start)) != std::string::npos; start = end + 1)
            on_line(std::string_view(data).substr(start, end - start));
        // What remains is the start of a line whose end comes with a later read, so a line longer
        // than one 64 KiB chunk is still put together whole.
        data.erase(0, start);
    }
}

// A missing key, a negative number or another type reads as 0 instead of throwing, so an odd
// journal line cannot stop the run.
uint64_t unsigned_at(const json& m, const char* key) {
    const auto it = m.find(key);
    return it != m.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

int64_t signed_at(const json& m, const char* key) {
    const auto it = m.find(key);
    // is_number_integer is also true for the unsigned numbers the parser makes of non-negative
    // values, so times on both sides of 1970 are read.
    return it != m.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// Fills made by output name, a later line replacing an earlier one about the same output. Lines
// with another fingerprint are kept too, marked as such: done turns them down, while made still
// needs their stamps to tell which files the batch wrote.
void load_journal(int fd, const std::string& fingerprint,
                  std::unordered_map<std::string, ResumeState::Made>& made) {
    for_each_line(fd, [&](std::string_view line) {
        // With exceptions turned off, broken JSON yields a discarded value, which is not an object
        // and so falls out at the next test.
        const json m = json::parse(line, nullptr, false);
        if (!m.is_object()) return;
        const std::optional<std::string> output = name_at(m, "output");
        if (!output) return;
        const auto f = m.find("fingerprint");
        made[*output] = {{unsigned_at(m, "input_size"), signed_at(m, "input_mtime_ns")},
                         {unsigned_at(m, "output_size"), signed_at(m, "output_mtime_ns")},
                         f != m.end() && f->is_string() && f->get<std::string>() == fingerprint};
    });
}

// Copies the whole lines of from into to: a torn last line would join the next one written.
bool copy_lines(int from, int to) {
    std::string chunk(1 << 16, '\0');
    // copied counts the bytes written so far, kept those up to and including the last newline. For
    // "ab\ncd", the newline is at 2, so kept is 3 and copied 5, and the final ftruncate cuts off
    // "cd". A file without a newline ends up empty.
    off_t kept = 0, copied = 0;
    for (;;) {
        const ssize_t n = ::read(from, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (::write(to, chunk.data(), size_t(n)) != n) return false;
        // The search starts at the last byte just read, since the rest of the chunk may hold bytes
        // of an earlier, longer read.
        const size_t newline = chunk.rfind('\n', size_t(n - 1));
        if (newline != std::string::npos) kept = copied + off_t(newline) + 1;
        copied += n;
    }
    return ::ftruncate(to, kept) == 0;
}

// Opens or creates the lock file and takes the lock without waiting: F_WRLCK for sole use, F_RDLCK
// to share. The lock lasts as long as the descriptor returned, so the caller has to hold on to it.
// Such locks are also dropped when the process closes any other descriptor of the same file, so it
// must not be opened and closed elsewhere during the run.
Fd lock_file(const OutputFolder& out, const std::string& name, int operation) {
    const fs::path p = out.path / name;
    Fd fd(::openat(out.fd.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    struct stat st {};
    if (!fd) throw failure("open the lock", p, errno);
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error("cannot lock " + p.string() + ": not a regular file");
    // A record lock, not flock: it stays with this process, while the workers
    // and children, which share the descriptor, may outlive it by a moment.
    struct flock lock {};
    lock.l_type = short(operation);
    // With start and length left at zero, the lock covers the whole file, however long it is.
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd.get(), F_SETLK, &lock) != 0) {
        if (errno == EINTR) continue;
        // Both values mean that another process holds a conflicting lock; which one comes back
        // depends on the system.
        if (errno == EACCES || errno == EAGAIN)
            throw std::runtime_error(out.path.string() + " is in use by another korvala batch" +
                                     (name == ".korvala-batch.lock" ? "" : " of the same share") +
                                     " (" + p.string() + " is locked)");
        // A file system that keeps no locks (some FUSE ones) keeps no run out.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) break;
        throw failure("lock", p, errno);
    }
    return fd;
}

}  // namespace

std::string journal_name(std::optional<std::pair<int, int>> shard) {
    std::string name(kJournalPrefix);
    if (shard) name += "-" + std::to_string(shard->first) + "of" + std::to_string(shard->second);
    return name;
}

// Builds the journal under a temporary name and renames it when its content is complete, so a
// failure before that leaves the old journal as it was. After the copy the file offset can lie
// past the point where copy_lines cut the file; O_APPEND makes each record start at the real end
// instead.
Journal::Journal(const OutputFolder& out, std::optional<std::pair<int, int>> shard, bool keep)
    : path_(out.path / journal_name(shard)) {
    const std::string name = journal_name(shard);
    auto [fd, temp] = create_temp(out.fd.get(), name);
    if (!fd) throw failure("write a journal beside", path_, errno);
    int error = 0;
    // An old journal that is missing or not a regular file is no error: the new one then starts
    // empty.
    if (keep)
        if (const Fd old = open_journal(out.fd.get(), name);
            old && !copy_lines(old.get(), fd.get()))
            error = errno ? errno : EIO;
    if (!error && ::renameat(out.fd.get(), temp.c_str(), out.fd.get(), name.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlinkat(out.fd.get(), temp.c_str(), 0);
        throw failure("write", path_, error);
    }
    ::fcntl(fd.get(), F_SETFL, O_APPEND);
    // The descriptor follows the file through the rename, so records go to the journal now at
    // path_.
    fd_ = std::move(fd);
}

// Appends what load_journal reads back. A failure comes back as text instead of an exception,
// since the output itself is already in place and merely loses its entry for --resume.
std::string Journal::record(const InputFile& file, const std::string& fingerprint,
                            const Stamp& input, const Stamp& output) {
    json line{{"fingerprint", fingerprint},
              {"input_size", input.size},
              {"input_mtime_ns", input.mtime_ns},
              {"output_size", output.size},
              {"output_mtime_ns", output.mtime_ns}};
    put_name(line, "output", file.output);
    // dump escapes newlines inside strings, so the one added here is the sole newline in the
    // record, as for_each_line needs.
    const std::string text = line.dump() + "\n";
    // One write, so a killed run tears at most the last line; written on
    // after a short write only to learn why it was short.
    size_t written = 0;
    int error = 0;
    while (written < text.size() && !error) {
        const ssize_t n = ::write(fd_.get(), text.data() + written, text.size() - written);
        if (n > 0)
            written += size_t(n);
        else if (n == 0)
            error = ENOSPC;
        else if (errno != EINTR)
            error = errno;
    }
    if (!error) return "";
    // A torn line is skipped when read; cut it off so the next one starts clean.
    struct stat st {};
    // Takes back just the bytes of this record: a file of 1060 bytes, 60 of them from this call,
    // is cut to 1000. This counts on nobody else appending to the same journal, which FolderLock
    // sees to.
    if (written > 0 && ::fstat(fd_.get(), &st) == 0 &&
        ::ftruncate(fd_.get(), st.st_size - off_t(written)) != 0) {
        // Left torn: load skips it, and the line after it with it.
    }
    return "not in the resume journal, so --resume converts it again: cannot write " +
           path_.string() + ": " + std::strerror(error);
}

// Has to run before the Journal is made: without keep, that replaces the shard's old journal with
// an empty one. A folder that cannot be listed gives an empty state, so done is false for each
// file and made finds nothing.
ResumeState ResumeState::load(const OutputFolder& out, const std::string& fingerprint) {
    ResumeState state;
    const int listed = ::openat(out.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!d) {
        if (listed >= 0) ::close(listed);
        return state;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (is_journal_name(e->d_name)) names.emplace_back(e->d_name);
    closedir(d);
    // readdir gives names in no set order; sorting makes it repeatable which journal has the last
    // word on an output that several mention.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (const Fd fd = open_journal(out.fd.get(), name))
            load_journal(fd.get(), fingerprint, state.made_);
    return state;
}

// Goes from the cheap tests in memory to the look at the disk. An output edited, replaced or
// deleted since its journal line no longer matches the recorded stamp, so its input is converted
// again, as is one whose own size or time changed.
bool ResumeState::done(const InputFile& file, const OutputFolder& out, const Stamp& input) const {
    auto it = made_.find(file.output);
    if (it == made_.end() || !it->second.same_options || !(it->second.input == input)) return false;
    const auto [folder, name] = split_output(file.output);
    const Fd dir = open_folder(out.fd.get(), folder, false);
    const std::optional<struct stat> st = dir ? entry_at(dir.get(), name) : std::nullopt;
    if (!st || !S_ISREG(st->st_mode)) return false;
    const Stamp now = stamp_from(*st);
    return now == it->second.output && now.mtime_ns >= input.mtime_ns;
}

// No value means no journal line names the output, and remove_if_made then leaves the file alone.
std::optional<Stamp> ResumeState::made(const std::string& output) const {
    auto it = made_.find(output);
    if (it == made_.end()) return std::nullopt;
    return it->second.output;
}

std::vector<Leftover> find_leftovers(const OutputFolder& out) {
    std::error_code ec;
    std::vector<Leftover> found;
    // The iterator does not descend into linked folders. An error while moving on ends the walk,
    // and what was found until then is returned.
    for (fs::recursive_directory_iterator it(out.path, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The last mark counts, as the output's own name may contain one. In ".a.txt.korvala-tmp-"
        // plus its random part the mark is at 6, so substr(1, 5) gives "a.txt"; a mark before 2
        // would leave no name at all.
        const size_t mark = name.rfind(kTempMark);
        if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2) continue;
        // is_regular_file follows links, so the second test is what keeps out a link to a regular
        // file.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        const std::string folder =
            it->path().parent_path().lexically_relative(out.path).generic_string();
        // The top folder comes out as "." and is dropped, so an output there is "a.txt" and one in
        // sub is "sub/a.txt", the form that split_output takes apart.
        const std::string prefix = folder == "." ? "" : folder + "/";
        found.push_back({folder == "." ? "" : folder, name, prefix + name.substr(1, mark - 1)});
    }
    return found;
}

void remove_leftover(const OutputFolder& out, const Leftover& l) {
    const Fd dir = open_folder(out.fd.get(), l.folder, false);
    if (!dir) return;
    // Checked anew, as something else may lie at the name since find_leftovers saw it.
    if (auto st = entry_at(dir.get(), l.name); st && S_ISREG(st->st_mode))
        ::unlinkat(dir.get(), l.name.c_str(), 0);
}

// A run without a shard takes the common lock for writing, which conflicts with any other holder.
// Shards take it for reading, so they get along with each other but not with a whole run; the
// second lock, named after the shard, then keeps out another run of the same share. If that one
// fails, the exception releases the first.
FolderLock::FolderLock(const OutputFolder& out, std::optional<std::pair<int, int>> shard)
    : whole_(lock_file(out, ".korvala-batch.lock", shard ? F_RDLCK : F_WRLCK)) {
    if (shard) share_ = lock_file(out, journal_name(shard) + ".lock", F_WRLCK);
}

}  // namespace korvala
