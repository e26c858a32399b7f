// The steps of korvala's own formats before a writer: read, choose,
// transpose, group into columns and place.

#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

#if !defined(__EMSCRIPTEN__)
#include <thread>
#endif

#include "options.h"
#include "tabkit/fingering.h"
#include "tabkit/song.h"

namespace korvala {

struct Converted {
    tabkit::Song song;
    tabkit::Tuning tuning;  // the strings the placement used (an octave up with --classic-strings)
    int capo = 0;
    int semitones = 0;      // the transposition applied to the notes
    std::vector<tabkit::TabTrack> tabs;
};

// Reads and places. The tabs point into the returned song, so it is handed
// out whole. Throws LoadError and UsageError. With place_now false the tabs
// come with their columns only, for place_track or BackgroundPlacement.
Converted convert(const Options& options, const tabkit::Tuning& tuning, bool place_now = true);

// Places c.tabs[i] as convert() does.
void place_track(const Options& options, Converted& c, std::size_t i);

// The tracks of c placed on a thread of their own, so a writer can format
// the first tracks while the later ones are placed. The classic placement
// spreads over `threads` threads from there, the tracks side by side; the
// playable one, which spreads over the budget itself, places them in turn.
class BackgroundPlacement {
  public:
    BackgroundPlacement(const Options& options, Converted& c, unsigned threads);
    ~BackgroundPlacement();  // waits for the last track
    BackgroundPlacement(const BackgroundPlacement&) = delete;
    BackgroundPlacement& operator=(const BackgroundPlacement&) = delete;

    // Returns once c.tabs[t] is placed; callable from any thread. Rethrows
    // what stopped the placement.
    void wait(std::size_t t) const;

  private:
    std::vector<std::atomic<int>> state_;  // a track's: 0 pending, 1 placed, 2 failed
    std::exception_ptr failure_;
#if !defined(__EMSCRIPTEN__)
    std::thread thread_;
#endif
};

// The playable placement's settings for a tuning and capo.
tabkit::FingeringOptions fingering_options(const Fingering& f, const tabkit::Tuning& tuning, int capo);

// Raises every note by semitones; a pitch pushed past 0 or 255 stays at the
// edge, where the placement marks it off the neck all the same.
void transpose_notes(tabkit::Song& song, int semitones);

}  // namespace korvala
