// The line of note values under the tab: each column's sound, the rests
// and ties around it, in units of the quantised grid.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "tabkit/model/meter.h"
#include "tabkit/model/quantise.h"
#include "tabkit/model/song.h"

namespace tabkit::ascii {

// Where a column's onset falls: its first note's start.
inline Tick onset_tick(const TabTrack& tab, std::size_t column) {
    return tab.track->notes[tab.columns[column].first].start;
}

// The rhythm line's text of a note or a rest of units; "" for none.
std::string rhythm_text(int64_t units, bool rest);
// Its length, with no copy of the text where the table holds it.
std::size_t rhythm_size(int64_t units, bool rest);

// The time around one column as the rhythm line shows it, in quantised units.
struct ColumnTimes {
    int64_t tie = 0;        // at the start of its bar: the notes before, held over the bar line
    int64_t lead_rest = 0;  // at the start of its bar, silent before the onset
    int64_t sound = 0;      // the column, to its notes' end, the next onset or its bar's end
    int64_t gap = 0;        // silent after it, to the next onset or its bar's end
    int64_t held_bar =
        0;  // the one empty bar before its bar, where the notes before sound through it
};

// The quantised bounds of the bar last asked for, kept: most columns share
// their bar with the one before.
struct BarUnits {
    Tick bar = std::numeric_limits<Tick>::max();
    int64_t start = 0, end = 0;
    void set(const Bar& b, const Quantiser& q) {
        if (b.start == bar) return;
        bar = b.start;
        start = q.at(b.start);
        end = q.at(b.start + b.length);
    }
};

// after_one_empty_bar: the column before lies two bars back.
ColumnTimes column_times(const TabTrack& tab, std::size_t c, const Quantiser& q, const Meter& meter,
                         const Bar& bar, bool after_one_empty_bar, BarUnits& units);

// What the writer needs of the rhythm line, once a song.
struct Rhythm {
    Quantiser quantiser;
    bool proportional;
};

// A slice at least as wide as its value under proportional spacing: a
// sixteenth a character.
inline std::size_t spaced_width(std::size_t width, const Rhythm* rhythm, int64_t units) {
    if (rhythm == nullptr || !rhythm->proportional) return width;
    return std::max<std::size_t>(width, std::size_t((units + 12) / 24));
}

}  // namespace tabkit::ascii
