// Chord names of tab columns, from the core's chord namer, so a column is
// named the same way in every format.

#pragma once

#include <string>

#include "tabkit/model/song.h"

namespace tabkit {

// The name of the chord the placed notes of column sound ("Am", "G7", ...;
// the namer's own spellings such as "Cm#" for C sharp minor), or "" when they
// make none of its chords. tuning and capo are the ones the placement used.
// The namer reads the core's string table and marks the chords it met; both
// are put back before this returns.
std::string chord_name(const TabTrack& tab, const Column& column, const Tuning& tuning, int capo);

}  // namespace tabkit
