// The batch's worker processes. Each is forked once when a run starts, takes
// one file at a time over a pipe and converts it in a child of its own, forked
// per file, under the time and memory limits; the child is the only one that
// reads the input. The worker, not the child, creates the temporary file and
// renames it into place, so nothing but the worker touches OUTDIR's names and
// a child killed at any point leaves only an unlinked file behind.

#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "fd.h"
#include "resume.h"
#include "walk.h"
#include "wire.h"

namespace korvala {

using Clock = std::chrono::steady_clock;

// What a worker reports for one file.
struct JobResult {
    FileResult result;
    std::string sha256;           // empty when the input was not read
    std::optional<Stamp> input;   // empty when it could not be read
    std::optional<Stamp> output;  // of the output in place, when ok
    double milliseconds = 0;
};

// Work every worker and child would repeat, done once in the batch process before the first fork.
void prepare_workers(const Conversion& conversion);

// Files a worker holds at once: the one it converts and the next, so it
// never waits for the batch process between files.
inline constexpr size_t kWorkerQueue = 2;

class WorkerProcess {
  public:
    // Forks the worker. Throws runtime_error when that fails.
    WorkerProcess(const OutputFolder& out, const Conversion& conversion,
                  const BatchOptions& options);
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;
    // Kills the worker (and with it its child) and removes the temporary file
    // of the file it had in hand, which is left unrecorded, and that file's
    // output when a batch made it (the journal says so).
    ~WorkerProcess();

    pid_t pid() const { return pid_; }
    int result_fd() const { return results_.get(); }
    int exit_fd() const { return pidfd_.get(); }  // readable when the worker has ended
    bool busy() const { return !queue_.empty(); }
    bool has_room() const { return queue_.size() < kWorkerQueue; }

    // Queues file for the worker. A worker gone meanwhile shows at its exit.
    void start(InputFile file);

    struct Finished {
        InputFile file;
        JobResult result;
    };
    // Reads what the worker sent: the files it finished since, in order.
    std::vector<Finished> read_results();

    struct Ended {
        std::vector<Finished> finished;    // what it sent before it ended
        std::vector<InputFile> unstarted;  // queued behind the file in hand, to hand on
    };
    // After exit_fd() became readable: waits for the worker. The file in hand,
    // if any, ends as crashed, with its temporary file and its stale output
    // (one a batch made) removed.
    Ended reap();

  private:
    void take_results(std::vector<Finished>& out);

    void clear_in_hand();

    const OutputFolder* out_;
    pid_t pid_ = -1;
    Fd results_, pidfd_;
    FrameBuffer received_;
    std::deque<std::pair<InputFile, Clock::time_point>> queue_;  // with when it was queued
    Clock::time_point last_result_;
    bool reaped_ = false;
};

}  // namespace korvala
