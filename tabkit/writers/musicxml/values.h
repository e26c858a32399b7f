// A staff's chords and rests in a measure as written note values: types,
// dots, ties, and triplet beats as whole 3:2 groups.

#pragma once

#include <array>
#include <utility>
#include <vector>

#include "tabkit/writers/musicxml/staff.h"
#include "tabkit/writers/musicxml/timeline.h"

namespace tabkit::musicxml {

// A chord or rest, or a part of one, as one written note value: a type (0 whole .. 7 a 128th),
// dots, and whether it belongs to a triplet beat.
struct NoteValue {
    Pos start = 0;
    Pos length = 0;
    int type = 0;
    int dots = 0;
    bool triplet = false;
    bool tuplet_start = false;
    bool tuplet_stop = false;
    const Chord* chord = nullptr;  // nullptr for a rest
};

constexpr std::array<const char*, 8> kTypeNames{"whole", "half", "quarter", "eighth",
                                                "16th",  "32nd", "64th",    "128th"};

// Lists every measure reuses, so a measure costs no allocation once the
// lists have grown to the busiest one.
struct SpellScratch {
    struct Span {
        Pos start, end;
        const Chord* chord;
    };
    std::vector<Span> spans;
    std::vector<Pos> boundaries;
    std::vector<bool> triplet_beat;
    std::vector<Pos> splits;
    std::vector<std::pair<int, int>> values;
};

// Every chord and rest of one staff in one measure as note values. A beat
// with a boundary off the binary grid is written as one 3:2 triplet group, so
// tuplets are always complete; cuts is where a direction must find a note.
void measure_values(const Staff& staff, const Measure& m, const std::vector<Pos>& cuts, Pos whole,
                    SpellScratch& scratch, std::vector<NoteValue>& values);

}  // namespace tabkit::musicxml
