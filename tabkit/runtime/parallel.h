// Work spread over threads for large songs. Small songs never start a
// thread: below a few thousand notes the start costs more than it gives.
// The budget is one setting for the process: korvala's --threads sets it,
// a batch's conversions and the web page run on the caller's thread alone.

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tabkit {

// Notes below which a stage stays on the caller's thread: handing out the
// work would cost more than it saves.
inline constexpr std::size_t kParallelNotes = 8192;
// Whether a stage over this many notes (or elements) is worth handing to
// threads at all; whether there are threads to be had is the budget's part.
inline bool enough_for_threads(std::size_t notes) { return notes >= kParallelNotes; }

// 0 asks for one thread per core. Built without threads (the web page),
// the budget stays 1 whatever is asked.
void set_thread_budget(unsigned threads);

// The threads a stage may use, the caller's own among them: at least 1.
unsigned thread_budget();

// Starts the helper threads of the budget on a thread of their own, so that
// their start overlaps the caller's work: for a caller that knows a large
// song is coming. Without it they start when first needed; either way they
// wait for work until the process ends.
void start_helpers();

// Runs task(0) .. task(count - 1) on up to thread_budget() threads, the
// caller's among them, each index exactly once, and returns when all are
// done. Tasks run in no set order. If tasks throw, the remaining ones are
// skipped and the first exception is rethrown here once every thread has
// stopped.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task);
// The same on up to `threads` threads whatever the budget, for a caller
// handed its own count (tests, or a share of the budget).
void parallel_for(std::size_t count, unsigned threads,
                  const std::function<void(std::size_t)>& task);

// Elements [first, end) of part `part` of a whole cut into parts, such as
// the tracks of a song: one track often holds most of the notes, so a pass
// over them goes by stretches, not a track a thread.
struct Stretch {
    std::size_t part, first, end;
};
inline constexpr std::size_t kStretchLength = std::size_t(1) << 16;
// Stretches of at most `length` elements covering parts of the given sizes, in order.
std::vector<Stretch> stretches_of(const std::vector<std::size_t>& sizes,
                                  std::size_t length = kStretchLength);
// task(i) for each of stretches[i]: on the threads when they hold
// kParallelNotes elements or more, else on the caller's.
void for_each_stretch(const std::vector<Stretch>& stretches,
                      const std::function<void(std::size_t)>& task);

// Output made in pieces that can be formatted independently and must be
// written in order: format(i, text) fills piece i (text comes empty),
// write(text) takes the pieces in order 0, 1, 2, ... on the caller's thread.
// At most `window` pieces are held at a time, so memory stays bounded
// whatever the song's length; later pieces are formatted while earlier ones
// are written. If format or write throws, no piece after the failed one is
// written, and the first exception is rethrown here once every thread has
// stopped. On up to `threads` threads, 0 the budget; on one, each piece is
// formatted and written before the next.
void ordered_pieces(std::size_t count, std::size_t window,
                    const std::function<void(std::size_t, std::string&)>& format,
                    const std::function<void(const std::string&)>& write, unsigned threads = 0);

// ordered_pieces telling each format which worker runs it (0 the caller, the
// helpers 1 up to ordered_workers(count) - 1), so it can keep state of its
// own per worker, and each write which piece it takes.
std::size_t ordered_workers(std::size_t count);
void ordered_worker_pieces(
    std::size_t count, std::size_t window,
    const std::function<void(std::size_t worker, std::size_t piece, std::string&)>& format,
    const std::function<void(std::size_t piece, const std::string&)>& write, unsigned threads = 0);

}  // namespace tabkit
