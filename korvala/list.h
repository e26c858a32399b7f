// --list: one line per track of a song, for choosing --tracks.

#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tabkit/model/song.h"

namespace korvala {

// "guitar" or "bass" by the General MIDI program (24 to 31, 32 to 39);
// otherwise "guitar?" or "bass?" when the notes fit that instrument (see the
// rule in list.cpp); "drums" for a track on channel 10 alone; else "-".
std::string part_kind(const tabkit::Track& track);

// One track as --list shows it, every field as printed. tab: the instrument
// whose tab korvala makes of the track, "-" for one it leaves out (no notes,
// or drums alone without --drums).
struct ListRow {
    int number = 0;
    std::size_t notes = 0;
    std::string channels, lowest, highest, part, tab, instrument, name;
};

class InstrumentChoice;

// The rows of write_list, in file order (the web page shows them as a
// table), for the instruments and drums rule of a conversion.
std::vector<ListRow> list_rows(const tabkit::Song& song, const InstrumentChoice& choice,
                               bool drums);
std::vector<ListRow> list_rows(const tabkit::Song& song);  // with no option given

// A heading line, then one line per track in file order.
void write_list(std::ostream& out, const tabkit::Song& song, const InstrumentChoice& choice,
                bool drums);

}  // namespace korvala
