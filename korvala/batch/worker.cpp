// A worker's loop (file in, result out), the per-file child (limits, hash,
// conversion) and the batch process's handle on a worker.

#include "worker.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "streams.h"

namespace fs = std::filesystem;

namespace korvala {
namespace {

using Status = FileResult::Status;

// Opened without blocking (a FIFO or a terminal put in the file's place since
// the worker looked would hang the open), and hashed only when it is a
// regular file. Empty, with r saying why, when it is not or cannot be read.
std::string sha256_of(const fs::path& p, FileResult& r) {
    const Fd in(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0) {
        r = {Status::Error, "cannot read " + p.string() + ": " + std::strerror(errno)};
        return "";
    }
    if (!S_ISREG(st.st_mode)) {
        r = {Status::Error, p.string() + " is " + kind_of(st.st_mode) + ", not a regular file"};
        return "";
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr)) throw std::bad_alloc();
    // A small buffer: a child pays a page fault for each page it touches.
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(in.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r = {Status::Error, "cannot read " + p.string() + ": " + std::strerror(errno)};
            return "";
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), chunk, size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return hex_of(std::string_view(reinterpret_cast<const char*>(digest), len));
}

// Pages the worker maps: the limit counts on top of them, so it means the
// same with and without a sanitizer's terabytes of reserved shadow.
uint64_t mapped_bytes() {
    // The first field of statm is the whole address space in pages. If it cannot be read, pages
    // stays 0 and the limit has no base added.
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

// A limit past what the address space can hold is no limit: added up, it
// would wrap round to a small one.
void limit_memory(uint64_t base, uint64_t bytes) {
    if (bytes == 0 || bytes > uint64_t(RLIM_INFINITY) - base) return;
    const rlimit rl{rlim_t(base + bytes), rlim_t(base + bytes)};
    setrlimit(RLIMIT_AS, &rl);
}

// Sockets rather than pipes, because write_all uses send, and because a worker's channel carries
// jobs one way and results the other.
std::pair<Fd, Fd> socket_pair() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    return {Fd(ends[0]), Fd(ends[1])};
}

// A pidfd turns readable when its process ends, so one poll can wait for both the end and the
// data. On failure the Fd holds -1.
Fd pidfd_of(pid_t pid) { return Fd(int(syscall(SYS_pidfd_open, pid, 0))); }

// Stream formatting drops trailing zeros: 30 gives "30" and 2.5 gives "2.5", where std::to_string
// would give "30.000000".
std::string seconds_text(double s) {
    std::ostringstream text;
    text << s;
    return text.str();
}

// Field order must match decode(). An absent stamp still sends its three numbers, as zeros, so the
// later fields keep their places. Time travels as whole microseconds: 12.3456 ms is sent as 12345
// and read back as 12.345.
std::string encode(const JobResult& r) {
    MessageWriter m;
    m.put(uint64_t(r.result.status)).put(r.result.message).put(r.sha256);
    m.put(uint64_t(r.result.tracks)).put(r.result.notes_placed).put(r.result.notes_unplaced);
    for (const std::optional<Stamp>& s : {r.input, r.output})
        m.put(uint64_t(s.has_value())).put(s ? s->size : 0).put(s ? uint64_t(s->mtime_ns) : 0);
    m.put(uint64_t(r.milliseconds * 1000));
    return m.frame();
}

// Gives nothing when a field is missing or the status number is above Skipped, which keeps the
// cast to Status in range. take_results then records the file as crashed.
std::optional<JobResult> decode(const std::string& body) {
    MessageReader m(body);
    JobResult r;
    uint64_t status = 0, tracks = 0, micros = 0;
    bool ok = m.get(status) && m.get(r.result.message) && m.get(r.sha256) && m.get(tracks) &&
              m.get(r.result.notes_placed) && m.get(r.result.notes_unplaced);
    for (std::optional<Stamp>* s : {&r.input, &r.output}) {
        uint64_t has = 0, size = 0, mtime = 0;
        // After an earlier failure the reads are skipped and has stays 0, so no stamp is made up
        // from missing fields.
        ok = ok && m.get(has) && m.get(size) && m.get(mtime);
        if (has) *s = Stamp{size, int64_t(mtime)};
    }
    if (!(ok && m.get(micros)) || status > uint64_t(Status::Skipped)) return std::nullopt;
    r.result.status = Status(status);
    r.result.tracks = int(tracks);
    r.milliseconds = double(micros) / 1000;
    return r;
}

// ---- the child, one per file ------------------------------------------------

[[noreturn]] void run_child(const fs::path& input, const fs::path& shown, int out_fd, int report,
                            const Conversion& conversion, const BatchOptions& options, pid_t worker,
                            uint64_t mapped) {
    // A worker killed outright takes its child along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the worker died before prctl took effect, no death signal will come; a changed parent pid
    // shows that case.
    if (getppid() != worker) _exit(1);
    limit_memory(mapped, options.memory_limit_bytes);

    FileResult r;
    std::string sha;
    try {
        sha = sha256_of(input, r);
        if (!sha.empty()) {
            // The temporary file its worker opened, unbuffered below the
            // stream's own buffer.
            std::FILE* file = fdopen(out_fd, "w");
            bool written = file != nullptr && std::setvbuf(file, nullptr, _IONBF, 0) == 0;
            if (written) {
                FileStream out(file);
                r = conversion.convert(input, out);
                written = bool(out.flush());
            }
            if (file != nullptr) written = std::fclose(file) == 0 && written;
            if (r.status == Status::Ok && !written)
                r = {Status::Error, "cannot write " + shown.string()};
        }
    } catch (const std::bad_alloc&) {
        r = {Status::Error, "out of memory (over --memory-limit)"};
    } catch (const std::exception& e) {
        r = {Status::Error, e.what()};
    } catch (...) {
        r = {Status::Error, "the conversion failed with an exception of no known type"};
    }
    if (r.status != Status::Ok && r.status != Status::Error)
        r = {Status::Error, "conversion returned a batch-only status: " + r.message};
    write_all(report, MessageWriter()
                          .put(uint64_t(r.status == Status::Ok))
                          .put(r.message)
                          .put(uint64_t(r.tracks))
                          .put(r.notes_placed)
                          .put(r.notes_unplaced)
                          .put(sha)
                          .frame());
    _exit(0);
}

// ---- the worker -------------------------------------------------------------

// What the child said: its result.
void read_report(FrameBuffer& received, JobResult& r, bool& reported) {
    while (std::optional<std::string> body = received.pop()) {
        MessageReader m(*body);
        uint64_t ok = 0, tracks = 0;
        if (m.get(ok) && m.get(r.result.message) && m.get(tracks) && m.get(r.result.notes_placed) &&
            m.get(r.result.notes_unplaced) && m.get(r.sha256)) {
            r.result.status = ok ? Status::Ok : Status::Error;
            r.result.tracks = int(tracks);
            reported = true;
        }
    }
}

siginfo_t reap_child(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, id_t(pid), &info, WEXITED) != 0 && errno == EINTR) {}
    return info;
}

