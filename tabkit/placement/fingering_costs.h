// The playable placement's weights and limits, read by its shape search
// (fingering_shapes.h) and its search across the track (fingering_search.h).
// docs/fingering.md gives the table of costs and how the fitted ones were found.

#pragma once

#include <array>
#include <cstdint>

#include "tabkit/model/song.h"

namespace tabkit::fingering {

constexpr int kStrings = kMaxStrings;  // room for the most strings; Neck::strings are used
constexpr int kFretLimit = 127;        // Placement::fret is an int8_t
constexpr int kPitches = 256;          // Note::pitch is a uint8_t

// Cost weights, in one unit. Those marked "fitted" were chosen to agree with
// real guitarists' string choices (bench/fingering_fit.py, whose table is in
// docs/fingering.md); the rest keep what a hand cannot do or what the options
// ask for.
constexpr int kShiftStart = 2;     // fitted: any move of the hand between fretted columns
constexpr int kShiftPerFret = 24;  // fitted: each fret it moves
constexpr int kSpanPerFret =
    3;  // fitted: each fret between a shape's lowest and highest fretted note
constexpr int kWidePerFret = 50;   // each fret beyond max_span, when no shape fits in it
constexpr int kHeightPerFret = 1;  // fitted: each fret the hand sits from where players keep it
constexpr int kChordHeight = 6;    // fitted: the fret players hold chords at, the index finger's
constexpr int kLineHeight = 3;     // fitted: and single notes
constexpr int kReachPerFret = 8;   // fitted: each fret a shape reaches past the third finger
constexpr int kStringJump = 4;     // fitted: each string the column's top note moves across
constexpr int kRingingCut = 8;     // fitted: each string taken from a note still sounding
constexpr int kOpenSingle = 0;     // fitted: a single note on an open string, the hand near the nut
constexpr int kOpenLineAway = 50;  // fitted: and with the hand further up
constexpr int kOpenInShape = 0;    // fitted: each open string of a chord held near the nut
constexpr int kOpenAwayFromNut = 30;  // fitted: and of a chord held further up
constexpr int kNutFrets = 4;          // fitted: the hand is near the nut up to this fret
constexpr int kLineOnTopString = 0;   // fitted: a single fretted note on the highest string
constexpr int kMoveWeight = 6;        // fitted: each bit of kMoveBits
// A line of single notes keeps to the box of frets that holds most of its
// phrase (fingering_phrases.h): the hand takes a position for the notes to
// come.
constexpr int kPhrasePerFret = 2;  // fitted: each fret a single note lies outside its phrase's box
constexpr int kPhraseCover = 2;    // fitted: a box's worth for each note of the phrase it holds
constexpr int kPhraseGapQuarters = 4;  // fitted: a phrase ends where no note starts for longer
constexpr int kPhraseLineShare = 8;    // fitted: a phrase has a box when at least this many
constexpr int kPhraseShareOf = 10;     // of this many of its columns are single notes
// Players keep the hand below the twelfth fret (their mean fret is 5.8):
// above it each fret costs, so a tune whose notes all lie at the twelfth fret
// and up is played there, but one that can be played lower is not lifted by
// a few high notes. Chosen by hand against korvala's own tunes (the waltz
// and the reel of tests/cli/realworld); the players' figure is the same.
constexpr int kHighFret = 11;        // the hand costs above this fret
constexpr int kHighPerFret = 4;      // each fret it sits above it
constexpr int kPositionPerFret = 4;  // each fret the hand sits away from options.position
constexpr int kOpenPrefer = -3;      // each open string with Open::Prefer
constexpr int kOpenAvoid = 8;        // each open string with Open::Avoid

// How players move the top note from one column to the next, learned from
// them (bench/fingering_fit.py --table): -log2 of how often each step is
// taken against the most common one, by strings crossed (rows, -5 to 5) and
// frets moved (columns, -8 to 8, further counted as 8; the last column when
// either note is on an open string, whose fret says nothing of the hand). The
// search then chains likely steps: a line stays on its string or crosses to
// the next near the same fret rather than leaping strings and frets.
constexpr int kMoveStrings = 5;
constexpr int kMoveFrets = 8;
constexpr std::array<std::array<int8_t, 2 * kMoveFrets + 2>, 2 * kMoveStrings + 1> kMoveBits = {{
    {11, 11, 11, 11, 11, 11, 11, 11, 7, 11, 10, 11, 11, 11, 11, 11, 11, 9},
    {11, 11, 11, 11, 11, 8, 6, 8, 5, 8, 6, 10, 11, 11, 11, 11, 11, 6},
    {11, 11, 11, 11, 11, 8, 6, 6, 6, 9, 5, 8, 8, 11, 11, 11, 11, 4},
    {11, 11, 10, 11, 8, 7, 5, 7, 4, 4, 5, 7, 10, 11, 11, 10, 11, 4},
    {11, 11, 11, 11, 7, 5, 5, 5, 3, 3, 2, 3, 7, 7, 8, 9, 10, 4},
    {10, 11, 11, 6, 6, 4, 2, 2, 0, 2, 2, 4, 6, 7, 9, 9, 10, 3},
    {10, 11, 10, 6, 7, 4, 2, 3, 3, 5, 4, 5, 6, 11, 10, 11, 11, 3},
    {11, 10, 11, 11, 9, 7, 5, 4, 4, 7, 5, 7, 10, 10, 9, 11, 10, 4},
    {11, 11, 11, 11, 11, 8, 5, 11, 5, 5, 6, 10, 11, 11, 10, 11, 11, 5},
    {11, 11, 11, 11, 11, 11, 6, 8, 5, 7, 6, 10, 11, 11, 11, 11, 11, 7},
    {11, 11, 11, 11, 11, 11, 11, 11, 7, 11, 11, 11, 11, 11, 11, 11, 11, 11},
}};

}  // namespace tabkit::fingering
