// The desktop driver variant: every run writes the temporary report file,
// with a byte 250 before each track so the views can cut it into tracks.
// The file is ours alone (buildout_win.h tells how); its stream checks every
// write and notes where the separators fall, so a view finds its track
// without reading the report through.

#include "buildout_win.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tab.h"

namespace {

// A folder this instance claims: an open descriptor with an exclusive lock.
struct Folder {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};

struct ReportFile {
    int fd = -1;  // kept open, so the file's identity cannot pass to another
    dev_t dev = 0;
    ino_t ino = 0;
    std::string path;       // where it stands, or will
    std::string temp_path;  // its name while the run writes it
    uint64_t size = 0;
    int error = 0;  // errno of the first failed write
    std::vector<uint64_t> separators;
};

enum class Outcome { none, placed, failed };

Folder held;         // the folder of the report in place
Folder claimed;      // the running report's folder, when it is another one
ReportFile placed;   // this instance's report, standing at its name
ReportFile running;  // the run's, under its temporary name
Outcome outcome = Outcome::none;
int outcome_error = 0;
std::string outcome_path;

void release(Folder& f) {
    if (f.fd >= 0) ::close(f.fd);  // the lock goes with the descriptor
    f = Folder{};
}

void forget(ReportFile& r) {
    if (r.fd >= 0) ::close(r.fd);
    r = ReportFile{};
}

bool same_folder(const Folder& a, const struct stat& st) {
    return a.fd >= 0 && a.dev == st.st_dev && a.ino == st.st_ino;
}

// The current directory as the run's folder: the one held already, or a new
// claim. 0 when another instance holds it.
int16_t claim_current_folder() {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        return 1;  // the report's own open reports what is wrong with the folder
    }
    if (same_folder(held, st)) {
        ::close(fd);
        return 1;
    }
    // A file system without locks gets no claim; the report is still ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return 0;
    }
    claimed = Folder{fd, st.st_dev, st.st_ino};
    return 1;
}

std::string current_report_path() {
    char dir[4096];
    if (::getcwd(dir, sizeof dir) == nullptr) return "";
    std::string path = dir;
    if (path.back() != '/') path += '/';
    return path + REPORT_FILE;
}

ssize_t write_report(void* cookie, const char* buf, size_t size) {
    auto* r = static_cast<ReportFile*>(cookie);
    if (r->error != 0) return 0;
    const char* end = buf + size;
    for (const char* at = buf;
         (at = static_cast<const char*>(std::memchr(at, TRACK_SEPARATOR, size_t(end - at)))); at++)
        r->separators.push_back(r->size + uint64_t(at - buf));
    for (size_t done = 0; done < size;) {
        ssize_t n = ::write(r->fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            r->error = n < 0 ? errno : ENOSPC;
            return 0;
        }
        done += size_t(n);
    }
    r->size += size;
    return ssize_t(size);
}

// At the stream's close: a report written whole replaces the last one at the
// name; any other is removed, and the last one stays.
int close_report(void*) {
    if (running.error == 0 && ::rename(running.temp_path.c_str(), running.path.c_str()) == 0) {
        forget(placed);
        placed = std::move(running);
        running = ReportFile{};
        if (claimed.fd >= 0) {
            release(held);
            held = claimed;
            claimed = Folder{};
        }
        outcome = Outcome::placed;
        return 0;
    }
    outcome_error = running.error != 0 ? running.error : errno;
    outcome_path = running.path;
    outcome = Outcome::failed;
    ::unlink(running.temp_path.c_str());
    forget(running);
    release(claimed);
    return -1;
}

int16_t refuse_report(const std::string& message) {
    end_error(message.c_str());
    release(claimed);
    return 0;
}

int16_t open_report_file() {
    outcome = Outcome::none;
    std::string path = current_report_path();
    if (!claim_current_folder())
        return refuse_report("The temporary tab file '" + path +
                             "' is in use by another instance of TAB.");
    struct stat st;
    bool blocked = ::lstat(REPORT_FILE, &st) == 0 && S_ISDIR(st.st_mode);  // no rename over it
    std::string temp = path + ".XXXXXX";
    int fd = path.empty() || blocked ? -1 : ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) {
            ::unlink(temp.c_str());
            ::close(fd);
        }
        return refuse_report("Can't open temporary MIDI output file.");
    }
    running = ReportFile{fd, st.st_dev, st.st_ino, path, temp, 0, 0, {}};
    output_file = ::fopencookie(&running, "w", {nullptr, write_report, nullptr, close_report});
    if (output_file == nullptr) {
        ::unlink(temp.c_str());
        forget(running);
        return refuse_report("Can't open temporary MIDI output file.");
    }
    std::setvbuf(output_file, nullptr, _IOFBF, 1 << 16);
    return 1;
}

}  // namespace

const report_variant variant = {
    .closes_stream_first = true,
    .open_report = open_report_file,
    .track_separator = true,
    .line_end = "\r\n",
    .header_blank_lines = 2,
    .lowest_format = "Lowest note:  %s'.%s",
    .highest_format = "Highest note: %s'.%s",
    .no_transpose = "Suggest: No transpose option necessary.%s",
    .blank_after_notes = false,
};

int16_t finish_report() {
    if (output_file != nullptr) close_output();
    Outcome o = outcome;
    outcome = Outcome::none;
    if (o == Outcome::placed) return 1;
    if (o == Outcome::failed) {
        std::string message = "Can't write temporary tab file '" + outcome_path +
                              "': " + std::strerror(outcome_error) + ".";
        end_error(message.c_str());
    }
    return 0;
}

const std::string& report_file_path() { return placed.path; }

void remove_report_file() {
    struct stat st;
    if (placed.fd >= 0 && ::lstat(placed.path.c_str(), &st) == 0 && st.st_dev == placed.dev &&
        st.st_ino == placed.ino)
        ::unlink(placed.path.c_str());
    forget_report_file();
}

const std::vector<uint64_t>* report_separators(std::FILE* fp) {
    struct stat st;
    if (placed.fd < 0 || fp == nullptr || ::fstat(::fileno(fp), &st) != 0) return nullptr;
    if (st.st_dev != placed.dev || st.st_ino != placed.ino || uint64_t(st.st_size) != placed.size)
        return nullptr;
    return &placed.separators;
}

void forget_report_file() {
    forget(placed);
    release(held);
    release(claimed);
    outcome = Outcome::none;
}