// Waits for the child's report, killing it at the deadline; after a report
// the child is left to exit and the caller reaps it later.
siginfo_t wait_child(pid_t pid, int report, const BatchOptions& options, Clock::time_point start,
                     JobResult& r, bool& reported, bool& timed_out) {
    const Fd pidfd = pidfd_of(pid);
    // Past a few hundred years the clock's range would overflow: no limit then.
    const bool limited = options.timeout_seconds > 0 && options.timeout_seconds < 1e10;
    const Clock::time_point deadline =
        limited ? start + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(options.timeout_seconds))
                : Clock::time_point::max();
    FrameBuffer received;
    bool report_open = true;
    for (bool ended = !pidfd; !ended;) {
        pollfd fds[2] = {{pidfd.get(), POLLIN, 0}, {report_open ? report : -1, POLLIN, 0}};
        int timeout_ms = -1;
        if (!timed_out && deadline != Clock::time_point::max())
            timeout_ms = int(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0,
                60'000));
        if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) break;
        if (fds[1].revents) report_open = received.read_from(report);
        read_report(received, r, reported);
        if (reported) {
            // Its output is closed and its word given: the file is done, and
            // the child's exit overlaps the next file's start.
            siginfo_t info{};
            info.si_code = CLD_EXITED;
            return info;
        }
        ended = fds[0].revents != 0;
        if (!ended && !timed_out && Clock::now() >= deadline) {
            timed_out = true;
            ::kill(pid, SIGKILL);
        }
    }
    siginfo_t info = reap_child(pid);
    while (report_open && received.read_from(report)) {}
    read_report(received, r, reported);
    return info;
}

