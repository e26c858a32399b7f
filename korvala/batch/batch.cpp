// run_batch: the pool of forked conversions, fed in sorted order, and the
// record of each file as it ends.

#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>

#include <cerrno>
#include <memory>
#include <thread>
#include <unordered_map>

#include "resume.h"
#include "summary.h"
#include "worker.h"

namespace fs = std::filesystem;

namespace korvala {
namespace {

// The signal handler's only way to the poll loop.
int signal_pipe_in = -1;

void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signal_pipe_in, &byte, 1);
}

// SIGINT and SIGTERM wake the loop while a run lasts; the old handlers come back after.
class SignalGuard {
  public:
    SignalGuard() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        out_.reset(ends[0]);
        in_.reset(ends[1]);
        signal_pipe_in = in_.get();
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old_int_);
        sigaction(SIGTERM, &sa, &old_term_);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;
    ~SignalGuard() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
        signal_pipe_in = -1;
    }
    int fd() const { return out_.get(); }

  private:
    Fd out_, in_;
    struct sigaction old_int_ {}, old_term_ {};
};

int usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void check(const BatchOptions& o, const Conversion& c) {
    if (o.inputs.empty()) throw UsageError("no input files or folders given");
    if (o.out_dir.empty()) throw UsageError("-o DIR: the output folder is required");
    if (o.jobs < 0) throw UsageError("-j: " + std::to_string(o.jobs) + " is below 0");
    if (o.timeout_seconds < 0) throw UsageError("--timeout: below 0");
    if (o.shard && (o.shard->second < 1 || o.shard->first < 1 || o.shard->first > o.shard->second))
        throw UsageError("--shard: not I/N with 1 <= I <= N");
    if (!c.convert || c.extension.empty()) throw std::invalid_argument("run_batch: no conversion");
}

class BatchRun {
  public:
    BatchRun(const BatchOptions& o, const Conversion& c, std::ostream& err)
        : options_(o), conversion_(c), progress_(err, o.progress), summary_(o.summary),
          journal_(o.out_dir, o.shard, o.resume) {}

    int run(std::vector<InputFile> files);

  private:
    struct Running {
        std::unique_ptr<Worker> worker;
        Stamp input;
    };
    void settle_or_start(const InputFile& f);
    bool wait_for_events();  // false on SIGINT or SIGTERM
    void finish(Running& r);
    void record(const InputFile& f, uint64_t size, const std::string& sha, const FileResult& r,
                double ms);

    const BatchOptions& options_;
    const Conversion& conversion_;
    Progress progress_;
    Summary summary_;
    Journal journal_;
    ResumeState resume_;
    SignalGuard signals_;
    std::unordered_map<std::string, const InputFile*> claimed_;  // output, first input
    std::vector<Running> running_;
    Totals totals_;
    Clock::time_point start_ = Clock::now();
};

int BatchRun::run(std::vector<InputFile> files) {
    if (options_.resume) resume_ = ResumeState::load(options_.out_dir, conversion_.options_fingerprint);
    totals_.files = files.size();
    const size_t jobs = size_t(options_.jobs > 0 ? options_.jobs : usable_cores());
    size_t next = 0;
    bool interrupted = false;
    while (!interrupted) {
        while (running_.size() < jobs && next < files.size()) settle_or_start(files[next++]);
        if (running_.empty()) break;
        interrupted = !wait_for_events();
        progress_.show(totals_, seconds_since(start_));
    }
    running_.clear();  // kills what still runs and removes its temporary files
    summary_.close(totals_, seconds_since(start_), interrupted);
    progress_.finish(totals_, seconds_since(start_), interrupted, options_.summary.has_value());
    if (interrupted) return kInterruptedStatus;
    return totals_.failed() ? 1 : 0;
}

