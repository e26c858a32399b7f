/*
 * Writes one staff's chords and rests in a measure as note values. measure_values lays chords and
 * the rests between them out as spans, marks the beats that need a triplet, and splits the spans
 * at those beats' edges and at the cuts. spell_span turns each piece into values by way of
 * spell_nominal, and a last pass marks where tuplets start and stop. The intermediate lists live
 * in the caller's scratch and are refilled in each call, so one scratch must not serve two calls
 * at once.
 */
#include "tabkit/writers/musicxml/values.h"

#include <algorithm>
#include <stdexcept>

namespace tabkit::musicxml {

namespace {

// Longest values first, so a length becomes the fewest tied values.
void spell_nominal(Pos nominal, Pos whole, std::vector<std::pair<int, int>>& values) {
    // With whole = 192, a length of 120 becomes a half (96, as a dotted half of 144 is too long)
    // and then an eighth (24).
    while (nominal > 0) {
        bool found = false;
        for (int type = 0; type < int(kTypeNames.size()) && !found; ++type) {
            const Pos plain = whole >> type;
            for (int dots = 1; dots >= 0 && !found; --dots) {
                const Pos value = dots ? plain + plain / 2 : plain;
                // An odd plain value has no exact half, so its dotted form is passed over.
                if (value <= nominal && (dots == 0 || plain % 2 == 0)) {
                    values.push_back({type, dots});
                    nominal -= value;
                    found = true;
                }
            }
        }
        if (!found)
            throw std::logic_error("a length below the shortest note value reached the speller");
    }
}

Pos value_length(int type, int dots, Pos whole) {
    const Pos plain = whole >> type;
    return dots ? plain + plain / 2 : plain;
}

void spell_span(Pos start, Pos end, bool triplet, const Chord* chord, Pos whole,
                std::vector<NoteValue>& out, std::vector<std::pair<int, int>>& values) {
    values.clear();
    // Triplet values are spelled at their written length: 16 sounding divisions of 192 become 24,
    // an eighth, and 24 * 2 / 3 gives the 16 back.
    spell_nominal(triplet ? (end - start) * 3 / 2 : end - start, whole, values);
    for (const auto& [type, dots] : values) {
        const Pos nominal = value_length(type, dots, whole);
        if (triplet && nominal * 2 % 3 != 0)
            throw std::logic_error("a triplet value off the divisions");
        const Pos length = triplet ? nominal * 2 / 3 : nominal;
        out.push_back({start, length, type, dots, triplet, false, false, chord});
        start += length;
    }
}

}  // namespace

// Every chord and rest of one staff in one measure as note values. A beat
// with a boundary off the binary grid is written as one 3:2 triplet group, so
// tuplets are always complete; cuts is where a direction must find a note.
void measure_values(const Staff& staff, const Measure& m, const std::vector<Pos>& cuts, Pos whole,
                    SpellScratch& scratch, std::vector<NoteValue>& values) {
    const Pos m_end = m.start + m.length;
    std::vector<SpellScratch::Span>& spans = scratch.spans;
    spans.clear();
    Pos cursor = m.from;
    for (const Chord& c : staff.chords()) {
        const Pos start = std::max(c.on, m.from);
        if (start > cursor) spans.push_back({cursor, start, nullptr});
        cursor = std::min(c.end, m_end);
        spans.push_back({start, cursor, &c});
    }
    if (cursor < m_end) spans.push_back({cursor, m_end, nullptr});

    std::vector<Pos>& boundaries = scratch.boundaries;
    boundaries.clear();
    for (const SpellScratch::Span& s : spans) boundaries.push_back(s.start);
    boundaries.insert(boundaries.end(), cuts.begin(), cuts.end());
    std::sort(boundaries.begin(), boundaries.end());

    const Pos beat = beat_length(m, whole);
    std::vector<bool>& triplet_beat = scratch.triplet_beat;
    triplet_beat.assign(size_t(m.length / beat), false);
    for (Pos b : boundaries) {
        const Pos offset = (b - m.start) % beat;
        // With whole = 192, offset 36 reduces to 3/16 and stays binary, while 16 reduces to 1/12
        // and makes its beat a triplet. Leaving m_end out keeps the index in range.
        if (b > m.start && b < m_end && !dyadic(offset, whole))
            triplet_beat[size_t((b - m.start) / beat)] = true;
    }
    std::vector<Pos>& splits = scratch.splits;
    splits.assign(cuts.begin(), cuts.end());
    for (size_t k = 0; k < triplet_beat.size(); ++k) {
        if (triplet_beat[k]) {
            splits.push_back(m.start + Pos(k) * beat);
            splits.push_back(m.start + Pos(k + 1) * beat);
        }
    }
    std::sort(splits.begin(), splits.end());
    splits.erase(std::unique(splits.begin(), splits.end()), splits.end());

    values.clear();
    for (const SpellScratch::Span& s : spans) {
        Pos from = s.start;
        // A split at the span's own start is skipped, or the first piece would be empty.
        auto it = std::upper_bound(splits.begin(), splits.end(), from);
        while (from < s.end) {
            const Pos to = (it != splits.end() && *it < s.end) ? *it++ : s.end;
            // Both edges of a triplet beat are splits, so the beat of the piece's start decides
            // for the whole piece.
            spell_span(from, to, triplet_beat[size_t((from - m.start) / beat)], s.chord, whole,
                       values, scratch.values);
            from = to;
        }
    }
    for (NoteValue& p : values) {
        if (!p.triplet) continue;
        p.tuplet_start = (p.start - m.start) % beat == 0;
        p.tuplet_stop = (p.start + p.length - m.start) % beat == 0;
    }
}

}  // namespace tabkit::musicxml
