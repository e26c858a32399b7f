// Note names in scientific pitch (middle C is C4, MIDI 60; low E of a guitar
// is E2, MIDI 40), the fretted instruments with their named tunings, the
// --tuning value parser, and the string names that start the lines of ASCII
// tab.

#pragma once

#include <algorithm>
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

// How a score writes an instrument's notes: guitars and banjos an octave
// above their sound, basses likewise in the bass clef, ukulele and mandolin
// as they sound.
enum class Clef { TrebleOctaveDown, BassOctaveDown, Treble };

struct Instrument {
    std::string name;             // "guitar", "bass5", ...: what --instrument takes
    std::string description;      // "five-string bass", for --help and the docs
    std::vector<Tuning> tunings;  // the standard one first; every name lower case
    int max_fret = 21;            // the highest fret a player reaches, counted from the nut
    int max_span = 4;             // frets one hand holds in a chord
    Clef clef = Clef::TrebleOctaveDown;
    // The highest string's name is written in lower case when it is this
    // letter ("E" of a guitar, told from its low E that way), or whatever it
    // is when "*"; never when empty.
    std::string lower_highest;

    std::size_t strings() const { return tunings.front().strings(); }
};

// Every instrument, in the order --help lists them; guitar first.
const std::vector<Instrument>& instruments();

// The instrument of that name (any case). Throws std::invalid_argument
// listing the valid names.
const Instrument& instrument_named(std::string_view name);

// The instrument a tuning belongs to; guitar for a name it does not know.
const Instrument& instrument_of(const Tuning& tuning);

// The instrument a track's General MIDI program (0-based, -1 when none)
// calls for: the basses bass, the banjo banjo, anything else guitar.
const Instrument& instrument_for_program(int program);

// The instrument a list of that many notes (4 to 8) names when no
// instrument is given: 4 bass, 5 bass5, 6 guitar, 7 guitar7, 8 guitar8.
// Throws std::invalid_argument for another count.
const Instrument& instrument_for_strings(std::size_t strings);

// The guitar's named tunings, in the order --help lists them.
const std::vector<Tuning>& named_tunings();

// A --tuning value for an instrument: one of its named tunings (any case,
// blanks or '_' for '-': "open G"; "d-modal" is the guitar's dadgad), or 4 to
// 8 notes low to high separated
// by commas, each a note name or a MIDI number ("D2,A2,D3,G3,A3,D4",
// "38,45,50,55,57,62"; a re-entrant instrument's, the ukulele's or the
// banjo's, in the order of its strings). Such a list is named "custom" and belongs to the
// instrument when it has that many strings, else to the one the count names
// (4 bass, 5 bass5, 6 guitar, 7 guitar7, 8 guitar8). With no instrument a
// name is looked up among the guitar's tunings, then among the others'.
// Throws std::invalid_argument naming the bad part.
Tuning parse_tuning(std::string_view text, const Instrument* instrument = nullptr);

// The pitch string s sounds at fret, counted from the capo as placements
// count frets. A capo below a short string's start stops short of it: it
// keeps its open pitch, and its frets, the neck's, are counted from the capo
// too. A capo at or above its start holds it as it holds the others. Inline:
// the writers check every placed note with it.
inline int sounding_pitch(const Tuning& tuning, int capo, std::size_t s, int fret) {
    const int start = tuning.start_of(s);
    if (start == 0) return tuning.open[s] + capo + fret;
    if (capo >= start) return tuning.open[s] + capo - start + fret;
    return tuning.open[s] + (fret > 0 ? fret - (start - capo) : 0);
}

// The pitch a score's tab line gives string s, for readers that sound a note
// at its line's pitch plus the capo plus its fret on every string: a short
// string's line lies below its open pitch by the capo, as far as its start.
inline int line_pitch(const Tuning& tuning, int capo, std::size_t s) {
    return tuning.open[s] - std::min(capo, tuning.start_of(s));
}

// parse_tuning as it was for six strings only, the report's: a guitar
// tuning's name or six notes, with the messages of then.
Tuning parse_six_string_tuning(std::string_view text);

// A tuning's name as players say and write it: "drop D" for drop-d,
// "open G", "DADGAD", "half step down", "standard".
std::string spoken_name(std::string_view name);

// "E2 A2 D3 G3 B3 E4": the open strings as Tuning::open holds them.
std::string tuning_notes(const Tuning& tuning);

// The names that start the lines of tab, index 0 as in Tuning::open:
// pitch classes with sharps, capitals except where the instrument writes its
// highest string in lower case. All padded with blanks to one width, so the
// lines start aligned ("D#", "G ", ...).
std::vector<std::string> string_labels(const Tuning& tuning);

}  // namespace tabkit
