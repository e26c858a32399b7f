// Octave choice by counting: one histogram of pitches, then each shift
// scored against it, so a million notes cost one pass.

#include "transpose.h"

#include <cstdlib>

namespace korvala {

namespace {

constexpr int kOctaves = 4;  // shifts from -48 to 48 semitones

bool on_neck(int pitch, const std::vector<StringRange>& strings) {
    for (const StringRange& s : strings)
        if (pitch >= s.lowest && pitch <= s.highest) return true;
    return false;
}

}  // namespace

OctaveChoice best_octave(const std::vector<const tabkit::Track*>& tracks,
                         const std::vector<int>& strings, int max_fret) {
    std::vector<StringRange> ranges;
    for (int open : strings) ranges.push_back({open, open + max_fret});
    return best_octave(tracks, ranges);
}

OctaveChoice best_octave(const std::vector<const tabkit::Track*>& tracks,
                         const std::vector<StringRange>& strings) {
    std::array<uint64_t, 256> count{};
    uint64_t total = 0;
    for (const tabkit::Track* t : tracks)
        for (const tabkit::Note& n : t->notes) ++count[n.pitch], ++total;
    OctaveChoice best{0, 0, total};
    bool first = true;
    for (int k : {0, 1, -1, 2, -2, 3, -3, 4, -4}) {  // the order ties are broken in
        static_assert(kOctaves == 4);
        uint64_t placed = 0;
        for (int pitch = 0; pitch < 256; ++pitch)
            if (count[std::size_t(pitch)] && on_neck(pitch + 12 * k, strings))
                placed += count[std::size_t(pitch)];
        if (first || placed > best.on_neck) best = {12 * k, placed, total};
        first = false;
    }
    return best;
}

}  // namespace korvala
