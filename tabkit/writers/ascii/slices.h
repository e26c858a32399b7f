// What one step of the tab puts on its lines: the cells of a column, a
// rest, a tie or a bar line, and their widths.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tabkit/model/song.h"
#include "tabkit/writers/ascii/rhythm.h"

namespace tabkit::ascii {

constexpr std::size_t kLines = kMaxStrings;  // room for the most strings
constexpr std::size_t kMinRest = 3;          // dashes of an empty bar

// A cell holds a fret as the tab shows it, with its techniques (12b14r12
// is the longest) and room for a '?' after it, or in parentheses when tied,
// and dashes past its text: a system copies the whole cell, which the next
// slice then overwrites where the cell is narrower.
constexpr std::size_t kCell = 12;
using CellText = std::array<char, kCell>;
constexpr CellText kDashCell = [] {
    CellText dashes;
    dashes.fill('-');
    return dashes;
}();

// Characters of a fret as the tab shows it.
inline std::size_t fret_size(int fret) {
    std::size_t n = fret < 0 ? 1 : 0;
    fret = fret < 0 ? -fret : fret;
    return n + (fret >= 100 ? 3 : fret >= 10 ? 2 : 1);
}

// A chord name ("C#mMaj7/G#" at the longest) or a rest's "N bars".
using LabelText = ShortText<31>;

// What one step of the tab puts on its lines, one a string: a column (an
// onset, or with the rhythm line a rest or a tie inside a bar), an empty
// stretch of bars, or a bar line. Cells are indexed like Tuning::open.
struct Slice {
    enum Kind { Onset, Rest, BarLine } kind = Onset;
    std::array<CellText, kLines> text = {kDashCell, kDashCell, kDashCell, kDashCell,
                                         kDashCell, kDashCell, kDashCell, kDashCell};
    std::array<uint8_t, kLines> size{};
    LabelText label;    // above the slice: a chord name or a rest's bar count
    RhythmText rhythm;  // below it: its note value
    std::size_t width = 0;
    bool muted = false;  // a palm-muted note sounds here: the PM line runs over it

    // By hand: this runs for every note of the track.
    void set_fret(std::size_t s, int fret, bool tied = false) {
        CellText& cell = text[s];
        cell = kDashCell;
        std::size_t n = 0;
        if (tied) cell[n++] = '(';
        if (fret < 0) {
            cell[n++] = '-';
            fret = -fret;
        }
        if (fret >= 100) cell[n++] = char('0' + fret / 100);
        if (fret >= 10) cell[n++] = char('0' + fret / 10 % 10);
        cell[n++] = char('0' + fret % 10);
        if (tied) cell[n++] = ')';
        size[s] = uint8_t(n);
    }
    void mark(std::size_t s) { text[s][size[s]++] = '?'; }
    // A technique's cell, cut to leave room for the mark.
    void set_text(std::size_t s, std::string_view t) {
        CellText& cell = text[s];
        cell = kDashCell;
        std::size_t n = std::min(t.size(), kCell - 1);
        std::memcpy(cell.data(), t.data(), n);
        size[s] = uint8_t(n);
    }
    void clear() {
        text.fill(kDashCell);
        size = {};
        label.clear();
        rhythm.clear();
        muted = false;
    }
};

inline const Slice kBarLine = [] {
    Slice p;
    p.kind = Slice::BarLine;
    return p;
}();

// Frets as placed, left-aligned; a note the placement could not put on the
// neck adds '?' to the lowest line when it lies below it, else to the top line.
// Fills p, which the caller reuses from column to column; top is the line
// index of the highest string.
void set_onset_slice(Slice& p, const TabTrack& tab, const Column& col, const std::string& label,
                     std::size_t top);

// The width of a column's cells and marks, as set_onset_slice makes them
// (tied: each fret in parentheses, without techniques or marks).
std::size_t cells_width(const TabTrack& tab, const Column& col, std::size_t top, bool tied);

// The frets of the column before, held over the bar line, in parentheses.
void set_tie_slice(Slice& p, const TabTrack& tab, const Column& held, std::size_t top,
                   int64_t units, const Rhythm* rhythm);

// An empty slice with the rhythm line's rest of units.
void set_rest_slice(Slice& p, int64_t units, const Rhythm* rhythm);

// A rest's width without its label: the width pass makes no strings.
std::size_t rest_width(uint64_t bars);

// An empty stretch of bars: its bar count above it when more than one.
Slice rest_slice(uint64_t bars);

}  // namespace tabkit::ascii
