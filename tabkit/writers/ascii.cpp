// The ASCII tab writer. A track's tab is laid out one system at a time, a
// bar held until its closing bar line shows where it fits, in runs of
// whole systems that are formatted apart and written in order: one run a
// track for a small song, runs of a few thousand columns for a large one.

#include "tabkit/writers/ascii.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>

#include "tabkit/model/harmony.h"
#include "tabkit/model/key.h"
#include "tabkit/model/meter.h"
#include "tabkit/model/quantise.h"
#include "tabkit/model/tuning.h"
#include "tabkit/runtime/parallel.h"
#include "tabkit/writers/technique_text.h"

namespace tabkit {

namespace {

constexpr std::size_t kLines = kMaxStrings;  // room for the most strings
constexpr std::size_t kMinRest = 3;          // dashes of an empty bar
constexpr char kSplitMark = '~';  // where a bar too wide for a system goes on to the next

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
std::size_t fret_size(int fret) {
    std::size_t n = fret < 0 ? 1 : 0;
    fret = fret < 0 ? -fret : fret;
    return n + (fret >= 100 ? 3 : fret >= 10 ? 2 : 1);
}

// What one step of the tab puts on its lines, one a string: a column (an
// onset, or with the rhythm line a rest or a tie inside a bar), an empty
// stretch of bars, or a bar line. Cells are indexed like Tuning::open.
struct Slice {
    enum Kind { Onset, Rest, BarLine } kind = Onset;
    std::array<CellText, kLines> text = {kDashCell, kDashCell, kDashCell, kDashCell,
                                         kDashCell, kDashCell, kDashCell, kDashCell};
    std::array<uint8_t, kLines> size{};
    std::string label;   // above the slice: a chord name or a rest's bar count
    std::string rhythm;  // below it: its note value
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

const Slice kBarLine = [] {
    Slice p;
    p.kind = Slice::BarLine;
    return p;
}();

// Control characters from a file would break the lines apart.
std::string printable(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return s;
}

std::string tempo_text(uint32_t usec_per_quarter) {
    return usec_per_quarter == 0 ? "unknown" : bpm_text(60e6 / usec_per_quarter);
}

uint32_t tempo_at_start(const Song& song) {
    if (!song.tempo_map.empty() && song.tempo_map.front().tick == 0)
        return song.tempo_map.front().usec_per_quarter;
    return TempoChange{}.usec_per_quarter;
}

const Tuning& tuning_of(const TabTrack& tab, const AsciiOptions& o) {
    return tab.tuning_or(o.tuning);
}

void write_header(std::ostream& out, const Song& song, const TabTrack& tab, const AsciiOptions& o) {
    const Tuning& tuning = tuning_of(tab, o);
    out << printable(song.title.empty() ? song.file_name : song.title) << '\n';
    out << "Track " << tab.track->number;
    if (!tab.track->name.empty()) out << ": " << printable(tab.track->name);
    out << '\n';
    if (tuning.instrument != Tuning{}.instrument)
        out << "Instrument: " << instrument_of(tuning).description << '\n';
    out << "Tuning: " << spoken_name(tuning.name) << " (" << tuning_notes(tuning) << ")\n";
    if (o.capo > 0) out << "Capo: fret " << o.capo << " (frets counted from the capo)\n";
    out << "Tempo: " << tempo_text(tempo_at_start(song)) << " bpm";
    Meter meter(song);
    if (meter.has_bars()) {
        const TimeSignature& ts = meter.bar_at(0).signature;
        out << ", time " << ts.numerator << '/' << ts.denominator;
    }
    // The key at the start, then each change by the bar it falls in.
    const std::vector<KeySignature> keys = track_keys(song, *tab.track);
    out << "\nKey: " << key_name(keys.front().key);
    const char* sep = " (";
    for (std::size_t k = 1; k < keys.size(); k++) {
        if (keys[k].key == keys[k - 1].key) continue;
        out << sep << key_name(keys[k].key);
        if (meter.has_bars()) out << " from bar " << meter.bar_at(keys[k].tick).number;
        sep = ", ";
    }
    if (sep[0] == ',') out << ')';
    out << "\n\n";
}

// The chord the column's notes sound, spelled in the key in force at it;
// "" when they make none.
std::string chord_name(const TabTrack& tab, const Column& col,
                       const std::vector<KeySignature>& keys) {
    const std::optional<ChordSymbol> chord = column_chord(*tab.track, col);
    return chord ? chord_text(*chord, key_at(keys, tab.track->notes[col.first].start).key)
                 : std::string();
}

// Where a track's chord names go: each column whose chord differs from the
// last one named (a single note leaves the chord sounding), with its name.
struct ChordLabel {
    std::size_t column;
    std::string text;
};
using ChordLabels = std::vector<ChordLabel>;

constexpr std::size_t kLabelColumns = 8192;  // a task of the chord names' pass

// Every track's labels, found in stretches of columns on up to `threads`
// threads. A stretch names its first chord; joined, that name goes where it
// differs from the last one before.
std::vector<ChordLabels> chord_labels(const Song& song, const std::vector<TabTrack>& tabs,
                                      unsigned threads) {
    std::vector<std::vector<KeySignature>> keys(tabs.size());
    // An estimate reads every note.
    parallel_for(tabs.size(), threads,
                 [&](std::size_t t) { keys[t] = track_keys(song, *tabs[t].track); });
    std::vector<std::size_t> sizes;
    for (const TabTrack& tab : tabs) sizes.push_back(tab.columns.size());
    const std::vector<Stretch> stretches = stretches_of(sizes, kLabelColumns);
    std::vector<ChordLabels> found(stretches.size());
    parallel_for(stretches.size(), threads, [&](std::size_t i) {
        const Stretch& s = stretches[i];
        const TabTrack& tab = tabs[s.part];
        for (std::size_t c = s.first; c < s.end; c++) {
            std::string chord = chord_name(tab, tab.columns[c], keys[s.part]);
            if (!chord.empty() && (found[i].empty() || chord != found[i].back().text))
                found[i].push_back({c, std::move(chord)});
        }
    });
    std::vector<ChordLabels> labels(tabs.size());
    for (std::size_t i = 0; i < stretches.size(); i++) {
        ChordLabels& track = labels[stretches[i].part];
        for (ChordLabel& l : found[i])
            if (track.empty() || l.text != track.back().text) track.push_back(std::move(l));
    }
    return labels;
}

// A track's labels column by column, the columns rising.
class LabelCursor {
  public:
    LabelCursor(const ChordLabels& labels, std::size_t first)
        : labels_(labels),
          next_(std::size_t(
              std::partition_point(labels.begin(), labels.end(),
                                   [&](const ChordLabel& l) { return l.column < first; }) -
              labels.begin())) {}
    // Column c's label, "" for none.
    const std::string& at(std::size_t c) {
        while (next_ < labels_.size() && labels_[next_].column < c) next_++;
        return next_ < labels_.size() && labels_[next_].column == c ? labels_[next_].text : kNone;
    }

