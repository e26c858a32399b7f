// --transpose auto: the octave shift that puts the most notes on the neck.

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tabkit/model/song.h"

namespace korvala {

struct OctaveChoice {
    int semitones = 0;     // a multiple of 12
    uint64_t on_neck = 0;  // notes a string can hold at frets 0 to max_fret after the shift
    uint64_t total = 0;
};

// The notes one string holds: from its open pitch to its highest fret's.
struct StringRange {
    int lowest = 0;
    int highest = 0;
};

// strings: in any order. Ties go to the smaller shift, then to the upward one.
OctaveChoice best_octave(const std::vector<const tabkit::Track*>& tracks,
                         const std::vector<StringRange>& strings);

// The same for open strings in force (capo included) fretted up to max_fret.
OctaveChoice best_octave(const std::vector<const tabkit::Track*>& tracks,
                         const std::vector<int>& strings, int max_fret = 21);

}  // namespace korvala
