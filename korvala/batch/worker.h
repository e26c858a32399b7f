// One conversion in a forked child: limits set in the child, the output written
// to a temporary name and renamed into place, the result sent back on a pipe.

#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "batch.h"
#include "fd.h"
#include "walk.h"

namespace korvala {

using Clock = std::chrono::steady_clock;

// The name a child writes before renaming, beside the output: ".a.txt.korvala-tmp-PID".
std::filesystem::path temp_name(const std::filesystem::path& output, pid_t pid);
inline constexpr std::string_view kTempMark = ".korvala-tmp-";

// Work every child would repeat, done once in the batch process before the first fork.
void prepare_children();

class Worker {
  public:
    // Forks the child, which converts file into out_dir. Throws runtime_error when fork fails.
    Worker(const InputFile& file, const std::filesystem::path& out_dir,
           const Conversion& conversion, const BatchOptions& options);
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // A child still running is killed; its temporary file is removed.
    ~Worker();

    const InputFile& file() const { return file_; }
    int report_fd() const { return report_.get(); }  // -1 once the child closed it
    int exit_fd() const { return pidfd_.get(); }      // readable when the child has ended
    Clock::time_point deadline() const { return deadline_; }
    Clock::time_point started() const { return started_; }

    // Reads what the child has sent so far.
    void read_report();
    // SIGKILL for running past the deadline; reap() then reports a timeout.
    void kill_for_timeout();
    // Waits for the ended child and returns what happened. The output is in
    // place when the status is Ok, and neither it nor the temporary file exists otherwise.
    FileResult reap();
    const std::string& sha256() const { return sha256_; }

  private:
    const InputFile& file_;
    std::filesystem::path output_;
    pid_t pid_ = -1;
    Fd report_, pidfd_;
    std::string received_, sha256_;
    Clock::time_point started_, deadline_;
    double timeout_seconds_;
    bool timed_out_ = false, reaped_ = false;
};

}  // namespace korvala