  private:
    static inline const std::string kNone;
    const ChordLabels& labels_;
    std::size_t next_;
};

// Onsets come in order within a piece of the tab: each thread walks the
// techniques with them.
const NoteTechniques* technique_at(const TabTrack& tab, uint32_t i) {
    thread_local TechniqueCursor cursor;
    return cursor.find(tab.techniques, i);
}

// ---- Rhythm ------------------------------------------------------------------

Tick onset_tick(const TabTrack& tab, std::size_t column) {
    return tab.track->notes[tab.columns[column].first].start;
}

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

// The rhythm line's text of a note or a rest of units; "" for none.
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

// The time around one column as the rhythm line shows it, in quantised units.
struct ColumnTimes {
    int64_t tie = 0;        // at the start of its bar: the notes before, held over the bar line
    int64_t lead_rest = 0;  // at the start of its bar, silent before the onset
    int64_t sound = 0;      // the column, to its notes' end, the next onset or its bar's end
    int64_t gap = 0;        // silent after it, to the next onset or its bar's end
    int64_t held_bar =
        0;  // the one empty bar before its bar, where the notes before sound through it
};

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

// What the writer needs of the rhythm line, once a song.
struct Rhythm {
    Quantiser quantiser;
    bool proportional;
};

// A slice at least as wide as its value under proportional spacing: a
// sixteenth a character.
std::size_t spaced_width(std::size_t width, const Rhythm* rhythm, int64_t units) {
    if (rhythm == nullptr || !rhythm->proportional) return width;
    return std::max<std::size_t>(width, std::size_t((units + 12) / 24));
}

// Where a column falls among the bars: the bar line and the empty bars
// before it, and its times on the rhythm line.
struct ColumnBars {
    bool closing_bar = false;  // a bar line closes the bar before the column's
    uint64_t empty_bars = 0;   // bars with no onset before it, drawn once as a rest
    ColumnTimes times;
};

// The columns' places from any column on, as the width pass and the runs
// must see them alike.
class BarWalk {
  public:
    BarWalk(const Meter& meter, const TabTrack& tab, const Rhythm* rhythm, std::size_t first)
        : meter_(meter), tab_(tab), rhythm_(rhythm), bars_(meter) {
        if (first > 0 && meter.has_bars())
            bar_ = std::max<uint64_t>(bar_, bars_.at(onset_tick(tab, first - 1)).number);
    }

