// Cells with techniques: rare, so a string each is cheap enough.

#include "tabkit/writers/technique_text.h"

#include <cmath>

namespace tabkit {

namespace {

// A bend's target as a fret: 7 bent a tone is 9; a quarter tone shows as .5.
std::string bent_fret(int fret, int cents) {
    int halves = int(std::lround(cents / 50.0));
    std::string text = std::to_string(fret + halves / 2);
    if (halves % 2 != 0) text += ".5";
    return text;
}

}  // namespace

std::string technique_cell(const TabTrack& tab, uint32_t i, const NoteTechniques& t) {
    const Placement& p = tab.placements[i];
    if (!p.placed()) return "";
    if (t.dead) return "x";
    const std::string fret = std::to_string(p.fret);
    std::string text;
    if (legato_on_one_string(tab, t)) text += t.legato == Legato::HammerOn ? "h" : "p";
    if (slid_into_on_one_string(tab, t)) text += tab.placements[t.from].fret < p.fret ? "/" : "\\";
    if (t.slide_in == SlideIn::FromBelow) text += "/";
    if (t.slide_in == SlideIn::FromAbove) text += "\\";
    if (t.harmonic != Harmonic::None) {
        int node = natural_harmonic_node(p.fret);
        text += node > 0 ? "<" + std::to_string(node) + ">" : fret + "<" + std::to_string(p.fret + 12) + ">";
    } else {
        switch (t.bend) {
        case BendKind::Bend: text += fret + "b" + bent_fret(p.fret, t.bend_cents); break;
        case BendKind::BendRelease:
            text += fret + "b" + bent_fret(p.fret, t.bend_cents) + "r" + fret;
            break;
        case BendKind::PreBend: text += "(" + bent_fret(p.fret, t.bend_cents) + ")"; break;
        case BendKind::PreBendRelease: text += "(" + bent_fret(p.fret, t.bend_cents) + ")r" + fret; break;
        case BendKind::None: text += fret; break;
        }
    }
    if (t.vibrato) text += "~";
    // A slide into the next note is drawn on that note's cell.
    if (!slide_on_one_string(tab, t)) {
        if (t.slide_out == SlideOut::Up) text += "/";
        if (t.slide_out == SlideOut::Down) text += "\\";
    }
    return text;
}

}  // namespace tabkit
