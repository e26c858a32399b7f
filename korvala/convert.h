// The steps of korvala's own formats before a writer: read, choose,
// transpose, group into columns and place.

#pragma once

#include <cstddef>
#include <vector>

#include "options.h"
#include "tabkit/placement/fingering.h"
#include "tabkit/model/song.h"

namespace korvala {

struct Converted {
    tabkit::Song song;
    tabkit::Tuning tuning;  // the strings the placement used (an octave up with --classic-strings)
    int capo = 0;
    int semitones = 0;      // the transposition applied to the notes
    std::vector<tabkit::TabTrack> tabs;
};

// Reads and places. The tabs point into the returned song, so it is handed
// out whole. Throws LoadError and UsageError.
Converted convert(const Options& options, const tabkit::Tuning& tuning);

// The playable placement's settings for a tuning and capo.
tabkit::FingeringOptions fingering_options(const Fingering& f, const tabkit::Tuning& tuning, int capo);

// Raises every note by semitones; a pitch pushed past 0 or 255 stays at the
// edge, where the placement marks it off the neck all the same.
void transpose_notes(tabkit::Song& song, int semitones);

}  // namespace korvala
