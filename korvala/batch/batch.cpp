// run_batch: the pool of workers, fed in walk order, and the record of each
// file as it ends.

#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_set>

#include "resume.h"
#include "summary.h"
#include "worker.h"

namespace fs = std::filesystem;

namespace korvala {
namespace {

// The signal handler's only way to the poll loop.
int signal_pipe_in = -1;

// write is one of the few calls allowed inside a signal handler. The value of the byte doesn't
// matter: its arrival makes the pipe readable, and wait_for_events takes that as the order to
// stop.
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
        // A summary or standard error on a pipe whose reader left fails its
        // writes, which the run reports; it does not end the run.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &old_pipe_);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;
    ~SignalGuard() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
        sigaction(SIGPIPE, &old_pipe_, nullptr);
        signal_pipe_in = -1;
    }
    int fd() const { return out_.get(); }

  private:
    Fd out_, in_;
    struct sigaction old_int_ {
    }, old_term_{}, old_pipe_{};
};

// The affinity mask counts the cores this process may run on, which can be fewer than the machine
// has. hardware_concurrency may return 0 when it can't tell, so the fallback gives at least 1.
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
    if (o.jobs > kMaxJobs)
        throw UsageError("-j: " + std::to_string(o.jobs) + " is above " + std::to_string(kMaxJobs));
    if (!std::isfinite(o.timeout_seconds) || o.timeout_seconds < 0)
        throw UsageError("--timeout: not a number of seconds, 0 or more");
    if (o.shard && (o.shard->second < 1 || o.shard->first < 1 || o.shard->first > o.shard->second))
        throw UsageError("--shard: not I/N with 1 <= I <= N");
    if (!c.convert || c.extension.empty()) throw std::invalid_argument("run_batch: no conversion");
}

// Each worker holds two descriptors here and a few of its own: raised to the
// hard limit when the soft one is short, refused when that is short too.
void make_room_for(size_t jobs) {
    const rlim_t needed = rlim_t(3 * jobs + 64);
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= needed) return;
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < needed)
        throw std::runtime_error("-j " + std::to_string(jobs) + " needs " + std::to_string(needed) +
                                 " open files, and the limit is " + std::to_string(rl.rlim_max));
    rl.rlim_cur = needed;
    setrlimit(RLIMIT_NOFILE, &rl);
}

OutputFolder open_output_folder(const BatchOptions& o) {
    std::error_code ec;
    fs::create_directories(o.out_dir, ec);
    OutputFolder out{
        o.out_dir, Fd(::open(o.out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), {}};
    if (!out.fd)
        throw std::runtime_error("cannot make the output folder " + o.out_dir.string() + ": " +
                                 (ec ? ec.message() : std::strerror(errno)));
    // A file named directly may also be another's output (a.mid and a.txt
    // both named, into their own folder): no output replaces it.
    for (const fs::path& input : o.inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            out.untouchable.push_back({id_from(st), "the input " + input.string()});
    }
    return out;
}

class BatchRun {
  public:
    BatchRun(const BatchOptions& o, const Conversion& c, OutputFolder& out, std::ostream& err,
             uint64_t files)
        : options_(o),
          conversion_(c),
          out_(out),
          err_(err),
          progress_(err, o.progress),
          summary_(o.summary),
          claims_(c.extension.size()) {
        totals_.files = files;
        if (std::optional<struct stat> st = summary_.file())
            out_.untouchable.push_back({id_from(*st), "the summary " + o.summary->string()});
    }

    int run();

  private:
    void convert_all(bool& interrupted);
    std::optional<InputFile> next_file(Walk& walk);
    void feed(Walk& walk, bool& more);
    bool settle_or_start(InputFile f, WorkerProcess& w);  // true when w got it
    bool wait_for_events();                               // false on SIGINT or SIGTERM
    void finish(const InputFile& f, JobResult r);
    void record(const InputFile& f, uint64_t size, const std::string& sha, const FileResult& r,
                double ms);

    const BatchOptions& options_;
    const Conversion& conversion_;
    OutputFolder& out_;
    std::ostream& err_;
    Progress progress_;
    Summary summary_;
    std::optional<Journal> journal_;
    ResumeState made_;
    SignalGuard signals_;
    OutputClaims claims_;
    std::vector<std::unique_ptr<WorkerProcess>> workers_;
    std::deque<InputFile> handed_back_;  // queued to a worker that died before starting them
    Totals totals_;
    Failures failures_;
    Clock::time_point start_ = Clock::now();
};

// Whatever stops the run, the summary gets its totals and the terminal its
// final line; the trouble is reported after them.
int BatchRun::run() {
    bool interrupted = false;
    std::string trouble;
    try {
        convert_all(interrupted);
    } catch (const std::exception& e) {
        trouble = e.what();
    }
    workers_.clear();  // kills them, and what still runs, and removes their temporary files
    const std::string unwritten = summary_.close(totals_, seconds_since(start_), interrupted);
    progress_.finish(totals_, seconds_since(start_), interrupted, options_.summary.has_value());
    failures_.write(err_);
    if (!trouble.empty()) throw std::runtime_error(trouble);
    if (!unwritten.empty()) err_ << "korvala batch: " << unwritten << "\n" << std::flush;
    if (interrupted) return kInterruptedStatus;
    return totals_.failed() || totals_.unread_folders || totals_.unjournaled || !unwritten.empty()
               ? 1
               : 0;
}

void BatchRun::convert_all(bool& interrupted) {
    // Forked before anything of size exists here, so each fork copies little.
    const size_t jobs = size_t(options_.jobs > 0 ? options_.jobs : usable_cores());
    for (size_t i = 0; i < jobs; ++i)
        workers_.push_back(std::make_unique<WorkerProcess>(out_, conversion_, options_));
    // Read before this run's journal replaces the old one: even without
    // --resume, it tells which outputs an earlier run made.
    made_ = ResumeState::load(out_, conversion_.options_fingerprint);
    journal_.emplace(out_, options_.shard, options_.resume);

    Walk walk(options_.inputs, conversion_.extension);
    bool more = true;
    while (!interrupted) {
        feed(walk, more);
        if (std::none_of(workers_.begin(), workers_.end(), [](auto& w) { return w->busy(); }))
            break;
        interrupted = !wait_for_events();
        summary_.flush_now_and_then(seconds_since(start_));
        progress_.show(totals_, seconds_since(start_));
    }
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
                if (!f)
                    more = false;
                else if (settle_or_start(std::move(*f), *w))
                    break;
            }
        }
}

