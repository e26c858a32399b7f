// Moves a technique's notes where a hand can play the technique.

#include "tabkit/placement/technique_strings.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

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
        if (!found_nodes_) find_nodes();
        const uint8_t pitch = tab_.track->notes[i].pitch;
        for (uint16_t k = node_first_[pitch]; k < node_first_[pitch + 1]; ++k)
            if (free_for(i, nodes_[k].string)) return put(i, nodes_[k].string, nodes_[k].fret);
    }

  private:
    // Per pitch, the strings (and frets) where it lies over a node, in the
    // order harmonic_on_node tries them: a track of harmonics asks for every
    // note.
    struct Node {
        std::size_t string;
        int fret;
    };
    void find_nodes() {
        found_nodes_ = true;
        for (int pitch = 0; pitch < 256; ++pitch) {
            node_first_[std::size_t(pitch)] = uint16_t(nodes_.size());
            for (int node : {12, 19, 24})
                for (std::size_t s = 0; s < s_.tuning.open.size(); ++s)
                    if (pitch - s_.tuning.open[s] - s_.capo == node && s_.tuning.start_of(s) == 0)
                        nodes_.push_back({s, node});
        }
        node_first_[256] = uint16_t(nodes_.size());
    }

    // The last column starting at or before note i, or null. The notes come
    // in order, each near the last: galloped to from there.
    const Column* column_of(uint32_t i) const {
        const std::vector<Column>& columns = tab_.columns;
        if (columns.empty()) return nullptr;
        std::size_t& at = column_;
        if (at >= columns.size()) at = 0;
        // Bounds lo and hi with columns[lo].first <= i < columns[hi].first
        // (hi may be the end), found by steps that double.
        std::size_t lo = at, hi = at + 1;
        if (columns[at].first <= i) {
            for (std::size_t step = 1; hi < columns.size() && columns[hi].first <= i; step *= 2)
                lo = hi, hi = std::min(columns.size(), hi + step);
        } else {
            hi = at;
            for (std::size_t step = 1; columns[lo].first > i; step *= 2) {
                if (lo == 0) return nullptr;
                hi = lo, lo = lo > step ? lo - step : 0;
            }
        }
        auto it = std::upper_bound(columns.begin() + std::ptrdiff_t(lo),
                                   columns.begin() + std::ptrdiff_t(hi), i,
                                   [](uint32_t n, const Column& c) { return n < c.first; });
        at = std::size_t(it - columns.begin()) - 1;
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
    bool found_nodes_ = false;
    std::vector<Node> nodes_;
    std::array<uint16_t, 257>
        node_first_{};  // pitch p's nodes: [node_first_[p], node_first_[p + 1])
};

}  // namespace

void fit_held_strings(TabTrack& tab, const TechniqueStrings& s,
                      std::span<const NoteTechniques> entries) {
    Strings strings(tab, s);
    for (const NoteTechniques& t : entries) {
        if (t.bend != BendKind::None || t.vibrato || t.slide_in != SlideIn::None)
            strings.fret_open_note(t.note);
        if (t.harmonic != Harmonic::None) strings.harmonic_on_node(t.note);
    }
}

// After fit_held_strings, so a legato partner follows a bent note to its string.
void fit_joined_strings(TabTrack& tab, const TechniqueStrings& s,
                        std::span<const JoinedNotes> joined) {
    Strings strings(tab, s);
    for (const JoinedNotes& j : joined)
        strings.join(j.from, j.to, j.slide ? kSlideMostFrets : kLegatoMostFrets);
}

}  // namespace tabkit
