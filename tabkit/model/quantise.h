// Onsets and lengths on a grid of note values, for the writers that notate
// rhythm (the ASCII rhythm line, MusicXML): which grid fits the music, beat
// by beat, and where a tick lies on it.

#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tabkit/model/song.h"

namespace tabkit {

// Quantised time counts this many units a whole note: every grid below
// (powers of two up to 128, three times them up to 192) is a whole number
// of units a step.
constexpr int64_t kUnitsPerWhole = 384;

// Beats [first, end) written as triplets on `grid` (12 or 24 steps a whole
// note); a beat is a quarter note, beat k starting at tick k * division.
struct TripletBeats {
    Tick first = 0;
    Tick end = 0;
    int grid = 12;
    bool operator==(const TripletBeats&) const = default;
};

// A straight grid for the song and the beats that are triplets instead,
// sorted and apart. A grid set by hand has no triplet beats.
struct GridPlan {
    int grid = 16;
    std::vector<TripletBeats> triplets;

    // The grid the tick's beat is rounded to.
    int grid_at(Tick tick, Tick division) const {
        if (triplets.empty() || division == 0) return grid;
        const Tick beat = tick / division;
        auto after = std::upper_bound(triplets.begin(), triplets.end(), beat,
                                      [](Tick b, const TripletBeats& t) { return b < t.first; });
        if (after == triplets.begin()) return grid;
        const TripletBeats& t = *(after - 1);
        return beat < t.end ? t.grid : grid;
    }
};

// The grids the onsets of tabs' columns fit. Straight: the coarsest of
// eighths, sixteenths and 32nds that puts every onset within a tenth of a
// beat of a grid point (32nds only where they lie at most a third as far
// from the onsets as sixteenths; sixteenths where none fits). A beat is a
// triplet (eighth triplets, else sixteenth triplets) where its onsets, of
// every track, fit that grid within a tenth of a beat and lie at most half
// as far from it in all as from the straight grid, with at least one onset
// well off the straight grid (more than a quarter of its step) and twice as
// near the triplet point; a beat with only one such onset needs another
// such beat within two beats of it, so one late note stays straight. Where
// no straight grid fits every onset (playing with no tempo map to follow),
// no beat is a triplet on its own: the whole song is on a triplet grid only
// where that fits every onset and lies at most half as far in all. A song
// whose onsets all lie in triplet beats of one grid is on that grid
// throughout. Sixteenths where the song has no ticks a beat or no notes.
GridPlan choose_grids(const Song& song, const std::vector<TabTrack>& tabs);

// Division and remainder of 32-bit numbers by one divisor, by multiplying:
// exact for every 32-bit numerator and a divisor from 2 up (Lemire, Kaser
// and Kurz, "Faster remainder by direct computation", 2019). A writer
// divides every column's onset and end by the ticks of a whole note, and a
// division costs many times a multiplication.
class Divisor32 {
  public:
    explicit Divisor32(uint32_t d) : d_(std::max<uint32_t>(d, 2)), m_(~uint64_t(0) / d_ + 1) {}
    uint32_t quotient(uint32_t n) const {
        return uint32_t((static_cast<unsigned __int128>(m_) * n) >> 64);
    }
    uint32_t remainder(uint32_t n) const {
        const uint64_t low = m_ * n;
        return uint32_t((static_cast<unsigned __int128>(low) * d_) >> 64);
    }
    uint32_t divisor() const { return d_; }

  private:
    uint32_t d_;
    uint64_t m_;  // the ceiling of 2^64 / d_
};

// Ticks to units, rounded to the nearest step of the grid of the tick's beat.
class Quantiser {
  public:
    // A division up to 32767 and a grid up to 192 keep rest * grid in 32 bits.
    Quantiser(int division, int grid) : Quantiser(division, GridPlan{grid, {}}) {}
    Quantiser(int division, GridPlan plan)
        : ticks_per_whole_(4 * uint64_t(std::clamp(division, 1, 32767))),
          per_whole_(uint32_t(ticks_per_whole_)),
          grid_(uint64_t(std::clamp(plan.grid > 0 ? plan.grid : 16, 1, 192))),
          step_(kUnitsPerWhole / int64_t(grid_)),
          plan_(std::move(plan)) {}
    int64_t at(Tick tick) const {
        return plan_.triplets.empty() ? at(tick, grid_, step_) : at_in_beat(tick);
    }
    // The straight grid's step, and the step of the grid of the tick's beat.
    int64_t step() const { return step_; }
    int64_t step_at(Tick tick) const { return plan_.triplets.empty() ? step_ : step_in_beat(tick); }

  private:
    // Kept out of line: most songs have no triplet beats, and at() is asked
    // for every column's onset and end.
    int64_t at_in_beat(Tick tick) const;
    int64_t step_in_beat(Tick tick) const;

    // In 32 bits where the tick fits: a writer asks for every column's
    // onset and end, and 64-bit divisions are most of what that costs.
    int64_t at(Tick tick, uint64_t grid, int64_t step) const {
        if (tick <= UINT32_MAX) {
            const auto per_whole = uint32_t(ticks_per_whole_);
            const uint32_t wholes = per_whole_.quotient(uint32_t(tick));
            const uint32_t rest = uint32_t(tick) - wholes * per_whole;
            const uint32_t steps = per_whole_.quotient(rest * uint32_t(grid) + per_whole / 2);
            return int64_t(wholes) * kUnitsPerWhole + int64_t(steps) * step;
        }
        const uint64_t wholes = tick / ticks_per_whole_;
        const uint64_t rest = tick % ticks_per_whole_;
        const uint64_t steps = (rest * grid + ticks_per_whole_ / 2) / ticks_per_whole_;
        return int64_t(wholes) * kUnitsPerWhole + int64_t(steps) * step;
    }

    uint64_t ticks_per_whole_;
    Divisor32 per_whole_;
    uint64_t grid_;
    int64_t step_;
    GridPlan plan_;
};

}  // namespace tabkit
