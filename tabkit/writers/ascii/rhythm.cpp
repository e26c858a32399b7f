#include "tabkit/writers/ascii/rhythm.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tabkit::ascii {

namespace {

// Note values in quantised units, longest first, with their letters.
struct Value {
    int64_t units;
    char letter;
};
constexpr std::array<Value, 8> kValues{
    {{384, 'w'}, {192, 'h'}, {96, 'q'}, {48, 'e'}, {24, 's'}, {12, 't'}, {6, 'x'}, {3, 'z'}}};

// One value as the rhythm line writes it: "q", "q." dotted, "e3" a triplet
// eighth; false when units is none of them.
bool single_value(int64_t units, std::string& out) {
    for (const Value& v : kValues) {
        if (units == v.units) {
            out += v.letter;
            return true;
        }
        if (v.units % 2 == 0 && units == v.units + v.units / 2) {
            (out += v.letter) += '.';
            return true;
        }
        if (units * 3 == v.units * 2) {
            (out += v.letter) += '3';
            return true;
        }
    }
    return false;
}

// The longest single value no longer than units, 0 when none is.
int64_t longest_value(int64_t units) {
    int64_t best = 0;
    for (const Value& v : kValues) {
        const std::array<int64_t, 3> forms{v.units, v.units % 2 == 0 ? v.units + v.units / 2 : 0,
                                           v.units * 2 % 3 == 0 ? v.units * 2 / 3 : 0};
        for (int64_t f : forms)
            if (f > best && f <= units) best = f;
    }
    return best;
}

// A length as tied values ("h+e") where no one value holds it, longest
// first; at most three, then "+" for the rest.
std::string value_text(int64_t units) {
    std::string out;
    for (int parts = 0; units > 0; ++parts) {
        if (parts == 3) return out += '+';
        if (parts > 0) out += '+';
        if (single_value(units, out)) return out;
        const int64_t part = longest_value(units);
        if (part == 0 || !single_value(part, out)) break;
        units -= part;
    }
    return out;
}

// The texts of the lengths a bar mostly holds, made once: the writer asks
// for every column's, twice.
constexpr int64_t kTabledUnits = 4 * kUnitsPerWhole;

struct ValueTexts {
    std::vector<std::string> notes, rests;
    ValueTexts() : notes(kTabledUnits + 1), rests(kTabledUnits + 1) {
        for (int64_t u = 1; u <= kTabledUnits; ++u) {
            notes[std::size_t(u)] = value_text(u);
            rests[std::size_t(u)] = "r" + notes[std::size_t(u)];
        }
    }
};

const ValueTexts& value_texts() {
    static const ValueTexts texts;
    return texts;
}

// Where the column's notes stop sounding: the longest, cut at the next onset,
// and at least one step.
// on and next_on: the column's and the next one's quantised onsets.
int64_t sound_end(const TabTrack& tab, std::size_t k, const Quantiser& q, int64_t on,
                  int64_t next_on) {
    const Column& col = tab.columns[k];
    const bool has_next = k + 1 < tab.columns.size();
    const Tick next = has_next ? onset_tick(tab, k + 1) : std::numeric_limits<Tick>::max();
    Tick end = 0;
    for (uint32_t i = col.first; i < col.first + col.count; i++) {
        const Note& n = tab.track->notes[i];
        end = std::max(end, std::min(n.start + n.length, next));
    }
    int64_t e = std::max(q.at(end), on + q.step_at(tab.track->notes[col.first].start));
    if (has_next) e = std::min(e, std::max(on, next_on));
    return e;
}

}  // namespace

std::string rhythm_text(int64_t units, bool rest) {
    if (units <= 0) return {};
    if (units <= kTabledUnits) {
        const ValueTexts& t = value_texts();
        return (rest ? t.rests : t.notes)[std::size_t(units)];
    }
    return (rest ? "r" : "") + value_text(units);
}

std::size_t rhythm_size(int64_t units, bool rest) {
    if (units <= 0) return 0;
    if (units <= kTabledUnits) {
        const ValueTexts& t = value_texts();
        return (rest ? t.rests : t.notes)[std::size_t(units)].size();
    }
    return rhythm_text(units, rest).size();
}

// after_one_empty_bar: the column before lies two bars back.
ColumnTimes column_times(const TabTrack& tab, std::size_t c, const Quantiser& q, const Meter& meter,
                         const Bar& bar, bool after_one_empty_bar, BarUnits& units) {
    ColumnTimes t;
    units.set(bar, q);
    const Tick tick = onset_tick(tab, c);
    const Tick bar_end_tick = bar.start + bar.length;
    const int64_t bar_start = units.start, bar_end = units.end;
    const int64_t raw_on = q.at(tick);
    const int64_t on = std::min(raw_on, bar_end);
    const bool has_next = c + 1 < tab.columns.size();
    const int64_t next_on = has_next ? q.at(onset_tick(tab, c + 1)) : 0;
    const int64_t end = sound_end(tab, c, q, raw_on, next_on);
    const bool next_in_bar = has_next && onset_tick(tab, c + 1) < bar_end_tick;
    const int64_t stop = std::clamp(next_in_bar ? next_on : bar_end, on, bar_end);
    const int64_t sounding_to = std::clamp(end, on, stop);
    t.sound = sounding_to - on;
    t.gap = stop - sounding_to;
    const bool first_in_bar = c == 0 || onset_tick(tab, c - 1) < bar.start;
    // A first note late in the first bar is a pickup: no rest before it.
    const bool pickup = c == 0 && bar.number == 1;
    if (!first_in_bar || pickup || (on <= bar_start && !after_one_empty_bar)) return t;
    int64_t held = 0;
    if (c > 0 && bar.start > 0) {
        const Tick prev_tick = onset_tick(tab, c - 1);
        const Tick before = meter.bar_at(bar.start - 1).start;
        if (after_one_empty_bar) {
            // A tie through the empty bar where the notes before sound to its end.
            const int64_t end = sound_end(tab, c - 1, q, q.at(prev_tick), raw_on);
            if (end >= bar_start) {
                t.held_bar = bar_start - q.at(before);
                held = std::clamp(end, bar_start, on) - bar_start;
            }
        } else if (prev_tick >= before) {
            held = std::clamp(sound_end(tab, c - 1, q, q.at(prev_tick), raw_on), bar_start, on) -
                   bar_start;
        }
    }
    if (on <= bar_start) return t;
    t.tie = held;
    t.lead_rest = on - bar_start - held;
    return t;
}

}  // namespace tabkit::ascii