void judge(JobResult& r, const siginfo_t& info, bool reported, bool timed_out,
           const BatchOptions& options) {
    // The timeout comes first: the child was ended with SIGKILL, so by si_code alone it would look
    // like a crash. A child that reported and was not killed falls through with its result
    // unchanged.
    if (timed_out) {
        r.result = {Status::Timeout,
                    "took longer than " + seconds_text(options.timeout_seconds) + " s"};
    } else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
        r.result = {Status::Crashed, std::string("killed by signal ") +
                                         std::to_string(info.si_status) + " (" +
                                         strsignal(info.si_status) + ")"};
    } else if (!reported) {
        r.result = {Status::Crashed, "ended with exit status " + std::to_string(info.si_status) +
                                         " before reporting a result"};
    }
}

// Why the output may not go to name in dir, or empty: only a regular file
// there is replaced (a link, FIFO or device is left, never followed), and
// never one that is the input or another file the run must keep. A file
// with another hard link may be any input, so only one a batch made (a
// backup's link to it, say) is replaced.
std::string refusal(int dir, const std::string& name, const struct stat& input,
                    const OutputFolder& out, const std::optional<Stamp>& made) {
    const std::optional<struct stat> st = entry_at(dir, name);
    if (!st) return "";
    if (!S_ISREG(st->st_mode))
        return std::string(" is ") + kind_of(st->st_mode) + ", not a regular file: left as it is";
    const FileId id = id_from(*st);
    if (id == id_from(input)) return " is the input itself: left as it is";
    for (const auto& [kept, what] : out.untouchable)
        if (id == kept) return " is " + what + ": left as it is";
    if (st->st_nlink > 1 && !(made && stamp_from(*st) == *made))
        return " has another hard link, and no batch made it: left as it is";
    return "";
}

std::string folder_trouble(int error) {
    if (error == ELOOP || error == ENOTDIR) return "a link or not a folder, left as it is";
    return std::strerror(error);
}

