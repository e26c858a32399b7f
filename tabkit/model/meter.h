// Musical time over ticks: where the bars fall (from the time signatures) and
// how many seconds a tick lies from the start (from the tempo map). Both are
// cursors over the song's own lists, so a writer walking a million notes keeps
// nothing per bar or per note.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tabkit/model/song.h"

namespace tabkit {

struct Bar {
    uint64_t number = 1;      // 1-based, counted from the start of the file
    Tick start = 0;           // first tick of the bar
    Tick length = 0;          // ticks to the next bar (a bar cut short by a change ends there)
    TimeSignature signature;  // in force over the bar; its tick is where it took effect
};

// Bars of a song: 4/4 from tick 0 until the first time signature, each
// signature starting a fresh bar where it takes effect (mid-bar changes cut the
// bar before short). A signature that cannot make a bar of at least one tick
// (numerator or denominator below 1) is ignored. A division of 0 or less gives
// no bars at all.
class Meter {
  public:
    explicit Meter(const Song& song);

    bool has_bars() const { return !segments_.empty(); }
    // The bar holding tick. Requires has_bars().
    Bar bar_at(Tick tick) const;
    // The bar after bar. Requires has_bars().
    Bar next(const Bar& bar) const { return bar_at(bar.start + bar.length); }

  private:
    struct Segment {
        Tick start = 0;
        uint64_t first_bar = 1;
        TimeSignature signature;
    };
    Tick bar_offset(const Segment& s, uint64_t k) const;  // start of its k-th bar, from s.start
    std::vector<Segment> segments_;                       // one per signature in force
    Tick division_ = 0;
};

// The bar of ever later ticks, as the writers walk a track: a tick inside the
// bar found last costs a comparison, where Meter::bar_at divides.
class BarCursor {
  public:
    explicit BarCursor(const Meter& meter) : meter_(&meter) {}
    // The bar holding tick. Requires meter.has_bars().
    const Bar& at(Tick tick) {
        if (!valid_ || tick < bar_.start || tick - bar_.start >= bar_.length) {
            bar_ = meter_->bar_at(tick);
            valid_ = true;
        }
        return bar_;
    }

  private:
    const Meter* meter_;
    Bar bar_;
    bool valid_ = false;
};

// Every bar that starts before end, in order: for short songs, tests and
// writers that need the list (a file's own ticks can make this very long).
std::vector<Bar> bars_before(const Song& song, Tick end);

// Seconds from the start of the file to a tick, at the tempi of the map
// (120 bpm before its first entry). Walks forward from the last tick asked
// for, so ever later ticks cost O(1) each; an earlier one starts again.
// A division of 0 or less gives 0 for every tick.
class TempoCursor {
  public:
    explicit TempoCursor(const Song& song) : song_(&song) {}
    double seconds_at(Tick tick);

  private:
    const Song* song_;
    std::size_t next_ = 0;    // tempo_map entry not yet reached
    Tick tick_ = 0;           // where the tempo in force began
    uint32_t usec_ = 500000;  // the tempo in force
    double seconds_ = 0;      // at tick_
};

// A tempo's beats a minute as the writers print them: at most two decimals,
// no trailing zeros ("120", "93.75").
std::string bpm_text(double bpm);

}  // namespace tabkit
