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

// Every single value the rhythm line writes, longest first: each value
// plain, dotted ("q.") where it halves, and as a triplet ("e3"). No two
// share a length: a plain value is three times a power of two, a dotted
// one nine times, a triplet a power of two.
struct Form {
    int64_t units;
    char letter;
    char mark;  // '.', '3' or none
};
constexpr std::size_t kForms = 3 * kValues.size() - 1;  // z has no dotted form
constexpr std::array<Form, kForms> kFormsByLength = [] {
    std::array<Form, kForms> forms{};
    std::size_t n = 0;
    for (const Value& v : kValues) {
        forms[n++] = {v.units, v.letter, 0};
        if (v.units % 2 == 0) forms[n++] = {v.units + v.units / 2, v.letter, '.'};
        forms[n++] = {v.units * 2 / 3, v.letter, '3'};
    }
    std::sort(forms.begin(), forms.end(),
              [](const Form& a, const Form& b) { return a.units > b.units; });
    return forms;
}();

// One value as the rhythm line writes it; false when units is none of them.
bool single_value(int64_t units, RhythmText& out) {
    for (const Form& f : kFormsByLength) {
        if (f.units < units) return false;
        if (f.units == units) {
            out.push(f.letter);
            if (f.mark != 0) out.push(f.mark);
            return true;
        }
    }
    return false;
}

// The longest single value no longer than units, 0 when none is.
int64_t longest_value(int64_t units) {
    for (const Form& f : kFormsByLength)
        if (f.units <= units) return f.units;
    return 0;
}

// A length as tied values ("h+e") where no one value holds it, longest
// first; at most three, then "+" for the rest.
void value_text(int64_t units, RhythmText& out) {
    for (int parts = 0; units > 0; ++parts) {
        if (parts == 3) return out.push('+');
        if (parts > 0) out.push('+');
        if (single_value(units, out)) return;
        const int64_t part = longest_value(units);
        if (part == 0 || !single_value(part, out)) break;
        units -= part;
    }
}

// Where column k's notes stop sounding: the longest, cut at the next onset,
// and at least one step. on and next_on: the column's and the next one's
// quantised onsets, next the next one's tick where has_next.
int64_t sound_end(const TabTrack& tab, std::size_t k, const Quantiser& q, int64_t on, bool has_next,
                  Tick next, int64_t next_on) {
    const Column& col = tab.columns[k];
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

RhythmTexts::RhythmTexts() : notes(kTabledUnits + 1), rests(kTabledUnits + 1) {
    for (int64_t u = 1; u <= kTabledUnits; ++u) {
        RhythmText& note = notes[std::size_t(u)];
        value_text(u, note);
        RhythmText& rest = rests[std::size_t(u)];
        rest.push('r');
        for (char c : note.view()) rest.push(c);
    }
}

const RhythmTexts& rhythm_texts() {
    static const RhythmTexts texts;
    return texts;
}

RhythmText make_rhythm_text(int64_t units, bool rest) {
    RhythmText text;
    if (units <= 0) return text;
    if (rest) text.push('r');
    value_text(units, text);
    return text;
}

void ColumnTimer::set_bar(const Bar& b) {
    if (b.start == bar_) return;
    before_known_ = bar_number_ + 1 == b.number && bar_ != std::numeric_limits<Tick>::max();
    before_ = bar_;
    bar_ = b.start;
    bar_number_ = b.number;
    bar_start_ = q_.at(b.start);
    bar_end_ = q_.at(b.start + b.length);
}

// Where the bar before b starts; b is the bar last set, not the first.
Tick ColumnTimer::bar_before(const Bar& b) const {
    return before_known_ ? before_ : meter_.bar_at(b.start - 1).start;
}

ColumnTimes ColumnTimer::at(std::size_t c, const Bar& bar, bool after_one_empty_bar) {
    ColumnTimes t;
    set_bar(bar);
    const Tick tick = onset_tick(tab_, c);
    const Tick bar_end_tick = bar.start + bar.length;
    const int64_t bar_start = bar_start_, bar_end = bar_end_;
    const bool known = c == known_;
    const int64_t raw_on = known ? on_ : q_.at(tick);
    const int64_t end_before = end_before_;
    const int64_t on = std::min(raw_on, bar_end);
    const bool has_next = c + 1 < tab_.columns.size();
    const Tick next = has_next ? onset_tick(tab_, c + 1) : std::numeric_limits<Tick>::max();
    const int64_t next_on = has_next ? q_.at(next) : 0;
    const int64_t end = sound_end(tab_, c, q_, raw_on, has_next, next, next_on);
    known_ = c + 1;
    on_ = next_on;
    end_before_ = end;
    const bool next_in_bar = has_next && next < bar_end_tick;
    const int64_t stop = std::clamp(next_in_bar ? next_on : bar_end, on, bar_end);
    const int64_t sounding_to = std::clamp(end, on, stop);
    t.sound = sounding_to - on;
    t.gap = stop - sounding_to;
    const bool first_in_bar = c == 0 || onset_tick(tab_, c - 1) < bar.start;
    // A first note late in the first bar is a pickup: no rest before it.
    const bool pickup = c == 0 && bar.number == 1;
    if (!first_in_bar || pickup || (on <= bar_start && !after_one_empty_bar)) return t;
    int64_t held = 0;
    if (c > 0 && bar.start > 0) {
        const Tick prev_tick = onset_tick(tab_, c - 1);
        const Tick before = bar_before(bar);
        // Where the column before stops sounding, as its own times found it.
        auto before_end = [&] {
            return known ? end_before
                         : sound_end(tab_, c - 1, q_, q_.at(prev_tick), true, tick, raw_on);
        };
        if (after_one_empty_bar) {
            // A tie through the empty bar where the notes before sound to its end.
            const int64_t end = before_end();
            if (end >= bar_start) {
                t.held_bar = bar_start - q_.at(before);
                held = std::clamp(end, bar_start, on) - bar_start;
            }
        } else if (prev_tick >= before) {
            held = std::clamp(before_end(), bar_start, on) - bar_start;
        }
    }
    if (on <= bar_start) return t;
    t.tie = held;
    t.lead_rest = on - bar_start - held;
    return t;
}

}  // namespace tabkit::ascii
