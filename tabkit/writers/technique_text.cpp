// Cells with techniques, made in a fixed block: a tab editor's file may
// give most notes one.

#include "tabkit/writers/technique_text.h"

#include <cmath>

namespace tabkit {

void CellChars::add(int number) {
    if (number < 0) add('-'), number = -number;
    if (number >= 10) add(number / 10);
    add(char('0' + number % 10));
}

namespace {

// A bend's target as a fret: 7 bent a tone is 9; a quarter tone shows as .5.
void add_bent_fret(CellChars& cell, int fret, int cents) {
    int halves = int(std::lround(cents / 50.0));
    cell.add(fret + halves / 2);
    if (halves % 2 != 0) cell.add(".5");
}

}  // namespace

CellChars technique_cell(const TabTrack& tab, uint32_t i, const NoteTechniques& t) {
    CellChars cell;
    const Placement& p = tab.placements[i];
    if (!p.placed()) return cell;
    if (t.dead) {
        cell.add('x');
        return cell;
    }
    const int fret = p.fret;
    if (legato_on_one_string(tab, t)) cell.add(t.legato == Legato::HammerOn ? 'h' : 'p');
    if (slid_into_on_one_string(tab, t)) cell.add(tab.placements[t.from].fret < fret ? '/' : '\\');
    if (t.slide_in == SlideIn::FromBelow) cell.add('/');
    if (t.slide_in == SlideIn::FromAbove) cell.add('\\');
    if (t.harmonic != Harmonic::None) {
        int node = natural_harmonic_node(fret);
        if (node <= 0) cell.add(fret);
        cell.add('<');
        cell.add(node > 0 ? node : fret + 12);
        cell.add('>');
    } else {
        switch (t.bend) {
        case BendKind::Bend:
        case BendKind::BendRelease:
            cell.add(fret);
            cell.add('b');
            add_bent_fret(cell, fret, t.bend_cents);
            if (t.bend == BendKind::BendRelease) cell.add('r'), cell.add(fret);
            break;
        case BendKind::PreBend:
        case BendKind::PreBendRelease:
            cell.add('(');
            add_bent_fret(cell, fret, t.bend_cents);
            cell.add(')');
            if (t.bend == BendKind::PreBendRelease) cell.add('r'), cell.add(fret);
            break;
        case BendKind::None: cell.add(fret); break;
        }
    }
    if (t.vibrato) cell.add('~');
    // A slide into the next note is drawn on that note's cell.
    if (!slide_on_one_string(tab, t)) {
        if (t.slide_out == SlideOut::Up) cell.add('/');
        if (t.slide_out == SlideOut::Down) cell.add('\\');
    }
    return cell;
}

}  // namespace tabkit