// finishing: a child that reported but may not have exited yet; reaped once
// the next child is forked.
JobResult run_job(const InputFile& job, const OutputFolder& out, const Conversion& conversion,
                  const BatchOptions& options, uint64_t mapped, pid_t& finishing) {
    JobResult r;
    const Clock::time_point start = Clock::now();
    auto done = [&](FileResult result) {
        r.result = std::move(result);
        r.milliseconds = 1000 * std::chrono::duration<double>(Clock::now() - start).count();
        return r;
    };
    const fs::path shown = out.path / job.output;
    struct stat input {};
    if (::stat(job.path.c_str(), &input) != 0)
        return done(
            {Status::Error, "cannot read " + job.path.string() + ": " + std::strerror(errno)});
    r.input = stamp_from(input);
    if (!S_ISREG(input.st_mode))
        return done(
            {Status::Skipped, std::string("not a regular file: ") + kind_of(input.st_mode)});

    const auto [folder, name] = split_output(job.output);
    const Fd dir = open_folder(out.fd.get(), folder, true);
    if (!dir)
        return done({Status::Error, "cannot make the folder " + (out.path / folder).string() +
                                        ": " + folder_trouble(errno)});
    if (std::string why = refusal(dir.get(), name, input, out, job.made); !why.empty())
        return done({Status::Error, shown.string() + why});
    auto [temp_fd, temp] = create_temp(dir.get(), name);
    if (!temp_fd) {
        r.result = {Status::Error,
                    "cannot create a file beside " + shown.string() + ": " + std::strerror(errno)};
    } else {
        auto [report, child_end] = socket_pair();
        const pid_t worker = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            r.result = {Status::Error, std::string("fork: ") + std::strerror(errno)};
        } else if (pid == 0) {
            report.reset();
            run_child(job.path, shown, temp_fd.get(), child_end.get(), conversion, options, worker,
                      mapped);
        } else {
            child_end.reset();
            fcntl(report.get(), F_SETFL, O_NONBLOCK);
            bool reported = false, timed_out = false;
            if (finishing > 0) reap_child(std::exchange(finishing, -1));
            const siginfo_t info =
                wait_child(pid, report.get(), options, start, r, reported, timed_out);
            if (reported && !timed_out) finishing = pid;
            judge(r, info, reported, timed_out, options);
        }
        // Looked at again: the name may have become something else meanwhile.
        if (r.result.status == Status::Ok)
            if (std::string why = refusal(dir.get(), name, input, out, job.made); !why.empty())
                r.result = {Status::Error, shown.string() + why};
        if (r.result.status == Status::Ok &&
            ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0)
            r.result = {Status::Error,
                        "cannot rename into " + shown.string() + ": " + std::strerror(errno)};
        struct stat written {};
        if (r.result.status == Status::Ok && ::fstat(temp_fd.get(), &written) == 0)
            r.output = stamp_from(written);
        if (r.result.status != Status::Ok) ::unlinkat(dir.get(), temp.c_str(), 0);
    }
    // A stale output from an earlier run must not pass for this one's; but
    // only one a batch made is removed.
    if (r.result.status != Status::Ok) remove_if_made(out.fd.get(), job.output, job.made);
    return done(r.result);
}

[[noreturn]] void run_worker(int channel, const OutputFolder& out, const Conversion& conversion,
                             const BatchOptions& options, pid_t parent) {
    // A batch killed outright takes its workers along; Ctrl-C is the batch's to handle.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    FrameBuffer jobs;
    const uint64_t mapped = mapped_bytes();
    pid_t finishing = -1;
    for (;;) {
        std::optional<std::string> body;
        while (!(body = jobs.pop()))
            if (!jobs.read_from(channel)) _exit(0);
        MessageReader m(*body);
        std::string input;
        InputFile job;
        uint64_t made = 0, made_size = 0, made_mtime = 0;
        if (!m.get(input) || !m.get(job.output) || !m.get(made) || !m.get(made_size) ||
            !m.get(made_mtime))
            _exit(1);
        job.path = input;
        if (made) job.made = Stamp{made_size, int64_t(made_mtime)};
        JobResult r;
        try {
            r = run_job(job, out, conversion, options, mapped, finishing);
        } catch (const std::exception& e) {
            r.result = {Status::Error, e.what()};
        }
        if (!write_all(channel, encode(r))) _exit(0);
    }
}

}  // namespace

// Call this before the first WorkerProcess is made: only processes forked afterwards inherit what
// is set up here.
void prepare_workers(const Conversion& conversion) {
    // OpenSSL sets up its providers on first use, at about a millisecond a
    // time: done once here, every worker and child inherits it.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest("", 0, digest, &len, EVP_sha256(), nullptr);
    // Streams set up their tables and bind the library's calls on first use:
    // done here, a child starts from that instead of redoing it per file.
    std::ostringstream warm;
    warm << 1 << ' ' << uint64_t(2) << ' ' << 2.5 << std::hex << 255 << std::string(40, 'x');
    std::ifstream null("/dev/null", std::ios::binary);
    std::string word;
    null >> word;
    if (conversion.prepare) conversion.prepare();
}

