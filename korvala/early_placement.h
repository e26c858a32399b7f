// The classic placement of a large song, track by track, on a thread of its
// own while the reader goes on to the next tracks: by the time the file is
// read, all but its last track are placed.

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#if !defined(__EMSCRIPTEN__)
#include <thread>
#endif

#include "options.h"
#include "tabkit/load.h"
#include "tabkit/song.h"

namespace korvala {

class EarlyPlacement {
  public:
    // Whether a run with these options may place while it reads: the classic
    // placement, columns of equal onsets only and no transposition, which
    // need nothing of the tracks read later; a file large enough to pay for
    // a thread; more than one thread in the budget.
    static bool applies(const Options& options, const std::string& path);

    // tuning: the strings the placement uses, as convert() sets them.
    EarlyPlacement(const Options& options, const tabkit::Tuning& tuning, int capo);
    ~EarlyPlacement();  // stops the thread, leaving what it has not reached
    EarlyPlacement(const EarlyPlacement&) = delete;
    EarlyPlacement& operator=(const EarlyPlacement&) = delete;

    const tabkit::TrackHandOff& hand_off() const { return hand_off_; }

    // Once the read is over: waits for the thread, then hands over track
    // index's columns and placements if it placed that track from exactly
    // these notes. Tracks the choice leaves out or thins are not placed early.
    struct Placed {
        std::vector<tabkit::Column> columns;
        std::vector<tabkit::Placement> placements;
    };
    std::optional<Placed> take(std::size_t index, std::span<const tabkit::Note> notes);

  private:
    struct Track {
        std::span<const tabkit::Note> notes;
        std::optional<Placed> placed;
    };
    void run();
    void finish();  // no more tracks: the thread ends once it has placed the queued ones
    void stop();    // the notes are about to go: the thread ends before the next track

    const Options& options_;
    tabkit::Tuning tuning_;
    int capo_;
    uint16_t kept_;
    tabkit::TrackHandOff hand_off_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Track> tracks_;  // by index; references stay put as it grows
    std::size_t next_ = 0;      // the first track not yet taken by the thread
    bool finished_ = false, stopped_ = false;
#if !defined(__EMSCRIPTEN__)
    std::thread thread_;
#endif
};

}  // namespace korvala
