// ASCII tab as guitarists read and post it: a short header per track, then
// systems of six lines (the highest string on top) with one column per onset,
// bar lines from the time signatures, and a closing line that counts the
// notes the placement could not put on the neck.

#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tabkit/model/song.h"

namespace tabkit {

struct AsciiOptions {
    Tuning tuning;   // the one the placement used
    int capo = 0;    // frets in the placements are counted from it
    int width = 80;  // longest system line; a bar wider than it is split, marked at both ends
    bool chord_names = false;  // a line of chord names above each system
    int spacing = 1;           // dashes before each column and each bar line, at least 1
    // A line of note values under each system (w h q e s t, '.' dotted, '3'
    // a triplet, 'r' before a rest), the onsets quantised to grid steps a
    // whole note (as MusicXmlOptions::grid; 0 picks one from the music).
    bool rhythm = false;
    int grid = 0;
    bool proportional = false;  // columns at least as wide as their values: a sixteenth a character
    // Lines printed after a track's closing line (each ending in '\n'), such
    // as a playability summary; none when empty. Called once a track, on
    // another thread when the song is large: it must be pure.
    std::function<std::string(const TabTrack&)> track_footer;
    // Columns a run of systems formatted on its own; 0 lets the writer
    // choose (a small song's track is one run). Set, it also cuts a small
    // song's tracks: tests put run boundaries everywhere.
    std::size_t piece_columns = 0;
};

// Writes every track of tabs, in order, to out with LF line ends.
void write_ascii(std::ostream& out, const Song& song, const std::vector<TabTrack>& tabs,
                 const AsciiOptions& options);

}  // namespace tabkit
