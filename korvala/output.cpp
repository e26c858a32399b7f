// The output file: made with mkstemp in the target's folder, so the final
// rename stays within one file system and is atomic. Only a regular file
// (or a missing one) is replaced that way: a FIFO or a device is the
// reader's, and replacing it with a file would take it from them.

#include "output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "errors.h"

namespace korvala {

namespace {

// Compares device and inode, so a link to the input or another spelling of its path is caught too.
// A path that stat cannot reach, such as an output not made yet, counts as different.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Permissions a new file would get from the umask; mkstemp makes 0600.
mode_t default_mode() {
    // The umask can only be read by setting another, so 0 goes in for a moment and the old one
    // comes back. A umask of 022 gives 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The temporary file a signal handler removes: set while one exists. The
// handler may only unlink and leave, so the path is made before it is set.
std::atomic<const char*> pending_temp{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void remove_temp_and_exit(int signal) {
    if (const char* temp = pending_temp.load()) ::unlink(temp);
    ::_exit(128 + signal);
}

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal the caller ignores (nohup, a batch's child) stays ignored.
void guard_temp(const char* temp) {
    pending_temp.store(temp);
    for (int signal : kCleanedSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = remove_temp_and_exit;
        ::sigemptyset(&sa.sa_mask);
        ::sigaction(signal, &sa, nullptr);
    }
}

void unguard_temp() { pending_temp.store(nullptr); }

// Not ours to give away, the file stays ours, as any new one is.
void keep_owner(int fd, const struct stat& replaced) {
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) return;
}

std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file korvala writes";
}

}  // namespace

Output::Output(const std::string& path, const std::string& input) : path_(path) {
    if (path.empty() || path == "-") {
        stream_ = stdout;
        return;
    }
    if (same_file(path, input)) throw UsageError("-o: " + path + " is the input file");
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno != ENOENT) throw UsageError(system_error("-o: " + path));
        open_temporary(path, default_mode(), nullptr);
        return;
    }
    struct stat target = link;
    std::string target_path = path;
    if (S_ISLNK(link.st_mode)) {
        if (::stat(path.c_str(), &target) != 0) {
            if (errno == ENOENT) throw UsageError("-o: " + path + " is a link to a missing file");
            throw UsageError(system_error("-o: " + path));
        }
        if (S_ISREG(target.st_mode)) {
            std::error_code ec;
            target_path = std::filesystem::canonical(path, ec).string();
            if (ec) throw UsageError("-o: " + path + ": " + ec.message());
        }
    }
    if (S_ISREG(target.st_mode))
        open_temporary(target_path, target.st_mode & 0777, &target);
    else if (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode))
        open_through(path);
    else
        throw UsageError("-o: " + path + " is " + kind_of(target.st_mode));
}

void Output::open_temporary(const std::string& target, mode_t mode, const struct stat* replaced) {
    target_ = target;
    std::filesystem::path where(target);
    std::string dir = where.has_parent_path() ? where.parent_path().string() : ".";
    std::string pattern = dir + "/." + where.filename().string() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The signals wait while the file is made and its path handed to the
    // handler: one in between would leave the file behind.
    sigset_t cleaned, old;
    ::sigemptyset(&cleaned);
    for (int signal : kCleanedSignals) ::sigaddset(&cleaned, signal);
    ::sigprocmask(SIG_BLOCK, &cleaned, &old);
    int fd = ::mkstemp(name.data());
    const int made = errno;
    if (fd >= 0) {
        temp_.assign(name.data());
        guard_temp(temp_.c_str());
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = made;
    if (fd < 0) throw UsageError(system_error("-o: " + path_));
    // The replacement is a new file: it keeps the permissions (and, where
    // allowed, the owner) of the one it replaces, not its hard links.
    if (replaced != nullptr) keep_owner(fd, *replaced);
    ::fchmod(fd, mode);
    stream_ = ::fdopen(fd, "wb");
    owns_stream_ = true;
    if (stream_ == nullptr) {
        ::close(fd);
        unguard_temp();
        ::unlink(temp_.c_str());
        temp_.clear();
        throw UsageError(system_error("-o: " + path_));
    }
}

// A FIFO blocks here until a reader opens it, as any writer to one does.
void Output::open_through(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw UsageError(system_error("-o: " + path_));
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        ::close(fd);
        throw UsageError(system_error("-o: " + path_));
    }
    owns_stream_ = true;
}

Output::~Output() {
    if (owns_stream_ && stream_ != nullptr) std::fclose(stream_);
    if (temp_.empty()) return;
    unguard_temp();
    ::unlink(temp_.c_str());
}

void Output::commit() {
    if (!owns_stream_) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            throw ConversionError(system_error("standard output"));
        return;
    }
    const bool regular = !temp_.empty();
    bool failed = std::fflush(stream_) != 0 || std::ferror(stream_);
    if (regular) failed = ::fsync(fileno(stream_)) != 0 || failed;
    failed = std::fclose(stream_) != 0 || failed;
    stream_ = nullptr;
    if (failed) throw ConversionError(system_error(path_));
    if (!regular) return;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) throw ConversionError(system_error(path_));
    unguard_temp();
    temp_.clear();
}

}  // namespace korvala
