// The report's own fret placement, applied to korvala's columns: the core's
// search chooses every string and fret, so both programs place alike.

#pragma once

#include <vector>

#include "tabkit/model/song.h"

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
// Six strings at the nut go on the core's own fretboard, as the report
// places them; any other tuning of up to eight strings on a string set of the
// core's, the same search over those strings, with the frets of the
// tuning's instrument (at most the report's 21, counted from the capo). A
// short string keeps its open pitch under a capo below its start and holds no note below
// it. More strings throw std::invalid_argument, here and in
// place_classic_tracks.
std::vector<Placement> place_classic(const Notes& notes, const std::vector<Column>& columns,
                                     const ClassicOptions& options);

// A track for place_classic_tracks: notes and columns in, placements out.
struct ClassicTrack {
    const Notes* notes = nullptr;
    const std::vector<Column>* columns = nullptr;
    std::vector<Placement>* placements = nullptr;
    const Tuning* tuning = nullptr;  // the track's own instrument; null: the options'
};

// place_classic for each track, on up to `threads` threads (the caller's
// among them): tracks side by side, and a long track in segments placed at
// once and then put right in order, so every placement is the one
// place_classic makes. Songs of fewer than kParallelNotes notes are placed on
// the caller's thread.
void place_classic_tracks(const std::vector<ClassicTrack>& tracks, const ClassicOptions& options,
                          unsigned threads);

// Makes a track's placements ahead of place_classic_tracks, which then writes
// over them: for a caller with threads idle before the placement, as fresh
// memory costs its first touch.
void make_classic_room(const Notes& notes, std::vector<Placement>& placements);

}  // namespace tabkit
