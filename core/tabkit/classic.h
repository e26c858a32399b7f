// The report's own fret placement, applied to korvala's columns: the core's
// insert_note chooses every string and fret, so both programs place alike.

#pragma once

#include <vector>

#include "tabkit/song.h"

namespace tabkit {

struct ClassicOptions {
    Tuning tuning;  // at sounding pitch, index 0 the lowest string
    int capo = 0;   // frets counted from it; a note below a string's capo pitch misses that string
    // The report's strings: an octave above the sounding pitch of the tuning.
    bool classic_strings = false;
};

// One placement per note. The hand starts at the report's position (string
// 3 from the top, fret 0) and follows the notes through the whole track. A
// later note of a column that takes the string of an earlier one leaves the
// earlier note unplaced (no free string), as the report overwrites it.
std::vector<Placement> place_classic(const std::vector<Note>& notes,
                                     const std::vector<Column>& columns,
                                     const ClassicOptions& options);

}  // namespace tabkit
