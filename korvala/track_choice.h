// Which notes a conversion takes: --tracks, --channels and the drums rule.

#pragma once

#include <vector>

#include "number_ranges.h"
#include "tabkit/model/song.h"

namespace korvala {

struct TrackChoice {
    NumberRanges tracks;          // report numbers; empty: all
    NumberRanges channels;        // 1 to 16; empty: all
    bool drums = false;           // channel 10 kept (also when --channels names it)
    bool notes_required = false;  // tracks named but none left with notes: a ConversionError
};

// Drops the notes not chosen from the song's tracks, in place, and returns
// the chosen tracks that still hold notes, in file order. A track number the
// file lacks, or a channel no chosen track plays, is a UsageError that lists
// the valid ones. With notes_required, tracks named that leave nothing to
// tab are a ConversionError saying why and which tracks hold notes.
std::vector<const tabkit::Track*> choose_tracks(tabkit::Song& song, const TrackChoice& choice);

}  // namespace korvala
