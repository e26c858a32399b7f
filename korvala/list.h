// --list: one line per track of a song, for choosing --tracks.

#pragma once

#include <ostream>
#include <cstddef>
#include <string>
#include <vector>

#include "tabkit/model/song.h"

namespace korvala {

// "guitar" or "bass" by the General MIDI program (24 to 31, 32 to 39);
// otherwise "guitar?" or "bass?" when the notes fit that instrument (see the
// rule in list.cpp); "drums" for a track on channel 10 alone; else "-".
std::string part_kind(const tabkit::Track& track);

// One track as --list shows it, every field as printed.
struct ListRow {
    int number = 0;
    std::size_t notes = 0;
    std::string channels, lowest, highest, part, instrument, name;
};

// The rows of write_list, in file order (the web page shows them as a table).
std::vector<ListRow> list_rows(const tabkit::Song& song);

// A heading line, then one line per track in file order.
void write_list(std::ostream& out, const tabkit::Song& song);

}  // namespace korvala