// Files of other shards are passed over without a record. count_and_sweep applies the same test,
// so the total it counted matches the files that come out here.
std::optional<InputFile> BatchRun::next_file(Walk& walk) {
    for (;;) {
        std::optional<InputFile> f = walk.next();
        if (!f || !options_.shard || in_shard(*f, *options_.shard)) return f;
    }
}

bool BatchRun::settle_or_start(InputFile f, WorkerProcess& w) {
    if (!f.unreadable.empty()) {
        ++totals_.unread_folders;
        failures_.add(f, {FileResult::Status::Error, f.unreadable});
        summary_.add_folder(f);
        return false;
    }
    if (const std::string* first = claims_.claim(f)) {
        const std::optional<Stamp> input = stamp_of(f.path);
        record(f, input ? input->size : 0, "",
               {FileResult::Status::Error, "same output " + f.output + " as " + *first}, 0);
        return false;
    }
    f.made = made_.made(f.output);
    if (options_.resume) {
        const std::optional<Stamp> input = stamp_of(f.path);
        if (!input) {
            record(f, 0, "",
                   {FileResult::Status::Error,
                    "cannot read " + f.path.string() + ": " + std::strerror(errno)},
                   0);
            return false;
        }
        if (made_.done(f, out_, *input)) {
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
        w = std::make_unique<WorkerProcess>(out_, conversion_, options_);
    }
    return true;
}

void BatchRun::finish(const InputFile& f, JobResult r) {
    if (r.result.status == FileResult::Status::Ok && r.input && r.output) {
        std::string lost =
            journal_->record(f, conversion_.options_fingerprint, *r.input, *r.output);
        if (!lost.empty()) {
            ++totals_.unjournaled;
            r.result.message = std::move(lost);
        }
    }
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

// Counts this run's files (so the progress line knows the total) and sweeps a killed run's
// temporary files: with --shard only this share's, as other shards may be writing into the same
// folder right now (the lock keeps out any run that is not a shard of the same count).
uint64_t count_and_sweep(const BatchOptions& options, const Conversion& conversion,
                         const OutputFolder& out) {
    const std::vector<Leftover> leftovers = find_leftovers(out);
    std::unordered_set<std::string> theirs, mine;
    for (const Leftover& l : leftovers) theirs.insert(l.output);
    uint64_t files = 0;
    Walk walk(options.inputs, conversion.extension);
    while (std::optional<InputFile> f = walk.next()) {
        if (!f->unreadable.empty()) continue;
        if (options.shard && !in_shard(*f, *options.shard)) continue;
        ++files;
        if (theirs.count(f->output)) mine.insert(f->output);
    }
    for (const Leftover& l : leftovers)
        if (!options.shard || mine.count(l.output)) remove_leftover(out, l);
    return files;
}

// Refuses a missing input, and a summary that is one of the inputs (any
// shard's), before anything is made or opened: opening the summary truncates it.
void check_inputs(const BatchOptions& options, const Conversion& conversion) {
    Walk walk(options.inputs, conversion.extension);
    struct stat summary {};
    if (!options.summary || ::stat(options.summary->c_str(), &summary) != 0) return;
    while (std::optional<InputFile> f = walk.next()) {
        struct stat st {};
        if (f->unreadable.empty() && ::stat(f->path.c_str(), &st) == 0 &&
            id_from(st) == id_from(summary))
            throw UsageError("--summary: " + options.summary->string() + " is the input " +
                             f->path.string());
    }
}

}  // namespace

int run_batch(const BatchOptions& options, const Conversion& conversion, std::ostream& err) {
    check(options, conversion);
    make_room_for(size_t(options.jobs > 0 ? options.jobs : usable_cores()));
    check_inputs(options, conversion);
    OutputFolder out = open_output_folder(options);
    const FolderLock lock(out, options.shard);
    const uint64_t files = count_and_sweep(options, conversion, out);
    prepare_workers(conversion);
    BatchRun run(options, conversion, out, err, files);
    return run.run();
}

}  // namespace korvala
