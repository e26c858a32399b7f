// What techniques ask of the strings: a bent, vibrato or slid-into note needs a finger
// on a fret, a harmonic a string whose node sounds it, and a hammer-on,
// pull-off or slide joins two notes on one string within the hand's reach.
// Applied after either placement, moving only the notes a technique names,
// and only to a string their column leaves free.

#pragma once

#include <span>

#include "tabkit/model/song.h"

namespace tabkit {

struct TechniqueStrings {
    Tuning tuning;
    int capo = 0;
    int max_fret = 21;  // counted from the nut
};

// In two steps, as a track's entries come a stretch at a time: first the
// notes that need a string by themselves (bends, vibrato, slides in,
// harmonics), from each stretch's own entries in order, which the pass
// between notes leaves as they are; then the pairs the pass joined.
void fit_held_strings(TabTrack& tab, const TechniqueStrings& strings,
                      std::span<const NoteTechniques> entries);
void fit_joined_strings(TabTrack& tab, const TechniqueStrings& strings,
                        std::span<const JoinedNotes> joined);

}  // namespace tabkit
