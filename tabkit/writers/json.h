// The tab as one JSON document for scripts and data sets: the file's facts,
// its tempo map and time signatures, and per track every column with its
// notes, placed or not. Written as it goes, in pieces of some thousand
// notes: a large song's pieces are formatted on several threads and written
// in order, a bounded number held at a time, so a long track costs no memory.

#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "tabkit/model/song.h"

namespace tabkit {

// Raised whenever a field changes meaning or is removed; new fields keep it.
constexpr int kJsonSchemaVersion = 2;

struct JsonOptions {
    Tuning tuning;  // the one the placement used
    int capo = 0;   // frets in the placements are counted from it
    bool chord_names =
        false;  // each column that sounds a chord names it, spelled in the track's key
    // An object embedded in a track as "stats" (a playability summary); no
    // "stats" when the function is empty or returns null. Called once a
    // track, on another thread when the song is large: it must be pure.
    std::function<nlohmann::json(const TabTrack&)> track_stats;
    // Notes a piece; 0 lets the writer choose. Set, it also makes a small
    // song go through the pieces: tests put piece boundaries everywhere.
    std::size_t piece_notes = 0;
};

// Writes the document for tabs, in order, to out.
void write_json(std::ostream& out, const Song& song, const std::vector<TabTrack>& tabs,
                const JsonOptions& options);

// The reason's name in the document: "below-neck", "beyond-frets", "no-free-string".
const char* unplaced_name(Unplaced reason);

}  // namespace tabkit
