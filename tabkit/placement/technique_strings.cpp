// Moves a technique's notes where a hand can play the technique.

#include "tabkit/placement/technique_strings.h"

#include <algorithm>
#include <cstdlib>

namespace tabkit {

namespace {

class Strings {
  public:
    Strings(TabTrack& tab, const TechniqueStrings& s) : tab_(tab), s_(s) {}

    // The fret note i would have on string, or -1 where it does not reach.
    // A short string (the banjo's fifth) takes no note moved to it.
    int fret_on(uint32_t i, std::size_t string) const {
        if (s_.tuning.start_of(string) > 0) return -1;
        int fret = int(tab_.track->notes[i].pitch) - s_.tuning.open[string] - s_.capo;
        return fret >= 0 && fret <= s_.max_fret - s_.capo ? fret : -1;
    }

    // No other note of i's column holds string.
    bool free_for(uint32_t i, std::size_t string) const {
        const Column* found = column_of(i);
        if (found == nullptr) return false;
        const Column& col = *found;
        for (uint32_t k = col.first; k < col.first + col.count; ++k)
            if (k != i && tab_.placements[k].string == int8_t(string)) return false;
        return true;
    }

    void put(uint32_t i, std::size_t string, int fret) {
        tab_.placements[i] = {int8_t(string), int8_t(fret), Unplaced::NoFreeString};
    }

    // A fretted string for an open note, the one nearest the fret the hand
    // last stood at.
    void fret_open_note(uint32_t i) {
        const Placement& p = tab_.placements[i];
        if (!p.placed() || p.fret != 0) return;
        int near = hand_before(i);
        int best = -1;
        std::size_t best_string = 0;
        for (std::size_t s = 0; s < s_.tuning.open.size(); ++s) {
            int f = fret_on(i, s);
            if (f <= 0 || !free_for(i, s)) continue;
            if (best < 0 || std::abs(f - near) < std::abs(best - near)) best = f, best_string = s;
        }
        if (best > 0) put(i, best_string, best);
    }

    // Puts b on a's string, or a on b's, where the step stays within most frets.
    void join(uint32_t a, uint32_t b, int most) {
        const Placement& pa = tab_.placements[a];
        const Placement& pb = tab_.placements[b];
        if (!pa.placed() || !pb.placed()) return;
        auto fits = [&](uint32_t moved, std::size_t string, int other_fret) {
            int f = fret_on(moved, string);
            return f >= 0 && f != other_fret && std::abs(f - other_fret) <= most &&
                   free_for(moved, string);
        };
        if (pa.string == pb.string && std::abs(pa.fret - pb.fret) <= most) return;
        auto sa = std::size_t(pa.string), sb = std::size_t(pb.string);
        if (fits(b, sa, pa.fret)) return put(b, sa, fret_on(b, sa));
        if (fits(a, sb, pb.fret)) return put(a, sb, fret_on(a, sb));
    }

    // A harmonic goes where its pitch lies over a node: fret 12, then 19
    // (touched at 7) and 24 (touched at 5), whatever the highest fret.
    void harmonic_on_node(uint32_t i) {
        const Placement& p = tab_.placements[i];
        if (p.placed() && natural_harmonic_node(p.fret) > 0) return;
        for (int node : {12, 19, 24})
            for (std::size_t s = 0; s < s_.tuning.open.size(); ++s) {
                int f = int(tab_.track->notes[i].pitch) - s_.tuning.open[s] - s_.capo;
                if (f == node && s_.tuning.start_of(s) == 0 && free_for(i, s)) return put(i, s, f);
            }
    }

  private:
    // The last column starting at or before note i, or null. The notes come
    // in order, each near the last: walked to from there, searched when far.
    const Column* column_of(uint32_t i) const {
        const std::vector<Column>& columns = tab_.columns;
        constexpr int kWalk = 8;
        std::size_t& at = column_;
        if (at >= columns.size()) at = 0;
        int walked = 0;
        while (walked < kWalk && at + 1 < columns.size() && columns[at + 1].first <= i)
            at++, walked++;
        while (walked < kWalk && at > 0 && columns[at].first > i) at--, walked++;
        if (walked == kWalk) {
            auto it = std::upper_bound(columns.begin(), columns.end(), i,
                                       [](uint32_t n, const Column& c) { return n < c.first; });
            at = std::size_t(it - columns.begin());
            if (at == 0) return nullptr;
            at--;
        }
        if (at >= columns.size() || columns[at].first > i) return nullptr;
        return &columns[at];
    }

    int hand_before(uint32_t i) const {
        for (uint32_t k = i; k-- > 0;)
            if (tab_.placements[k].placed() && tab_.placements[k].fret > 0)
                return tab_.placements[k].fret;
        return tab_.placements[i].fret;
    }

    TabTrack& tab_;
    const TechniqueStrings& s_;
    mutable std::size_t column_ = 0;
};

}  // namespace

void fit_technique_strings(TabTrack& tab, const TechniqueStrings& s) {
    if (tab.techniques.empty()) return;
    Strings strings(tab, s);
    for (const NoteTechniques& t : tab.techniques) {
        if (t.bend != BendKind::None || t.vibrato || t.slide_in != SlideIn::None)
            strings.fret_open_note(t.note);
        if (t.harmonic != Harmonic::None) strings.harmonic_on_node(t.note);
    }
    // Fretted bends first: a legato partner then follows the bent note's string.
    for (const NoteTechniques& t : tab.techniques) {
        if (t.legato != Legato::None && t.from != kNoNote)
            strings.join(t.from, t.note, kLegatoMostFrets);
        if (t.slide_to_next && t.to != kNoNote) strings.join(t.note, t.to, kSlideMostFrets);
    }
}

}  // namespace tabkit
