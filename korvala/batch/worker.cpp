// The child side (limits, hash, conversion, rename, report) and the parent's
// view of it (deadline, exit, result).

#include "worker.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace korvala {
namespace {

std::string to_hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < n; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// Empty when the file cannot be read; the conversion then says why.
std::string sha256_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!in || !ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr)) return "";
    std::vector<char> chunk(1 << 16);
    while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0)
        EVP_DigestUpdate(ctx.get(), chunk.data(), size_t(in.gcount()));
    if (in.bad()) return "";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return to_hex(digest, len);
}

void send(int fd, const json& message) {
    const std::string line = message.dump() + "\n";
    for (size_t done = 0; done < line.size();) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the parent is gone
        done += size_t(n);
    }
}

// The limit counts on top of what the batch process already maps, so it means
// the same with and without a sanitizer's terabytes of reserved shadow.
void limit_memory(uint64_t bytes) {
    if (bytes == 0) return;
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    const uint64_t limit = pages * uint64_t(sysconf(_SC_PAGESIZE)) + bytes;
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_AS, &rl);
}

FileResult convert_to_temp(const fs::path& input, const fs::path& output, const fs::path& temp,
                           const Conversion& conversion) {
    std::error_code ec;
    fs::create_directories(output.parent_path(), ec);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return {FileResult::Status::Error, "cannot write " + temp.string()};
    FileResult result = conversion.convert(input, out);
    out.close();
    if (result.status == FileResult::Status::Ok && !out)
        result = {FileResult::Status::Error, "cannot write " + temp.string()};
    if (result.status == FileResult::Status::Ok && std::rename(temp.c_str(), output.c_str()) != 0)
        result = {FileResult::Status::Error,
                  "cannot rename into " + output.string() + ": " + std::strerror(errno)};
    if (result.status != FileResult::Status::Ok) fs::remove(temp, ec);
    return result;
}

[[noreturn]] void run_child(const InputFile& file, const fs::path& output,
                            const Conversion& conversion, const BatchOptions& options, int report,
                            pid_t parent) {
    // A batch killed outright takes its children along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    limit_memory(options.memory_limit_bytes);
    send(report, {{"sha256", sha256_of(file.path)}});

    const fs::path temp = temp_name(output, getpid());
    FileResult r;
    try {
        r = convert_to_temp(file.path, output, temp, conversion);
    } catch (const std::bad_alloc&) {
        r = {FileResult::Status::Error, "out of memory (over --memory-limit)"};
    } catch (const std::exception& e) {
        r = {FileResult::Status::Error, e.what()};
    }
    if (r.status != FileResult::Status::Ok && r.status != FileResult::Status::Error)
        r = {FileResult::Status::Error, "conversion returned a batch-only status: " + r.message};
    std::error_code ec;
    if (r.status != FileResult::Status::Ok) fs::remove(temp, ec);
    send(report, {{"ok", r.status == FileResult::Status::Ok},
                  {"message", r.message},
                  {"tracks", r.tracks},
                  {"placed", r.notes_placed},
                  {"unplaced", r.notes_unplaced}});
    _exit(0);
}

std::string seconds_text(double s) {
    std::ostringstream text;
    text << s;
    return text.str();
}

}  // namespace

void prepare_children() {
    // OpenSSL sets up its providers on first use, at about a millisecond a
    // time: done once here, every child inherits it.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest("", 0, digest, &len, EVP_sha256(), nullptr);
}

fs::path temp_name(const fs::path& output, pid_t pid) {
    return output.parent_path() /
           ("." + output.filename().string() + std::string(kTempMark) + std::to_string(pid));
}

Worker::Worker(const InputFile& file, const fs::path& out_dir, const Conversion& conversion,
               const BatchOptions& options)
    : file_(file), output_(out_dir / file.output), timeout_seconds_(options.timeout_seconds) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    Fd read_end(ends[0]), write_end(ends[1]);
    const pid_t parent = getpid();
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
        read_end.reset();
        run_child(file, output_, conversion, options, write_end.get(), parent);
    }
    report_ = std::move(read_end);
    fcntl(report_.get(), F_SETFL, O_NONBLOCK);
    pidfd_.reset(int(syscall(SYS_pidfd_open, pid_, 0)));
    if (!pidfd_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
        throw std::system_error(errno, std::generic_category(), "pidfd_open");
    }
    deadline_ = timeout_seconds_ > 0
                    ? started_ + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(timeout_seconds_))
                    : Clock::time_point::max();
}

Worker::~Worker() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    std::error_code ec;
    fs::remove(temp_name(output_, pid_), ec);
}

void Worker::read_report() {
    if (!report_) return;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(report_.get(), chunk, sizeof chunk);
        if (n > 0) {
            received_.append(chunk, size_t(n));
        } else if (n == 0) {
            report_.reset();
            return;
        } else {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) report_.reset();
            return;
        }
    }
}

void Worker::kill_for_timeout() {
    if (timed_out_) return;
    timed_out_ = true;
    ::kill(pid_, SIGKILL);
}

FileResult Worker::reap() {
    siginfo_t info{};
    while (waitid(P_PID, id_t(pid_), &info, WEXITED) != 0 && errno == EINTR) {
    }
    reaped_ = true;
    read_report();

    FileResult r{FileResult::Status::Crashed, ""};
    std::istringstream lines(received_);
    std::string line;
    while (std::getline(lines, line)) {
        const json m = json::parse(line, nullptr, false);
        if (!m.is_object()) continue;
        if (m.contains("sha256")) sha256_ = m["sha256"].get<std::string>();
        if (!m.contains("ok")) continue;
        r.status = m["ok"].get<bool>() ? FileResult::Status::Ok : FileResult::Status::Error;
        r.message = m["message"].get<std::string>();
        r.tracks = m["tracks"].get<int>();
        r.notes_placed = m["placed"].get<uint64_t>();
        r.notes_unplaced = m["unplaced"].get<uint64_t>();
    }
    const bool reported = r.status != FileResult::Status::Crashed;
    if (timed_out_) {
        r = {FileResult::Status::Timeout, "took longer than " + seconds_text(timeout_seconds_) + " s"};
    } else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
        r = {FileResult::Status::Crashed, std::string("killed by signal ") +
                                              std::to_string(info.si_status) + " (" +
                                              strsignal(info.si_status) + ")"};
    } else if (!reported) {
        r.message = "ended with exit status " + std::to_string(info.si_status) +
                    " before reporting a result";
    }
    if (r.status != FileResult::Status::Ok) {
        // A stale output from an earlier run must not pass for this one's.
        std::error_code ec;
        fs::remove(temp_name(output_, pid_), ec);
        fs::remove(output_, ec);
    }
    return r;
}

}  // namespace korvala