    // Column c's place; the columns come in order.
    ColumnBars at(std::size_t c) {
        ColumnBars p;
        if (!meter_.has_bars()) return p;
        const Bar& b = bars_.at(onset_tick(tab_, c));
        const uint64_t at = b.number;
        p.empty_bars = at <= bar_ ? 0 : c == 0 ? at - bar_ : at - bar_ - 1;
        if (rhythm_ != nullptr)
            p.times = column_times(tab_, c, rhythm_->quantiser, meter_, b,
                                   c > 0 && p.empty_bars == 1, units_);
        p.closing_bar = at > bar_ && c > 0;
        bar_ = std::max(bar_, at);
        return p;
    }

  private:
    const Meter& meter_;
    const TabTrack& tab_;
    const Rhythm* rhythm_;
    BarCursor bars_;
    BarUnits units_;
    uint64_t bar_ = 1;  // the bar the tab has reached
};

// ---- Pieces ------------------------------------------------------------------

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
    if (label.empty())
        p.label.clear();  // no copy: most columns start no new chord
    else
        p.label = label;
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
    p.rhythm = rhythm_text(units, false);
    p.width = std::max(cells_width(tab, held, top, true), p.rhythm.size());
    p.width = spaced_width(p.width, rhythm, units);
}

void set_rest_slice(Slice& p, int64_t units, const Rhythm* rhythm) {
    p.clear();
    p.rhythm = rhythm_text(units, true);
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
    if (bars > 1) p.label = std::to_string(bars) + " bars";
    p.width = std::max(kMinRest, p.label.size());
    return p;
}

// ---- Systems -----------------------------------------------------------------

// Rows are written past their end by up to this much: a slice's dashes and
// cells are copied in blocks of fixed size.
constexpr std::size_t kSlack = 16;
constexpr std::array<char, kSlack> kDashes = {'-', '-', '-', '-', '-', '-', '-', '-',
                                              '-', '-', '-', '-', '-', '-', '-', '-'};

void fill_dashes(char* at, std::size_t n) {
    if (n <= kSlack)
        std::memcpy(at, kDashes.data(), kSlack);
    else
        std::memset(at, '-', n);
}

// The length of a system's lines as slices are added, apart from their
// text: System follows it, and the width pass of a large track runs it
// alone to find where systems begin.
class Wrap {
  public:
    explicit Wrap(const AsciiOptions& o, std::size_t start)
        : spacing_(std::size_t(std::max(1, o.spacing))),
          width_(std::size_t(std::max(0, o.width))),
          start_(start),
          length_(start) {}

    // Characters the slice adds: its dashes and its text.
    std::size_t need(Slice::Kind kind, std::size_t width) const {
        return dashes(kind) + (kind == Slice::BarLine ? 1 : width);
    }
    // A bar line, or the mark of a split bar, after the last slice.
    std::size_t closing() const { return spacing_ + 1; }
    bool fits(std::size_t n) const { return length_ + n <= width_; }
    bool fits_empty(std::size_t n) const { return start_ + n <= width_; }
    void restart() {
        length_ = start_;
        slices_ = 0;
    }
    // Dashes before the slice.
    std::size_t dashes(Slice::Kind kind) const { return kind == Slice::Rest ? 0 : spacing_; }
    void advance(Slice::Kind kind, std::size_t width) {
        length_ += need(kind, width);
        slices_++;
    }
    std::size_t length() const { return length_; }
    std::size_t spacing() const { return spacing_; }
    bool empty() const { return slices_ == 0; }

  private:
    std::size_t spacing_;
    std::size_t width_;
    std::size_t start_;  // past the string names and their bar line
    std::size_t length_;
    std::size_t slices_ = 0;
};

// Bar by bar, where systems start: a bar's slices are held until its closing
// bar line; the bar goes on the system when it fits, else on a new one, and
// a bar wider than a system of its own is split where its slices reach the
// width, each split marked at both ends. Item is what the sink places (a
// Slice, or only its kind and width); the sink has place(item) and
// new_system(item, continued), called before item starts a new system.
template <class Item, class Sink>
class BarFlow {
  public:
    BarFlow(Wrap& wrap, Sink& sink, bool continued)
        : wrap_(wrap), sink_(sink), splitting_(continued) {}

