// How place_classic_tracks cuts long tracks. Callers use the form in
// classic.h; tests make the segments small so that every way of putting a
// segment right runs on short tracks.

#pragma once

#include <cstddef>
#include <vector>

#include "tabkit/bridge/classic.h"
#include "tabkit/runtime/parallel.h"

namespace tabkit::detail {

// What putting the segments right did, for tests to see each way run.
struct ClassicCounts {
    std::size_t segments = 0;      // placed in segments, counting whole tracks as one
    std::size_t met_at_entry = 0;  // segments whose guessed hand was right
    std::size_t met_later = 0;     // placed again part way
    std::size_t never_met = 0;     // placed again whole
    std::size_t in_order = 0;      // tracks whose columns share notes: placed in one piece
    ClassicCounts& operator+=(const ClassicCounts& o) {
        segments += o.segments;
        met_at_entry += o.met_at_entry;
        met_later += o.met_later;
        never_met += o.never_met;
        in_order += o.in_order;
        return *this;
    }
};

struct ClassicSplit {
    std::size_t min_notes = kParallelNotes;  // fewer in all: one thread; in a track: it stays whole
    std::size_t segment_notes = 0;  // 0: about three segments a thread, at least fewest_notes
    std::size_t fewest_notes = 8192;
    std::size_t warmup = 64;  // columns walked before a segment to guess its hand
    ClassicCounts* counts = nullptr;
};

// place_classic_tracks with the cut given; the same placements whatever the cut.
void place_classic_tracks(const std::vector<ClassicTrack>& tracks, const ClassicOptions& options,
                          unsigned threads, const ClassicSplit& split);

}  // namespace tabkit::detail
