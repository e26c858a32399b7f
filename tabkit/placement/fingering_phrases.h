// The playable placement's phrases: a line of single notes is played in the
// box of frets that holds most of the phrase it belongs to, a position the
// hand takes for the notes to come, not only for those before.

#pragma once

#include <cstdint>
#include <vector>

#include "tabkit/placement/fingering_shapes.h"

namespace tabkit::fingering {

// Per column, the fret of the index finger in its phrase's box, or 0 when
// the phrase has none (a phrase mostly of chords, or a track without musical
// time). A phrase ends where no note starts for more than kPhraseGapQuarters
// (FingeringOptions::ticks_per_quarter a quarter); its box
// is the one of max_span frets that holds the most of its notes, an open
// string counting near the nut, against the frets it lies from kLineHeight.
std::vector<int8_t> phrase_boxes(const Notes& notes, const std::vector<Column>& columns,
                                 const FingeringOptions& options, const Neck& neck);

}  // namespace tabkit::fingering
