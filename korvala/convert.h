// The steps of korvala's own formats before a writer: read, choose,
// transpose, group into columns and place.

#pragma once

#include <cstddef>
#include <vector>

#include "options.h"
#include "tabkit/model/song.h"
#include "tabkit/placement/fingering.h"

namespace korvala {

struct Converted {
    tabkit::Song song;
    // The strings the writers name for the song (an octave up with
    // --classic-strings); a track of another instrument has its own in its tab.
    tabkit::Tuning tuning;
    int capo = 0;
    std::vector<tabkit::TabTrack> tabs;
    // The song's velocities mark its metre, judged over every track as read,
    // so a track's techniques do not depend on which others are chosen.
    bool accented = false;

    const tabkit::Tuning& tuning_of(const tabkit::TabTrack& tab) const {
        return tab.tuning_or(tuning);
    }
};

class InstrumentChoice;

// Reads and places. The tabs point into the returned song, so it is handed
// out whole. Throws LoadError and UsageError.
Converted convert(const Options& options, const InstrumentChoice& instruments);

// The playable placement's settings for a tuning and capo: the instrument's
// fret and span unless the options give them.
tabkit::FingeringOptions fingering_options(const Fingering& f, const tabkit::Tuning& tuning,
                                           int capo);

// Raises every note by semitones; a pitch pushed past 0 or 255 stays at the
// edge, where the placement marks it off the neck all the same.
void transpose_notes(tabkit::Song& song, int semitones);
void transpose_notes(tabkit::Track& track, int semitones);

}  // namespace korvala
