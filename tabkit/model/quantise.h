// Onsets and lengths on a grid of note values, for the writers that notate
// rhythm (the ASCII rhythm line, MusicXML): which grid fits the music, and
// where a tick lies on it.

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

// The grid, in steps a whole note, that the onsets of tabs' columns fit: the
// coarsest of eighths, sixteenths and 32nds that puts every onset
// within a tenth of a beat of a grid point; a triplet grid (eighth or
// sixteenth triplets) instead only where it fits every onset too and lies
// at most half as far from them in all, so straight music stays straight.
// Sixteenths where none of these fits every onset, and where the song has no
// ticks a beat or no notes.
int choose_grid(const Song& song, const std::vector<TabTrack>& tabs);

// Ticks to units, rounded to the nearest step of the grid.
class Quantiser {
  public:
    // A division up to 32767 and a grid up to 192 keep rest * grid in 32 bits.
    Quantiser(int division, int grid)
        : ticks_per_whole_(4 * uint64_t(std::clamp(division, 1, 32767))),
          grid_(uint64_t(std::clamp(grid > 0 ? grid : 16, 1, 192))),
          step_(kUnitsPerWhole / int64_t(grid_)) {}
    // In 32 bits where the tick fits: a writer asks for every column's
    // onset and end, and 64-bit divisions are most of what that costs.
    int64_t at(Tick tick) const {
        if (tick <= UINT32_MAX) {
            const auto per_whole = uint32_t(ticks_per_whole_);
            const uint32_t wholes = uint32_t(tick) / per_whole;
            const uint32_t rest = uint32_t(tick) - wholes * per_whole;
            const uint32_t steps = (rest * uint32_t(grid_) + per_whole / 2) / per_whole;
            return int64_t(wholes) * kUnitsPerWhole + int64_t(steps) * step_;
        }
        const uint64_t wholes = tick / ticks_per_whole_;
        const uint64_t rest = tick % ticks_per_whole_;
        const uint64_t steps = (rest * grid_ + ticks_per_whole_ / 2) / ticks_per_whole_;
        return int64_t(wholes) * kUnitsPerWhole + int64_t(steps) * step_;
    }
    int64_t step() const { return step_; }

  private:
    uint64_t ticks_per_whole_;
    uint64_t grid_;
    int64_t step_;
};

}  // namespace tabkit
