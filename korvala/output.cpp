// The output file: made with mkstemp in the target's folder, so the final
// rename stays within one file system and is atomic.

#include "output.h"

#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

Output::Output(const std::string& path, const std::string& input) : path_(path) {
    if (path.empty()) {
        stream_ = stdout;
        return;
    }
    if (same_file(path, input)) throw UsageError("-o: " + path + " is the input file");
    std::filesystem::path target(path);
    std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    std::string pattern = dir + "/." + target.filename().string() + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw UsageError(system_error("-o: " + path));
    temp_ = name.data();
    ::fchmod(fd, default_mode());
    stream_ = ::fdopen(fd, "wb");
    // The destructor does not run when the constructor throws, so the descriptor and the file are
    // cleaned up here.
    if (stream_ == nullptr) {
        ::close(fd);
        ::unlink(temp_.c_str());
        throw UsageError(system_error("-o: " + path));
    }
}

Output::~Output() {
    if (temp_.empty()) return;
    if (stream_ != nullptr) std::fclose(stream_);
    ::unlink(temp_.c_str());
}

void Output::commit() {
    if (temp_.empty()) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            throw ConversionError(system_error("standard output"));
        return;
    }
    // The data is synced before the rename, so the final name does not appear ahead of its
    // contents.
    bool failed = std::fflush(stream_) != 0 || std::ferror(stream_) || ::fsync(fileno(stream_)) != 0;
    failed = std::fclose(stream_) != 0 || failed;
    stream_ = nullptr;
    if (failed) throw ConversionError(system_error(path_));
    if (::rename(temp_.c_str(), path_.c_str()) != 0) throw ConversionError(system_error(path_));
    // On a throw above, temp_ still names the file and the destructor removes it.
    temp_.clear();
}

}  // namespace korvala