void BatchRun::settle_or_start(const InputFile& f) {
    const std::optional<Stamp> input = stamp_of(f.path);
    if (!input) {
        record(f, 0, "", {FileResult::Status::Error, "cannot read " + f.path.string()}, 0);
        return;
    }
    auto [first, fresh] = claimed_.emplace(f.output, &f);
    if (!fresh) {
        record(f, input->size, "",
               {FileResult::Status::Error,
                "same output " + f.output + " as " + first->second->path.generic_string()},
               0);
        return;
    }
    if (options_.resume && resume_.done(f, options_.out_dir, *input)) {
        record(f, input->size, "", {FileResult::Status::Skipped, "converted before"}, 0);
        return;
    }
    running_.push_back({std::make_unique<Worker>(f, options_.out_dir, conversion_, options_), *input});
}

bool BatchRun::wait_for_events() {
    std::vector<pollfd> fds{{signals_.fd(), POLLIN, 0}};
    Clock::time_point wake = Clock::time_point::max();
    for (const Running& r : running_) {
        fds.push_back({r.worker->report_fd(), POLLIN, 0});  // poll skips a negative fd
        fds.push_back({r.worker->exit_fd(), POLLIN, 0});
        wake = std::min(wake, r.worker->deadline());
    }
    int timeout_ms = options_.progress ? 250 : -1;
    if (wake != Clock::time_point::max()) {
        const auto until = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
        const int ms = int(std::clamp<long long>(until, 0, 60'000));
        timeout_ms = timeout_ms < 0 ? ms : std::min(timeout_ms, ms);
    }
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR)
        throw std::system_error(errno, std::generic_category(), "poll");
    if (fds[0].revents) return false;

    std::vector<Running> still;
    for (size_t i = 0; i < running_.size(); ++i) {
        Worker& w = *running_[i].worker;
        if (fds[1 + 2 * i].revents) w.read_report();
        if (fds[2 + 2 * i].revents) {
            finish(running_[i]);
            continue;
        }
        if (Clock::now() >= w.deadline()) w.kill_for_timeout();
        still.push_back(std::move(running_[i]));
    }
    running_ = std::move(still);
    return true;
}

void BatchRun::finish(Running& r) {
    const FileResult result = r.worker->reap();
    const InputFile& f = r.worker->file();
    if (result.status == FileResult::Status::Ok) {
        if (auto out = stamp_of(options_.out_dir / f.output))
            journal_.record(f, conversion_.options_fingerprint, r.input, *out);
    }
    record(f, r.input.size, r.worker->sha256(), result,
           1000 * std::chrono::duration<double>(Clock::now() - r.worker->started()).count());
}

void BatchRun::record(const InputFile& f, uint64_t size, const std::string& sha,
                      const FileResult& r, double ms) {
    switch (r.status) {
    case FileResult::Status::Ok: ++totals_.ok; break;
    case FileResult::Status::Error: ++totals_.error; break;
    case FileResult::Status::Timeout: ++totals_.timeout; break;
    case FileResult::Status::Crashed: ++totals_.crashed; break;
    case FileResult::Status::Skipped: ++totals_.skipped; break;
    }
    totals_.notes_placed += r.notes_placed;
    totals_.notes_unplaced += r.notes_unplaced;
    summary_.add({f, size, sha, r, ms});
}

}  // namespace

int run_batch(const BatchOptions& options, const Conversion& conversion, std::ostream& err) {
    check(options, conversion);
    std::vector<InputFile> files = find_inputs(options.inputs, conversion.extension);
    if (options.shard)
        std::erase_if(files, [&](const InputFile& f) { return !in_shard(f, *options.shard); });

    std::error_code ec;
    fs::create_directories(options.out_dir, ec);
    if (!fs::is_directory(options.out_dir))
        throw std::runtime_error("cannot make the output folder " + options.out_dir.string() +
                                 (ec ? ": " + ec.message() : ""));
    // A killed run's temporary files; with --shard only this share's, as
    // other shards may be writing into the same folder right now.
    std::unordered_map<std::string, bool> mine;
    if (options.shard)
        for (const InputFile& f : files) mine.emplace(f.output, true);
    remove_leftovers(options.out_dir,
                     [&](const std::string& output) { return !options.shard || mine.count(output); });

    prepare_children();
    BatchRun run(options, conversion, err);
    return run.run(std::move(files));
}

}  // namespace korvala
