// How place_playable cuts a long track for its parallel search. Callers use
// place_playable (fingering.h); tests make the pieces small so that every
// path of the search across piece boundaries runs on short tracks.

#pragma once

#include <cstddef>
#include <vector>

#include "tabkit/placement/fingering.h"

namespace tabkit::detail {

// What the search across pieces did, for tests to see that each way through
// it ran.
struct SplitCounts {
    std::size_t segments = 0;      // 0: the track was searched in one piece
    std::size_t met_at_entry = 0;  // pieces whose guessed start was right
    std::size_t met_later = 0;     // pieces searched again part way
    std::size_t never_met = 0;     // pieces searched again whole
    bool in_order = false;         // cut, then searched again in one piece after all
};

struct PlayableSplit {
    std::size_t min_columns = 20000;  // fewer columns, or a budget of one thread: one search
    std::size_t segment_columns = 0;  // 0: from the thread budget, at least 4096
    std::size_t warmup = 256;         // columns a piece's search starts before its own
    SplitCounts* counts = nullptr;
};

// place_playable with the cut given; the same placements whatever the cut.
std::vector<Placement> place_playable(const Notes& notes, const std::vector<Column>& columns,
                                      const FingeringOptions& options, const PlayableSplit& split);

}  // namespace tabkit::detail
