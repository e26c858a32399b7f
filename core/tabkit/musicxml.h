// MusicXML output: each converted track as a tablature part that score and
// tab editors open with the strings and frets as placed.

#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "song.h"

namespace tabkit {

struct MusicXmlOptions {
    Tuning tuning;  // the tuning the placements were made for
    int capo = 0;   // frets in the placements are counted from here
    int transpose = 0;      // semitones added to every stored pitch before placement
    bool notation = false;  // a standard staff above the tab staff
    // Quantisation grid in steps per whole note: a power of two (16 for
    // sixteenths) or three times one (12 for eighth triplets), at most 192.
    // 0 picks one fine enough for triplets and dotted values of the file's
    // division.
    int grid = 0;
    std::string title;  // empty: the song's own title
};

// Writes one score-partwise MusicXML 3.1 document: one part per entry of
// tracks, in that order. Measures are written one at a time, so memory does
// not grow with the song. Throws std::runtime_error naming the track, tick or
// option when the song cannot be written (a placement that does not match
// the tuning, a time signature or grid that cannot be notated, a failing
// stream).
void write_musicxml(std::ostream& out, const Song& song, const std::vector<TabTrack>& tracks,
                    const MusicXmlOptions& options);

}  // namespace tabkit