    void slice(const Item& item) {
        if (splitting_) return place_split(item);
        held_.push_back(item);
        need_ += wrap_.need(item.kind, item.width);
        if (wrap_.fits_empty(need_ + wrap_.closing())) return;
        // Wider than a system: the bar is split, from a system of its own.
        if (!wrap_.empty()) sink_.new_system(held_.front(), false);
        splitting_ = true;
        for (const Item& h : held_) place_split(h);
        held_.clear();
        need_ = 0;
    }

    void bar_line(const Item& item) {
        if (!splitting_ && !held_.empty()) {
            if (!wrap_.empty() && !wrap_.fits(need_ + wrap_.closing()))
                sink_.new_system(held_.front(), false);
            for (const Item& h : held_) sink_.place(h);
        }
        sink_.place(item);
        held_.clear();
        need_ = 0;
        splitting_ = false;
    }

    // The slices of a bar the run stops inside: the run ends where that bar
    // was split, so they go on as a split bar does, from a system of its own.
    void end() {
        if (held_.empty()) return;
        if (!splitting_ && !wrap_.empty()) sink_.new_system(held_.front(), false);
        splitting_ = true;
        for (const Item& h : held_) place_split(h);
        held_.clear();
        need_ = 0;
    }

  private:
    void place_split(const Item& item) {
        if (!wrap_.empty() && !wrap_.fits(wrap_.need(item.kind, item.width) + wrap_.closing()))
            sink_.new_system(item, true);
        sink_.place(item);
    }

    Wrap& wrap_;
    Sink& sink_;
    bool splitting_;
    std::vector<Item> held_;
    std::size_t need_ = 0;
};

// One system being filled: a line a string, the label line above them and
// the rhythm line below. The string lines are rows of one buffer, all as
// long as each other. A finished system is appended to text.
class System {
  public:
    System(std::string& text, const AsciiOptions& o, const Tuning& tuning, bool continued)
        : text_(text),
          names_(string_labels(tuning)),
          lines_(names_.size()),
          wrap_(o, names_[0].size() + 1),
          flow_(wrap_, *this, continued) {
        stride_ = std::max(std::size_t(std::max(0, o.width)), names_[0].size() + 1) + 4 * kSlack;
        rows_.resize(lines_ * stride_);
        clear(continued);
    }
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    void add(const Slice& p) {
        if (p.kind == Slice::BarLine)
            flow_.bar_line(p);
        else
            flow_.slice(p);
    }

    // Ends the run: its last slices, then the system.
    void finish() {
        flow_.end();
        finish_system();
    }

    // BarFlow's sink.
    void new_system(const Slice&, bool continued) {
        finish_system();
        clear(continued);
    }
    void place(const Slice& p) {
        const std::size_t length = wrap_.length();
        std::size_t dashes = wrap_.dashes(p.kind);
        if (!p.label.empty()) {
            above_.resize(length + dashes, ' ');
            above_ += p.label;
        }
        if (!p.rhythm.empty()) {
            below_.resize(length + dashes, ' ');
            below_ += p.rhythm;
        }
        place_mute(p, length + dashes);
        // Each row gets its dashes and the slice's width of dashes, then the
        // cell over the dashes it stands on.
        std::size_t at = length + dashes;
        std::size_t width = p.kind == Slice::BarLine ? 1 : p.width;
        make_room(at + std::max(width, kCell));
        for (std::size_t s = 0; s < lines_; s++) {
            char* row = this->row(s);
            fill_dashes(row + length, dashes + width);
            std::memcpy(row + at, p.text[s].data(), kCell);
            if (p.kind == Slice::BarLine) row[at] = '|';
        }
        wrap_.advance(p.kind, p.width);
        ends_with_bar_ = p.kind == Slice::BarLine;
    }

  private:
    // PM over a run of palm-muted onsets, dashes to the end of the last; a
    // bar line inside the run keeps it going, anything else ends it.
    void place_mute(const Slice& p, std::size_t at) {
        if (p.kind == Slice::BarLine) return;
        if (!p.muted) {
            in_mute_ = false;
            return;
        }
        if (!in_mute_) {
            mute_.resize(at, ' ');
            mute_ += "PM";
            in_mute_ = true;
        }
        if (mute_.size() < at + p.width) mute_.resize(at + p.width, '-');
    }

