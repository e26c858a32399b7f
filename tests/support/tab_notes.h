// The notes a tab score should hold, as plain values a test can compare:
// pitch at sounding pitch, string 0 the lowest (as placements count), fret
// counted from the capo.

#pragma once

#include <algorithm>
#include <ostream>
#include <tuple>
#include <vector>

struct TabNote {
    int pitch = 0;
    int string = 0;
    int fret = 0;
    auto operator<=>(const TabNote&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TabNote& n) {
    return out << "{pitch " << n.pitch << ", string " << n.string << ", fret " << n.fret << "}";
}

// One part's notes, sorted, so scores that group or order chords differently compare equal.
using TabNotes = std::vector<TabNote>;

inline TabNotes sorted(TabNotes notes) {
    std::sort(notes.begin(), notes.end());
    return notes;
}
