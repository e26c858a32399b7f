// What techniques ask of the strings: a bent, vibrato or slid-into note needs a finger
// on a fret, a harmonic a string whose node sounds it, and a hammer-on,
// pull-off or slide joins two notes on one string within the hand's reach.
// Applied after either placement, moving only the notes a technique names,
// and only to a string their column leaves free.

#pragma once

#include "tabkit/model/song.h"

namespace tabkit {

struct TechniqueStrings {
    Tuning tuning;
    int capo = 0;
    int max_fret = 21;  // counted from the nut
};

void fit_technique_strings(TabTrack& tab, const TechniqueStrings& strings);

}  // namespace tabkit