    // Appends the system, the split mark when it stops inside a bar, and a blank line.
    void finish_system() {
        if (wrap_.empty()) return;
        std::size_t length = wrap_.length();
        if (!ends_with_bar_) {
            make_room(length + wrap_.closing());
            for (std::size_t s = 0; s < lines_; s++) {
                fill_dashes(row(s) + length, wrap_.spacing());
                row(s)[length + wrap_.spacing()] = kSplitMark;
            }
            length += wrap_.closing();
        }
        if (!above_.empty()) above_.append(1, '\n');
        text_ += above_;
        if (!mute_.empty()) (text_ += mute_) += '\n';
        for (std::size_t s = lines_; s-- > 0;) {
            row(s)[length] = '\n';
            text_.append(row(s), length + 1);
        }
        if (!below_.empty()) (text_ += below_) += '\n';
        text_ += '\n';
    }

    char* row(std::size_t s) { return rows_.data() + s * stride_; }

    // Keeps room for rows of length n and the slack written past them.
    void make_room(std::size_t n) {
        if (n + kSlack <= stride_) return;
        std::size_t stride = std::max(2 * stride_, n + kSlack);
        std::vector<char> bigger(lines_ * stride);
        for (std::size_t s = 0; s < lines_; s++)
            std::memcpy(bigger.data() + s * stride, row(s), wrap_.length());
        rows_ = std::move(bigger);
        stride_ = stride;
    }
    // A system that goes on with a split bar starts with the split mark.
    void clear(bool continued) {
        wrap_.restart();
        make_room(wrap_.length());
        for (std::size_t s = 0; s < lines_; s++) {
            std::memcpy(row(s), names_[s].data(), names_[s].size());
            row(s)[names_[s].size()] = continued ? kSplitMark : '|';
        }
        above_.clear();
        below_.clear();
        mute_.clear();
        in_mute_ = false;
        ends_with_bar_ = false;
    }

