// Names under the output folder, opened relative to a descriptor of it.

#include "outdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace korvala {
namespace {

// Draws n bytes from the kernel and folds each one onto the 62 letters and digits by remainder:
// byte 70 gives 70 % 62 = 8, the letter I. getrandom may hand over fewer bytes than asked or be
// interrupted by a signal, so the loop goes on from what it already has.
std::string random_letters(size_t n) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string bytes(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(bytes.data() + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    for (char& c : bytes) c = alphabet[static_cast<unsigned char>(c) % alphabet.size()];
    return bytes;
}

struct CloseDir {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

Stamp stamp_from(const struct stat& st) {
    // Seconds and nanoseconds become one count, so stamps compare as plain integers: 2 s and 5 ns
    // give 2,000,000,005.
    return {uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::optional<Stamp> stamp_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return stamp_from(st);
}

const char* kind_of(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

Fd open_folder(int dir, std::string_view rel, bool make) {
    // Works on a duplicate, so the caller's dir stays open and the result is the caller's to own,
    // even for an empty rel.
    Fd at(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    while (at && !rel.empty()) {
        const size_t slash = rel.find('/');
        const std::string name(rel.substr(0, slash));
        rel = slash == std::string_view::npos ? std::string_view() : rel.substr(slash + 1);
        // Empty and "." parts are stepped over, so "a//b/./" opens a, then b within it. ".." is
        // refused below, as it could climb out of dir.
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            errno = EINVAL;
            return Fd();
        }
        // EEXIST is no failure here: the openat that follows decides whether what already lies
        // there is a real folder.
        if (make && ::mkdirat(at.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return Fd();
        at = Fd(::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return at;
}

std::pair<Fd, std::string> create_temp(int dir, const std::string& name) {
    // Another name is tried just when the drawn one is taken; another error, such as a full disk,
    // would come back with each name, so it ends the loop.
    for (int tries = 0; tries < 16; ++tries) {
        std::string temp = "." + name + std::string(kTempMark) + random_letters(12);
        Fd fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0644));
        if (fd) return {std::move(fd), std::move(temp)};
        if (errno != EEXIST) break;
    }
    return {Fd(), ""};
}

std::optional<struct stat> entry_at(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
}

// "a/b/c.txt" gives "a/b" and "c.txt"; "c.txt" gives "" and "c.txt", and open_folder takes that ""
// as the output folder itself.
std::pair<std::string, std::string> split_output(const std::string& output) {
    const size_t slash = output.rfind('/');
    if (slash == std::string::npos) return {"", output};
    return {output.substr(0, slash), output.substr(slash + 1)};
}

void remove_temps_of(int out_dir, const std::string& output) {
    const auto [folder, name] = split_output(output);
    Fd dir = open_folder(out_dir, folder, false);
    if (!dir) return;
    // A descriptor of its own: a duplicate would share the offset of the last listing.
    const int listed =
        ::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // the listing owns it
    // Once fdopendir succeeds, the stream owns the descriptor and closedir closes both; when it
    // fails, the descriptor is still ours to close.
    std::unique_ptr<DIR, CloseDir> d(listed >= 0 ? fdopendir(listed) : nullptr);
    if (!d) {
        if (listed >= 0) ::close(listed);
        return;
    }
    const std::string prefix = "." + name + std::string(kTempMark);
    // Names are gathered first and removed afterwards, so the folder does not change while readdir
    // walks it.
    std::vector<std::string> found;
    while (const dirent* e = readdir(d.get()))
        if (std::string_view(e->d_name).starts_with(prefix)) found.emplace_back(e->d_name);
    for (const std::string& temp : found)
        if (auto st = entry_at(dir.get(), temp); st && S_ISREG(st->st_mode))
            ::unlinkat(dir.get(), temp.c_str(), 0);
}

void remove_if_made(int out_dir, const std::string& output, const std::optional<Stamp>& made) {
    // Without a recorded stamp nothing shows that the batch made the file, so it stays. It also
    // stays when size or time differ: 120 bytes recorded and 130 found means someone wrote it
    // since.
    if (!made) return;
    const auto [folder, name] = split_output(output);
    Fd dir = open_folder(out_dir, folder, false);
    if (!dir) return;
    const std::optional<struct stat> st = entry_at(dir.get(), name);
    if (st && S_ISREG(st->st_mode) && stamp_from(*st) == *made)
        ::unlinkat(dir.get(), name.c_str(), 0);
}

}  // namespace korvala
