// Note names in scientific pitch (middle C is C4, MIDI 60; low E of a guitar
// is E2, MIDI 40), the named guitar tunings and the --tuning value parser, and
// the string names that start the lines of ASCII tab.

#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tabkit/model/song.h"

namespace tabkit {

// "E2" for 40, "C#4" for 61, "C-1" for 0: sharps, any integer.
std::string note_name(int pitch);

// A note name (letter in either case, then '#' or 'b', then the octave:
// "E2", "f#3", "Bb1", "C-1") or a MIDI number ("40") to its MIDI number 0..127.
// Throws std::invalid_argument naming the text.
int parse_note(std::string_view text);

// The named tunings, in the order --help lists them. Every name is lower case
// and hyphenated; open[] is low to high at sounding pitch.
const std::vector<Tuning>& named_tunings();

// A --tuning value: a name from named_tunings() (any case, blanks or '_' for
// '-': "open G"; "d-modal" is dadgad), or six notes low to high separated by
// commas, each a note name or
// a MIDI number ("D2,A2,D3,G3,A3,D4", "38,45,50,55,57,62"). Such a list is
// named "custom". Throws std::invalid_argument naming the bad part.
Tuning parse_tuning(std::string_view text);

// A tuning's name as players say and write it: "drop D" for drop-d,
// "open G", "DADGAD", "half step down", "standard".
std::string spoken_name(std::string_view name);

// "E2 A2 D3 G3 B3 E4": the open strings low to high.
std::string tuning_notes(const Tuning& tuning);

// The names that start the six lines of tab, index 0 the lowest string as in
// Tuning::open: pitch classes with sharps, capitals except a top E, which is
// written "e" as tab readers expect. All padded with blanks to one width, so
// the lines start aligned ("D#", "G ", ...).
std::array<std::string, 6> string_labels(const Tuning& tuning);

}  // namespace tabkit