    std::string& text_;
    std::vector<std::string> names_;
    std::size_t lines_;
    Wrap wrap_;
    BarFlow<Slice, System> flow_;
    std::vector<char> rows_;
    std::size_t stride_ = 0;
    std::string above_;
    std::string below_;
    std::string mute_;  // the PM line, empty without palm mutes
    bool in_mute_ = false;
    bool ends_with_bar_ = false;
};

struct Counts {
    uint64_t notes = 0;
    std::array<uint64_t, 3> unplaced{};  // by Unplaced
    void add(const Counts& c) {
        notes += c.notes;
        for (std::size_t r = 0; r < 3; r++) unplaced[r] += c.unplaced[r];
    }
};

// The notes of columns [first, end) and those of them not placed.
Counts count_notes(const TabTrack& tab, std::size_t first, std::size_t end) {
    Counts counts;
    for (std::size_t c = first; c < end; c++) {
        const Column& col = tab.columns[c];
        counts.notes += col.count;
        for (uint32_t i = col.first; i < col.first + col.count; i++)
            if (!tab.placements[i].placed())
                counts.unplaced[std::size_t(tab.placements[i].reason)]++;
    }
    return counts;
}

// A stretch of a track's tab from one slice to another. Slices are counted
// seven a column, in the order the column adds them: the bar line closing
// the bar before, an empty stretch of bars and its bar line, the tie and the
// rest that open the column's bar before it, the onset, and the rest after it.
constexpr uint64_t kSteps = 7;
enum Step : uint64_t { kClosingBar, kRest, kRestBar, kTie, kLeadRest, kOnset, kGap };

struct Run {
    uint64_t begin = 0, end = 0;  // slices [begin, end)
    bool last = false;            // ends the track: its closing bar line and system
    bool continued = false;       // starts inside a bar split over systems
};

// Adds the slices of run to system. A run that starts inside the track
// starts a system: the slices before it were laid out without it. labels:
// the track's chord names, none when they are off.
void add_run(System& system, const Meter& meter, const TabTrack& tab, const AsciiOptions& o,
             const Rhythm* rhythm, const Run& run, const ChordLabels& labels) {
    const std::size_t first = std::size_t(run.begin / kSteps);
    const std::size_t end = std::size_t((run.end + kSteps - 1) / kSteps);
    const std::size_t top = tuning_of(tab, o).strings() - 1;
    BarWalk walk(meter, tab, rhythm, first);
    LabelCursor label(labels, first);
    Slice onset, extra;
    for (std::size_t c = first; c < end; c++) {
        auto in_run = [&](Step step) {
            uint64_t at = c * kSteps + step;
            return at >= run.begin && at < run.end;
        };
        const Column& col = tab.columns[c];
        const ColumnBars place = walk.at(c);
        const ColumnTimes& times = place.times;
        if (place.closing_bar && in_run(kClosingBar)) system.add(kBarLine);
        if (place.empty_bars > 0) {
            if (in_run(kRest)) {
                if (place.empty_bars == 1 && times.held_bar > 0) {
                    set_tie_slice(extra, tab, tab.columns[c - 1], top, times.held_bar, rhythm);
                    system.add(extra);
                } else {
                    system.add(rest_slice(place.empty_bars));
                }
            }
            if (in_run(kRestBar)) system.add(kBarLine);
        }
        if (times.tie > 0 && in_run(kTie)) {
            set_tie_slice(extra, tab, tab.columns[c - 1], top, times.tie, rhythm);
            system.add(extra);
        }
        if (times.lead_rest > 0 && in_run(kLeadRest)) {
            set_rest_slice(extra, times.lead_rest, rhythm);
            system.add(extra);
        }
        if (in_run(kOnset)) {
            set_onset_slice(onset, tab, col, label.at(c), top);
            if (rhythm != nullptr) {
                onset.rhythm = rhythm_text(times.sound, false);
                onset.width =
                    spaced_width(std::max(onset.width, onset.rhythm.size()), rhythm, times.sound);
            }
            system.add(onset);
        }
        if (times.gap > 0 && in_run(kGap)) {
            set_rest_slice(extra, times.gap, rhythm);
            system.add(extra);
        }
    }
    if (run.last && !tab.columns.empty()) system.add(kBarLine);
    system.finish();
}

void write_closing(std::ostream& out, const Counts& c) {
    static constexpr const char* kReason[3] = {"below the neck (? on the lowest line)",
                                               "beyond the frets (? on the top line)",
                                               "with no free string (? on the top line)"};
    uint64_t unplaced = c.unplaced[0] + c.unplaced[1] + c.unplaced[2];
    out << c.notes << (c.notes == 1 ? " note" : " notes");
    if (unplaced == 0) {
        out << (c.notes == 0 ? ".\n" : ", all placed.\n");
        return;
    }
    out << ", " << unplaced << " not placed:";
    const char* sep = " ";
    for (std::size_t r = 0; r < 3; r++) {
        if (c.unplaced[r] == 0) continue;
        out << sep << c.unplaced[r] << ' ' << kReason[r];
        sep = ", ";
    }
    out << ".\n";
}

// Every track is one stream of pieces: its header, the runs of its tab and
// its closing lines, formatted apart and written in order. A small song's
// track is one run. A large song's tracks are cut in two passes first: the
// widths of every column's slices, in parallel; then where the systems wrap,
// from the widths alone. Each run then starts where a system starts, so its
// own wraps are the ones the whole track would make.
constexpr std::size_t kRunColumns = 2048;    // about 35 KB of text
constexpr std::size_t kWidthColumns = 8192;  // a task of the width pass

// The slices of one column as the wrap sees them, each width 0 where the
// column has no such slice. No initialisers: the width pass sets every
// field, and the array is left for its tasks to fault in, in parallel.
struct ColumnWidths {
    uint8_t onset;
    uint8_t rest;
    uint8_t tie;
    uint8_t lead_rest;
    uint8_t gap;
    bool closing_bar;
    bool held_bar = false;  // the rest is a tie through an empty bar, spaced as an onset
};

struct TrackLayout {
    std::unique_ptr<ColumnWidths[]> widths;
    std::size_t columns = 0;
    std::vector<Run> runs;
    Counts counts;
    bool in_order = true;  // onsets never go back in time
};

struct WidthTask {
    std::size_t track, first, end;  // columns [first, end)
};

struct WidthResult {
    Counts counts;
    bool in_order = true;
};

uint8_t narrow(std::size_t width) { return uint8_t(std::min<std::size_t>(width, 255)); }

void measure(const Meter& meter, const TabTrack& tab, const Rhythm* rhythm,
             const ChordLabels& labels, const WidthTask& task, TrackLayout& layout,
             WidthResult& result, std::size_t top) {
    BarWalk walk(meter, tab, rhythm, task.first);
    LabelCursor label(labels, task.first);
    bool in_order = true;
    Tick last = task.first > 0 ? onset_tick(tab, task.first - 1) : 0;
    for (std::size_t c = task.first; c < task.end; c++) {
        const Column& col = tab.columns[c];
        const Tick tick = onset_tick(tab, c);
        in_order = in_order && tick >= last;
        last = tick;
        const ColumnBars place = walk.at(c);
        const ColumnTimes& times = place.times;
        ColumnWidths w{0, 0, 0, 0, 0, false, false};
        w.closing_bar = place.closing_bar;
        w.rest = place.empty_bars > 0 ? uint8_t(rest_width(place.empty_bars)) : 0;
        w.held_bar = place.empty_bars == 1 && times.held_bar > 0;
        if (w.held_bar)
            w.rest = narrow(spaced_width(std::max(cells_width(tab, tab.columns[c - 1], top, true),
                                                  rhythm_size(times.held_bar, false)),
                                         rhythm, times.held_bar));
        std::size_t onset = std::max(cells_width(tab, col, top, false), label.at(c).size());
        if (rhythm != nullptr) {
            onset =
                spaced_width(std::max(onset, rhythm_size(times.sound, false)), rhythm, times.sound);
            if (times.tie > 0)
                w.tie =
                    narrow(spaced_width(std::max(cells_width(tab, tab.columns[c - 1], top, true),
                                                 rhythm_size(times.tie, false)),
                                        rhythm, times.tie));
            if (times.lead_rest > 0)
                w.lead_rest = narrow(
                    spaced_width(rhythm_size(times.lead_rest, true), rhythm, times.lead_rest));
            if (times.gap > 0)
                w.gap = narrow(spaced_width(rhythm_size(times.gap, true), rhythm, times.gap));
        }
        w.onset = narrow(onset);
        layout.widths[c] = w;
    }
    // Local: results of neighbouring tasks share cache lines.
    result.counts = count_notes(tab, task.first, task.end);
    result.in_order = in_order;
}

// A slice as find_runs sees it.
struct WidthItem {
    Slice::Kind kind;
    std::size_t width;
    uint64_t step;  // its place in the track's slices
};

// Cuts runs where systems start, each about run_columns columns.
class RunCutter {
  public:
    RunCutter(Wrap& wrap, std::size_t run_columns)
        : wrap_(wrap), run_columns_(run_columns), next_cut_(run_columns) {}
    void place(const WidthItem& item) { wrap_.advance(item.kind, item.width); }
    void new_system(const WidthItem& item, bool continued) {
        if (item.step / kSteps >= next_cut_) {
            runs_.push_back({begin_, item.step, false, begin_continued_});
            begin_ = item.step;
            begin_continued_ = continued;
            next_cut_ = std::size_t(item.step / kSteps) + run_columns_;
        }
        wrap_.restart();
    }
    std::vector<Run> finish(uint64_t end) {
        runs_.push_back({begin_, end, true, begin_continued_});
        return std::move(runs_);
    }

