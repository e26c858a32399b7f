// A track's notes grouped into the columns of a tab: one per onset, or the
// notes of a humanised chord (a strum) that lie close behind its first.

#pragma once

#include <cstddef>
#include <vector>

#include "tabkit/model/song.h"

namespace tabkit {

// The window korvala's own formats gather strums with when --merge is not
// given: kStrumMs for a track played by hand, 0 (exact onsets) for a track
// whose onsets sit on a note grid, as a sequencer writes them, where notes
// close together are meant apart.
inline constexpr double kStrumMs = 40;
double strum_window_ms(const Song& song, const Track& track);

// Columns over track.notes in order. merge_ms 0 puts notes together only
// when their onsets are the same tick. Above 0 a note also joins the column
// whose first note sounded at most merge_ms milliseconds before it (by the
// tempo map of the song; a song without ticks a quarter merges equal onsets
// only), unless the column already holds its pitch or holds as many notes as
// the instrument has strings: a hand strums each string once, so either ends
// the burst.
std::vector<Column> make_columns(const Song& song, const Track& track, double merge_ms = 0,
                                 std::size_t strings = 6);

}  // namespace tabkit