WorkerProcess::WorkerProcess(const OutputFolder& out, const Conversion& conversion,
                             const BatchOptions& options)
    : out_(&out) {
    auto [mine, theirs] = socket_pair();
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
        mine.reset();
        try {
            run_worker(theirs.get(), out, conversion, options, parent);
        } catch (...) {}
        _exit(1);
    }
    results_ = std::move(mine);
    fcntl(results_.get(), F_SETFL, O_NONBLOCK);
    pidfd_ = pidfd_of(pid_);
    if (!pidfd_) {
        const int e = errno;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
        throw std::system_error(e, std::generic_category(), "pidfd_open");
    }
}

WorkerProcess::~WorkerProcess() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    if (busy()) clear_in_hand();
}

// The worker is gone: whatever it left of the file in hand goes too.
void WorkerProcess::clear_in_hand() {
    const InputFile& file = queue_.front().first;
    remove_temps_of(out_->fd.get(), file.output);
    remove_if_made(out_->fd.get(), file.output, file.made);
}

void WorkerProcess::start(InputFile file) {
    const std::string job = MessageWriter()
                                .put(file.path.native())
                                .put(file.output)
                                .put(uint64_t(file.made.has_value()))
                                .put(file.made ? file.made->size : 0)
                                .put(file.made ? uint64_t(file.made->mtime_ns) : 0)
                                .frame();
    queue_.emplace_back(std::move(file), Clock::now());
    write_all(results_.get(), job);
}

std::vector<WorkerProcess::Finished> WorkerProcess::read_results() {
    std::vector<Finished> out;
    received_.read_from(results_.get());
    take_results(out);
    return out;
}

void WorkerProcess::take_results(std::vector<Finished>& out) {
    // Stops at the number of jobs queued, so front() is not called on an empty queue.
    while (busy()) {
        const std::optional<std::string> body = received_.pop();
        if (!body) return;
        std::optional<JobResult> r = decode(*body);
        if (!r) {
            r.emplace();
            r->result = {Status::Crashed, "its worker sent a garbled result"};
        }
        out.push_back({std::move(queue_.front().first), std::move(*r)});
        queue_.pop_front();
        // reap() counts a lost file's time from here or from its queueing, whichever is later:
        // queued at 10 s, previous result at 12 s, worker found dead at 13 s gives 1000 ms, not
        // 3000.
        last_result_ = Clock::now();
    }
}

WorkerProcess::Ended WorkerProcess::reap() {
    siginfo_t info{};
    while (waitid(P_PID, id_t(pid_), &info, WEXITED) != 0 && errno == EINTR) {}
    reaped_ = true;
    Ended ended;
    while (received_.read_from(results_.get())) {}
    take_results(ended.finished);
    if (!busy()) return ended;

    auto& [file, queued] = queue_.front();
    JobResult r;
    r.result.status = Status::Crashed;
    r.result.message = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED
                           ? "its worker was killed by signal " + std::to_string(info.si_status) +
                                 " (" + strsignal(info.si_status) + ")"
                           : "its worker ended with exit status " + std::to_string(info.si_status);
    // From when the worker could have started it.
    r.milliseconds =
        1000 * std::chrono::duration<double>(Clock::now() - std::max(queued, last_result_)).count();
    r.input = stamp_of(file.path);
    clear_in_hand();
    ended.finished.push_back({std::move(file), std::move(r)});
    queue_.pop_front();
    for (auto& [f, t] : queue_) ended.unstarted.push_back(std::move(f));
    queue_.clear();
    return ended;
}

}  // namespace korvala