  private:
    Wrap& wrap_;
    std::size_t run_columns_;
    std::size_t next_cut_;
    uint64_t begin_ = 0;
    bool begin_continued_ = false;
    std::vector<Run> runs_;
};

// Runs of about run_columns columns, each starting where a system starts.
std::vector<Run> find_runs(const TrackLayout& layout, const AsciiOptions& o, std::size_t start,
                           std::size_t run_columns) {
    Wrap wrap(o, start);
    RunCutter cutter(wrap, run_columns);
    BarFlow<WidthItem, RunCutter> flow(wrap, cutter, false);
    for (std::size_t c = 0; c < layout.columns; c++) {
        const uint64_t at = c * kSteps;
        const ColumnWidths& w = layout.widths[c];
        if (w.closing_bar) flow.bar_line({Slice::BarLine, 0, at + kClosingBar});
        if (w.rest > 0) {
            flow.slice({w.held_bar ? Slice::Onset : Slice::Rest, w.rest, at + kRest});
            flow.bar_line({Slice::BarLine, 0, at + kRestBar});
        }
        if (w.tie > 0) flow.slice({Slice::Onset, w.tie, at + kTie});
        if (w.lead_rest > 0) flow.slice({Slice::Onset, w.lead_rest, at + kLeadRest});
        flow.slice({Slice::Onset, w.onset, at + kOnset});
        if (w.gap > 0) flow.slice({Slice::Onset, w.gap, at + kGap});
    }
    if (layout.columns > 0) flow.bar_line({Slice::BarLine, 0, layout.columns * kSteps});
    return cutter.finish(layout.columns * kSteps);
}

// Each track's counts, and the runs its tab is cut in: one where the song
// is small (run_columns 0), or where a track's onsets go back in time, which
// the width pass cannot follow. labels: each track's chord names.
std::vector<TrackLayout> lay_out(const Meter& meter, const std::vector<TabTrack>& tabs,
                                 const AsciiOptions& o, const Rhythm* rhythm,
                                 const std::vector<ChordLabels>& labels, std::size_t run_columns) {
    std::vector<TrackLayout> layouts(tabs.size());
    auto whole_track = [&](std::size_t t) {
        layouts[t].runs = {{0, tabs[t].columns.size() * kSteps, true, false}};
    };
    if (run_columns == 0) {
        for (std::size_t t = 0; t < tabs.size(); t++) {
            layouts[t].counts = count_notes(tabs[t], 0, tabs[t].columns.size());
            whole_track(t);
        }
        return layouts;
    }
    std::vector<WidthTask> tasks;
    for (std::size_t t = 0; t < tabs.size(); t++) {
        const std::size_t columns = tabs[t].columns.size();
        layouts[t].widths.reset(new ColumnWidths[columns]);
        layouts[t].columns = columns;
        for (std::size_t c = 0; c < columns; c += kWidthColumns)
            tasks.push_back({t, c, std::min(c + kWidthColumns, columns)});
    }
    std::vector<WidthResult> results(tasks.size());
    parallel_for(tasks.size(), [&](std::size_t i) {
        const TabTrack& tab = tabs[tasks[i].track];
        measure(meter, tab, rhythm, labels[tasks[i].track], tasks[i], layouts[tasks[i].track],
                results[i], tuning_of(tab, o).strings() - 1);
    });
    for (std::size_t i = 0; i < tasks.size(); i++) {
        TrackLayout& layout = layouts[tasks[i].track];
        layout.in_order = layout.in_order && results[i].in_order;
        layout.counts.add(results[i].counts);
    }
    parallel_for(tabs.size(), [&](std::size_t t) {
        TrackLayout& layout = layouts[t];
        const std::size_t start = string_labels(tuning_of(tabs[t], o))[0].size() + 1;
        if (layout.in_order)
            layout.runs = find_runs(layout, o, start, run_columns);
        else
            whole_track(t);
        layout.widths.reset();  // the runs are all the formatting needs
    });
    return layouts;
}

std::string closing_text(const Counts& counts, const TabTrack& tab, const AsciiOptions& o) {
    std::ostringstream out;
    write_closing(out, counts);
    if (o.track_footer) out << o.track_footer(tab);
    return std::move(out).str();
}

std::string header_text(const Song& song, const TabTrack& tab, const AsciiOptions& o,
                        bool after_track) {
    std::ostringstream out;
    if (after_track) out << '\n';
    write_header(out, song, tab, o);
    return std::move(out).str();
}

}  // namespace

void write_ascii(std::ostream& out, const Song& song, const std::vector<TabTrack>& tabs,
                 const AsciiOptions& options) {
    std::size_t notes = 0;
    for (const TabTrack& tab : tabs) notes += tab.track->notes.size();
    const bool threaded =
        options.piece_columns > 0 || (enough_for_threads(notes) && thread_budget() > 1);
    const unsigned threads = threaded ? thread_budget() : 1;
    const Meter meter(song);
    // The rhythm line needs bars to measure its values in.
    std::optional<Rhythm> rhythm;
    if (options.rhythm && meter.has_bars()) {
        rhythm = Rhythm{Quantiser(song.division, options.grid != 0 ? GridPlan{options.grid, {}}
                                                                   : choose_grids(song, tabs)),
                        options.proportional};
    }
    const Rhythm* r = rhythm ? &*rhythm : nullptr;
    const std::vector<ChordLabels> labels = options.chord_names
                                                ? chord_labels(song, tabs, threads)
                                                : std::vector<ChordLabels>(tabs.size());
    const std::vector<TrackLayout> layouts =
        lay_out(meter, tabs, options, r, labels,
                !threaded                   ? 0
                : options.piece_columns > 0 ? options.piece_columns
                                            : kRunColumns);

    struct Part {
        enum Kind { Header, Run, Closing } kind;
        std::size_t track, run;
    };
    std::vector<Part> parts;
    for (std::size_t t = 0; t < tabs.size(); t++) {
        parts.push_back({Part::Header, t, 0});
        for (std::size_t k = 0; k < layouts[t].runs.size(); k++) parts.push_back({Part::Run, t, k});
        parts.push_back({Part::Closing, t, 0});
    }
    auto format = [&](std::size_t i, std::string& text) {
        const Part& p = parts[i];
        const TabTrack& tab = tabs[p.track];
        switch (p.kind) {
        case Part::Header: text = header_text(song, tab, options, p.track > 0); return;
        case Part::Closing: text = closing_text(layouts[p.track].counts, tab, options); return;
        case Part::Run: {
            const Run& run = layouts[p.track].runs[p.run];
            System system(text, options, tuning_of(tab, options), run.continued);
            add_run(system, meter, tab, options, r, run, labels[p.track]);
            return;
        }
        }
    };
    // The pieces of all tracks in one stream, so the threads never wait for
    // a track's last run before the next track's first.
    ordered_pieces(
        parts.size(), 3 * std::size_t(threads), format,
        [&](const std::string& text) { out.write(text.data(), std::streamsize(text.size())); },
        threads);
}

}  // namespace tabkit
