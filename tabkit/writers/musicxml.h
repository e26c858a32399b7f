// MusicXML output: each converted track as a tablature part that score and
// tab editors open with the strings and frets as placed.

#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tabkit/model/song.h"

namespace tabkit {

struct MusicXmlOptions {
    Tuning tuning;          // the tuning the placements were made for
    int capo = 0;           // frets in the placements are counted from here
    int transpose = 0;      // semitones added to every stored pitch before placement
    bool notation = false;  // a standard staff above the tab staff
    // Quantisation grid in steps per whole note: a power of two (16 for
    // sixteenths) or three times one (12 for eighth triplets), at most 192.
    // 0 picks the coarsest the onsets fit, beat by beat straight or triplet
    // (see choose_grids in tabkit/model/quantise.h).
    int grid = 0;
    std::string title;         // empty: the song's own title
    bool chord_names = false;  // a chord symbol where a measure's chords change
};

// Whether MusicXML can notate a grid of that many steps a whole note: a
// power of two, or three times one for triplets, up to 192.
bool notatable_grid(int grid);

// Writes one score-partwise MusicXML 3.1 document: one part per entry of
// tracks, in that order. Each part goes out in stretches of measures: a
// small song's part is one, a large song's are cut so that memory does not
// grow with the song, and threads write them at once, a bounded window of
// them held. Throws std::runtime_error naming the track, tick or option
// when the song cannot be written (a placement that does not match the
// tuning, a time signature or grid that cannot be notated, a failing
// stream).
void write_musicxml(std::ostream& out, const Song& song, const std::vector<TabTrack>& tracks,
                    const MusicXmlOptions& options);

// How a large song is cut for threads to write its measures at once; the
// bytes are the same either way. Tests make the stretches small to cut a
// small song.
struct MusicXmlSplit {
    std::size_t min_notes = 65536;  // fewer in all: each part one stretch, on one thread
    std::size_t stretch_work =
        256;                 // notes on each staff plus measures per stretch of a part, about
    std::size_t window = 0;  // stretches held at once; 0 for two per thread
};

void write_musicxml(std::ostream& out, const Song& song, const std::vector<TabTrack>& tracks,
                    const MusicXmlOptions& options, const MusicXmlSplit& split);

}  // namespace tabkit
