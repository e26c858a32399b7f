// The batch's worker processes. Each is forked once when a run starts, takes
// one file at a time over a pipe and converts it in a child of its own, forked
// per file, under the time and memory limits. The worker, not the child,
// creates the temporary file and renames it into place, so nothing but the
// worker touches OUTDIR's names and a child killed at any point leaves only
// an unlinked file behind.

#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "batch.h"
#include "fd.h"
#include "resume.h"
#include "walk.h"
#include "wire.h"

namespace korvala {

using Clock = std::chrono::steady_clock;

// The name a worker writes before renaming, beside the output: ".a.txt.korvala-tmp-PID".
std::filesystem::path temp_name(const std::filesystem::path& output, pid_t pid);
inline constexpr std::string_view kTempMark = ".korvala-tmp-";

// What a worker reports for one file.
struct JobResult {
    FileResult result;
    std::string sha256;           // empty when the input was not read
    std::optional<Stamp> input;   // empty when it could not be read
    std::optional<Stamp> output;  // of the output in place, when ok
    double milliseconds = 0;
};

// Work every worker and child would repeat, done once in the batch process before the first fork.
void prepare_workers();

class WorkerProcess {
  public:
    // Forks the worker. Throws runtime_error when that fails.
    WorkerProcess(const std::filesystem::path& out_dir, const Conversion& conversion,
                  const BatchOptions& options);
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;
    // Kills the worker (and with it its child) and removes the temporary file
    // of the file it had, which is left unrecorded.
    ~WorkerProcess();

    pid_t pid() const { return pid_; }
    int result_fd() const { return results_.get(); }
    int exit_fd() const { return pidfd_.get(); }  // readable when the worker has ended
    bool busy() const { return job_.has_value(); }
    const InputFile& file() const { return *job_; }

    // Hands the worker its next file. False when the worker is gone.
    bool start(InputFile file);
    // Reads what the worker sent; the file's result once it is complete,
    // after which the worker is idle again.
    std::optional<JobResult> read_result();
    // After exit_fd() became readable: waits for the worker. When it died with
    // a file, returns that file's result (what it sent, or crashed) with its
    // temporary file and any stale output removed.
    std::optional<JobResult> reap();

  private:
    std::optional<JobResult> take_result();

    std::filesystem::path out_dir_;
    pid_t pid_ = -1;
    Fd jobs_, results_, pidfd_;
    FrameBuffer received_;
    std::optional<InputFile> job_;
    Clock::time_point started_;
    bool reaped_ = false;
};

}  // namespace korvala
