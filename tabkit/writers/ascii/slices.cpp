#include "tabkit/writers/ascii/slices.h"

#include <algorithm>

#include "tabkit/writers/technique_text.h"

namespace tabkit::ascii {

namespace {

// Onsets come in order within a piece of the tab: each thread walks the
// techniques with them.
const NoteTechniques* technique_at(const TabTrack& tab, uint32_t i) {
    thread_local TechniqueCursor cursor;
    return cursor.find(tab.techniques, i);
}

}  // namespace

// Frets as placed, left-aligned; a note the placement could not put on the
// neck adds '?' to the lowest line when it lies below it, else to the top line.
// Fills p, which the caller reuses from column to column; top is the line
// index of the highest string.
void set_onset_slice(Slice& p, const TabTrack& tab, const Column& col, const std::string& label,
                     std::size_t top) {
    p.text.fill(kDashCell);
    p.size = {};
    p.muted = false;
    std::array<bool, kLines> marked{};
    for (uint32_t i = col.first; i < col.first + col.count; i++) {
        const Placement& pl = tab.placements[i];
        if (pl.placed()) {
            p.set_fret(std::size_t(pl.string), pl.fret);  // a later note on a string wins
            if (!tab.techniques.empty())
                if (const NoteTechniques* t = technique_at(tab, i)) {
                    p.set_text(std::size_t(pl.string), technique_cell(tab, i, *t).view());
                    p.muted = p.muted || t->palm_mute;
                }
            continue;
        }
        marked[pl.reason == Unplaced::BelowNeck ? 0 : top] = true;
    }
    for (std::size_t s = 0; s <= top; s++)
        if (marked[s]) p.mark(s);
    p.label.assign(label);
    p.width = p.label.size();
    for (uint8_t n : p.size) p.width = std::max<std::size_t>(p.width, n);
    p.width = std::max<std::size_t>(p.width, 1);
}

// The width of a column's cells and marks, as set_onset_slice makes them
// (tied: each fret in parentheses, without techniques or marks).
std::size_t cells_width(const TabTrack& tab, const Column& col, std::size_t top, bool tied) {
    std::array<uint8_t, kLines> size{};
    std::array<bool, kLines> marked{};
    for (uint32_t i = col.first; i < col.first + col.count; i++) {
        const Placement& pl = tab.placements[i];
        if (pl.placed()) {
            std::size_t n = fret_size(pl.fret) + (tied ? 2 : 0);
            if (!tied && !tab.techniques.empty())
                if (const NoteTechniques* t = technique_at(tab, i))
                    n = std::min<std::size_t>(technique_cell(tab, i, *t).size, kCell - 1);
            size[std::size_t(pl.string)] = uint8_t(n);
        } else if (!tied) {
            marked[pl.reason == Unplaced::BelowNeck ? 0 : top] = true;
        }
    }
    std::size_t width = 1;
    for (std::size_t s = 0; s <= top; s++)
        width = std::max<std::size_t>(width, size[s] + marked[s]);
    return width;
}

// The frets of the column before, held over the bar line, in parentheses.
void set_tie_slice(Slice& p, const TabTrack& tab, const Column& held, std::size_t top,
                   int64_t units, const Rhythm* rhythm) {
    p.clear();
    for (uint32_t i = held.first; i < held.first + held.count; i++) {
        const Placement& pl = tab.placements[i];
        if (pl.placed()) p.set_fret(std::size_t(pl.string), pl.fret, true);
    }
    p.rhythm = rhythm->text(units, false);
    p.width = std::max(cells_width(tab, held, top, true), p.rhythm.size());
    p.width = spaced_width(p.width, rhythm, units);
}

void set_rest_slice(Slice& p, int64_t units, const Rhythm* rhythm) {
    p.clear();
    p.rhythm = rhythm->text(units, true);
    p.width = spaced_width(std::max<std::size_t>(1, p.rhythm.size()), rhythm, units);
}

// A rest's width without its label: the width pass makes no strings.
std::size_t rest_width(uint64_t bars) {
    std::size_t digits = 1;
    for (uint64_t b = bars; b >= 10; b /= 10) digits++;
    return bars > 1 ? std::max(kMinRest, digits + 5) : kMinRest;  // "N bars"
}

Slice rest_slice(uint64_t bars) {
    Slice p;
    p.kind = Slice::Rest;
    if (bars > 1) p.label.assign(std::to_string(bars) + " bars");
    p.width = std::max(kMinRest, p.label.size());
    return p;
}

}  // namespace tabkit::ascii
