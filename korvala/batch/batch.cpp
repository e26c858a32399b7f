// run_batch: the pool of workers, fed in walk order, and the record of each
// file as it ends.

#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>

#include <cerrno>
#include <memory>
#include <thread>
#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_set>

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
    BatchRun(const BatchOptions& o, const Conversion& c, std::ostream& err, uint64_t files)
        : options_(o), conversion_(c), progress_(err, o.progress), summary_(o.summary),
          journal_(o.out_dir, o.shard, o.resume), claims_(c.extension.size()), err_(err) {
        totals_.files = files;
    }

    int run();

  private:
    std::optional<InputFile> next_file(Walk& walk);
    void feed(Walk& walk, bool& more);
    bool settle_or_start(InputFile f, WorkerProcess& w);  // true when w got it
    bool wait_for_events();  // false on SIGINT or SIGTERM
    void finish(const InputFile& f, const JobResult& r);
    void record(const InputFile& f, uint64_t size, const std::string& sha, const FileResult& r,
                double ms);

    const BatchOptions& options_;
    const Conversion& conversion_;
    Progress progress_;
    Summary summary_;
    Journal journal_;
    ResumeState resume_;
    SignalGuard signals_;
    OutputClaims claims_;
    std::vector<std::unique_ptr<WorkerProcess>> workers_;
    std::deque<InputFile> handed_back_;  // queued to a worker that died before starting them
    Totals totals_;
    Failures failures_;
    std::ostream& err_;
    Clock::time_point start_ = Clock::now();
};

int BatchRun::run() {
    // Forked before anything of size exists here, so each fork copies little.
    const size_t jobs = size_t(options_.jobs > 0 ? options_.jobs : usable_cores());
    for (size_t i = 0; i < jobs; ++i)
        workers_.push_back(std::make_unique<WorkerProcess>(options_.out_dir, conversion_, options_));
    if (options_.resume) resume_ = ResumeState::load(options_.out_dir, conversion_.options_fingerprint);

    Walk walk(options_.inputs, conversion_.extension);
    bool more = true, interrupted = false;
    while (!interrupted) {
        feed(walk, more);
        if (std::none_of(workers_.begin(), workers_.end(), [](auto& w) { return w->busy(); })) break;
        interrupted = !wait_for_events();
        summary_.flush_now_and_then(seconds_since(start_));
        progress_.show(totals_, seconds_since(start_));
    }
    workers_.clear();  // kills them, and what still runs, and removes their temporary files
    summary_.close(totals_, seconds_since(start_), interrupted);
    progress_.finish(totals_, seconds_since(start_), interrupted, options_.summary.has_value());
    failures_.write(err_);
    if (interrupted) return kInterruptedStatus;
    return totals_.failed() ? 1 : 0;
}

// Round by round, so every worker has one file before any has two.
void BatchRun::feed(Walk& walk, bool& more) {
    for (size_t round = 0; round < kWorkerQueue; ++round)
        for (auto& w : workers_) {
            if (!w->has_room()) continue;
            if (!handed_back_.empty()) {
                w->start(std::move(handed_back_.front()));
                handed_back_.pop_front();
                continue;
            }
            while (more && w->has_room()) {
                std::optional<InputFile> f = next_file(walk);
                if (!f) more = false;
                else if (settle_or_start(std::move(*f), *w)) break;
            }
        }
}

std::optional<InputFile> BatchRun::next_file(Walk& walk) {
    for (;;) {
        std::optional<InputFile> f = walk.next();
        if (!f || !options_.shard || in_shard(*f, *options_.shard)) return f;
    }
}

bool BatchRun::settle_or_start(InputFile f, WorkerProcess& w) {
    if (const std::string* first = claims_.claim(f)) {
        const std::optional<Stamp> input = stamp_of(f.path);
        record(f, input ? input->size : 0, "",
               {FileResult::Status::Error, "same output " + f.output + " as " + *first}, 0);
        return false;
    }
    if (options_.resume) {
        const std::optional<Stamp> input = stamp_of(f.path);
        if (!input) {
            record(f, 0, "", {FileResult::Status::Error, "cannot read " + f.path.string()}, 0);
            return false;
        }
        if (resume_.done(f, options_.out_dir, *input)) {
            record(f, input->size, "", {FileResult::Status::Skipped, "converted before"}, 0);
            return false;
        }
    }
    w.start(std::move(f));
    return true;
}

bool BatchRun::wait_for_events() {
    std::vector<pollfd> fds{{signals_.fd(), POLLIN, 0}};
    for (const auto& w : workers_) {
        fds.push_back({w->result_fd(), POLLIN, 0});
        fds.push_back({w->exit_fd(), POLLIN, 0});
    }
    const int timeout_ms = options_.progress || summary_.pending() ? 250 : -1;
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
        return true;
    }
    if (fds[0].revents) return false;

    for (size_t i = 0; i < workers_.size(); ++i) {
        std::unique_ptr<WorkerProcess>& w = workers_[i];
        if (fds[1 + 2 * i].revents)
            for (WorkerProcess::Finished& f : w->read_results()) finish(f.file, f.result);
        if (!fds[2 + 2 * i].revents) continue;
        // A worker that died (killed from outside, or out of memory itself)
        // takes at most the file in its hand along; a fresh one takes its place.
        WorkerProcess::Ended ended = w->reap();
        for (WorkerProcess::Finished& f : ended.finished) finish(f.file, f.result);
        for (InputFile& f : ended.unstarted) handed_back_.push_back(std::move(f));
        w = std::make_unique<WorkerProcess>(options_.out_dir, conversion_, options_);
    }
    return true;
}

void BatchRun::finish(const InputFile& f, const JobResult& r) {
    if (r.result.status == FileResult::Status::Ok && r.input && r.output)
        journal_.record(f, conversion_.options_fingerprint, *r.input, *r.output);
    record(f, r.input ? r.input->size : 0, r.sha256, r.result, r.milliseconds);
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
    failures_.add(f, r);
    summary_.add({f, size, sha, r, ms});
}

// Counts this run's files (so the progress line knows the total and a missing
// input fails before anything starts) and sweeps a killed run's temporary
// files: with --shard only this share's, as other shards may be writing into
// the same folder right now.
uint64_t count_and_sweep(const BatchOptions& options, const Conversion& conversion) {
    const std::vector<Leftover> leftovers = find_leftovers(options.out_dir);
    std::unordered_set<std::string> theirs, mine;
    for (const Leftover& l : leftovers) theirs.insert(l.output);
    uint64_t files = 0;
    Walk walk(options.inputs, conversion.extension);
    while (std::optional<InputFile> f = walk.next()) {
        if (options.shard && !in_shard(*f, *options.shard)) continue;
        ++files;
        if (theirs.count(f->output)) mine.insert(f->output);
    }
    std::error_code ec;
    fs::create_directories(options.out_dir, ec);
    if (!fs::is_directory(options.out_dir))
        throw std::runtime_error("cannot make the output folder " + options.out_dir.string() +
                                 (ec ? ": " + ec.message() : ""));
    for (const Leftover& l : leftovers)
        if (!options.shard || mine.count(l.output)) fs::remove(l.temp, ec);
    return files;
}

}  // namespace

int run_batch(const BatchOptions& options, const Conversion& conversion, std::ostream& err) {
    check(options, conversion);
    const uint64_t files = count_and_sweep(options, conversion);
    prepare_workers(conversion);
    BatchRun run(options, conversion, err, files);
    return run.run();
}

}  // namespace korvala
