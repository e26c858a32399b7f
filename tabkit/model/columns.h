// A track's notes grouped into the columns of a tab: one per onset, or with
// --merge, the notes of a humanised chord that lie close behind its first.

#pragma once

#include <vector>

#include "tabkit/model/song.h"

namespace tabkit {

// Columns over track.notes in order. merge_ms 0 puts notes together only
// when their onsets are the same tick; above 0 a note joins the column whose
// first note sounded at most merge_ms milliseconds before it (by the tempo
// map of the song; a song without ticks a quarter merges equal onsets only).
std::vector<Column> make_columns(const Song& song, const Track& track, double merge_ms = 0);

}  // namespace tabkit
