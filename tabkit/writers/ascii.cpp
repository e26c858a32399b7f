// The ASCII tab writer. A track is laid out one system at a time, so memory
// stays at one system's lines however long the track.

#include "tabkit/writers/ascii.h"
#include "tabkit/writers/technique_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "tabkit/model/harmony.h"
#include "tabkit/model/key.h"
#include "tabkit/model/meter.h"
#include "tabkit/runtime/parallel.h"
#include "tabkit/model/tuning.h"

namespace tabkit {

namespace {

constexpr std::size_t kLines = kMaxStrings;  // room for the most strings
constexpr std::size_t kMinRest = 3;  // dashes of an empty bar

// A cell holds a fret as the tab shows it, with its techniques (12b14r12
// is the longest) and room for a '?' after it, and dashes past its text: a
// system copies the whole cell, which the next slice then overwrites where
// the cell is narrower.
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

// What one step of the tab puts on its lines, one a string: a column, an
// empty stretch of bars, or a bar line. Cells are indexed like Tuning::open.
struct Slice {
    enum Kind { Onset, Rest, BarLine } kind = Onset;
    std::array<CellText, kLines> text = {kDashCell, kDashCell, kDashCell, kDashCell,
                                         kDashCell, kDashCell, kDashCell, kDashCell};
    std::array<uint8_t, kLines> size{};
    std::string label;  // above the slice: a chord name or a rest's bar count
    std::size_t width = 0;

    // By hand: this runs for every note of the track.
    void set_fret(std::size_t s, int fret) {
        CellText& cell = text[s];
        cell = kDashCell;
        std::size_t n = 0;
        if (fret < 0) {
            cell[n++] = '-';
            fret = -fret;
        }
        if (fret >= 100) cell[n++] = char('0' + fret / 100);
        if (fret >= 10) cell[n++] = char('0' + fret / 10 % 10);
        cell[n++] = char('0' + fret % 10);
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

const Tuning& tuning_of(const TabTrack& tab, const AsciiOptions& o) { return tab.tuning_or(o.tuning); }

void write_header(std::ostream& out, const Song& song, const TabTrack& tab, const AsciiOptions& o) {
    const Tuning& tuning = tuning_of(tab, o);
    out << printable(song.title.empty() ? song.file_name : song.title) << '\n';
    out << "Track " << tab.track->number;
    if (!tab.track->name.empty()) out << ": " << printable(tab.track->name);
    out << '\n';
    if (tuning.instrument != Tuning{}.instrument) out << "Instrument: " << instrument_of(tuning).description << '\n';
    out << "Tuning: " << spoken_name(tuning.name) << " (" << tuning_notes(tuning) << ")\n";
    if (o.capo > 0) out << "Capo: fret " << o.capo << " (frets counted from the capo)\n";
    out << "Tempo: " << tempo_text(tempo_at_start(song)) << " bpm";
    Meter meter(song);
    if (meter.has_bars()) {
        const TimeSignature& ts = meter.bar_at(0).signature;
        out << ", time " << ts.numerator << '/' << ts.denominator;
    }
    out << "\nKey: " << key_name(track_keys(song, *tab.track).front().key);
    out << "\n\n";
}

// The chord the column's notes sound, spelled in the key in force at it;
// "" when they make none.
std::string column_chord(const TabTrack& tab, const Column& col, const std::vector<KeySignature>& keys) {
    std::array<uint8_t, 32> pitches{};
    std::size_t n = 0;
    for (uint32_t i = col.first; i < col.first + col.count && n < pitches.size(); i++)
        pitches[n++] = tab.track->notes[i].pitch;
    const std::optional<ChordSymbol> chord = identify_chord(std::span(pitches.data(), n));
    return chord ? chord_text(*chord, key_at(keys, tab.track->notes[col.first].start).key) : std::string();
}

// Frets as placed, left-aligned; a note the placement could not put on the
// neck adds '?' to the lowest line when it lies below it, else to the top line.
// Fills p, which the caller reuses from column to column; top is the line
// index of the highest string.
void set_onset_slice(Slice& p, const TabTrack& tab, const Column& col, const std::string& label,
                     std::size_t top) {
    p.text.fill(kDashCell);
    p.size = {};
    std::array<bool, kLines> marked{};
    for (uint32_t i = col.first; i < col.first + col.count; i++) {
        const Placement& pl = tab.placements[i];
        if (pl.placed()) {
            p.set_fret(std::size_t(pl.string), pl.fret);  // a later note on a string wins
            if (!tab.techniques.empty())
                if (const NoteTechniques* t = find_techniques(tab.techniques, i))
                    p.set_text(std::size_t(pl.string), technique_cell(tab, i, *t).view());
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

// Where systems wrap, apart from their text: System follows it, and the
// width pass of a large track runs it alone to find where systems begin.
class Wrap {
  public:
    explicit Wrap(const AsciiOptions& o, std::size_t start)
        : spacing_(std::size_t(std::max(1, o.spacing))), width_(std::size_t(std::max(0, o.width))),
          start_(start), length_(start) {}

    // An onset or a rest starts a new system when it and a bar line after it
    // would not fit, unless the system holds nothing yet. A bar line was
    // reserved by the slice before it; only a lone slice wider than the
    // system makes one wrap.
    bool wraps(Slice::Kind kind, std::size_t width) const {
        std::size_t need = kind == Slice::BarLine ? 0 : (kind == Slice::Onset ? spacing_ : 0) + width + spacing_ + 1;
        return length_ + need > width_ && slices_ > 0;
    }
    void restart() {
        length_ = start_;
        slices_ = 0;
    }
    // Dashes before the slice.
    std::size_t dashes(Slice::Kind kind) const { return kind == Slice::Rest ? 0 : spacing_; }
    void advance(Slice::Kind kind, std::size_t width) {
        length_ += dashes(kind) + (kind == Slice::BarLine ? 1 : width);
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

// One system being filled: a line a string plus the label line above them.
// The string lines are rows of one buffer, all as long as each other. A
// finished system is appended to text, which goes to spill (when given) each
// time it holds a block's worth.
class System {
  public:
    System(std::string& text, const AsciiOptions& o, const Tuning& tuning, std::ostream* spill = nullptr)
        : text_(text), spill_(spill), names_(string_labels(tuning)), lines_(names_.size()),
          wrap_(o, names_[0].size() + 1) {
        stride_ = std::max(std::size_t(std::max(0, o.width)), names_[0].size() + 1) + 4 * kSlack;
        rows_.resize(lines_ * stride_);
        clear();
    }

    void add(const Slice& p) {
        if (wrap_.wraps(p.kind, p.width)) {
            finish();
            clear();
        }
        const std::size_t length = wrap_.length();
        std::size_t dashes = wrap_.dashes(p.kind);
        if (!p.label.empty()) {
            above_.resize(length + dashes, ' ');
            above_ += p.label;
        }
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

    // Appends the system, a trailing dash run when it stops inside a bar, and a blank line.
    void finish() {
        if (empty()) return;
        std::size_t length = wrap_.length();
        if (!ends_with_bar_) {
            make_room(length + wrap_.spacing());
            for (std::size_t s = 0; s < lines_; s++) fill_dashes(row(s) + length, wrap_.spacing());
            length += wrap_.spacing();
        }
        if (!above_.empty()) above_.append(1, '\n');
        text_ += above_;
        for (std::size_t s = lines_; s-- > 0;) {
            row(s)[length] = '\n';
            text_.append(row(s), length + 1);
        }
        text_ += '\n';
        if (spill_ != nullptr && text_.size() >= kSpill) {
            spill_->write(text_.data(), std::streamsize(text_.size()));
            text_.clear();
        }
    }

    bool empty() const { return wrap_.empty(); }

  private:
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
    void clear() {
        wrap_.restart();
        make_room(wrap_.length());
        for (std::size_t s = 0; s < lines_; s++) {
            std::memcpy(row(s), names_[s].data(), names_[s].size());
            row(s)[names_[s].size()] = '|';
        }
        above_.clear();
        ends_with_bar_ = false;
    }

    static constexpr std::size_t kSpill = 1 << 16;
    std::string& text_;
    std::ostream* spill_;
    std::vector<std::string> names_;
    std::size_t lines_;
    Wrap wrap_;
    std::vector<char> rows_;
    std::size_t stride_ = 0;
    std::string above_;
    bool ends_with_bar_ = false;
};

struct Counts {
    uint64_t notes = 0;
    std::array<uint64_t, 3> unplaced{};  // by Unplaced
};

Tick onset_tick(const TabTrack& tab, std::size_t column) {
    return tab.track->notes[tab.columns[column].first].start;
}

// A stretch of a track's tab from one slice to another. Slices are counted
// four a column, in the order the column adds them: the bar line closing the
// bar before, an empty stretch of bars and its bar line, the onset.
constexpr uint64_t kSteps = 4;
enum Step : uint64_t { kClosingBar, kRest, kRestBar, kOnset };

struct Run {
    uint64_t begin = 0, end = 0;  // slices [begin, end)
    bool last = false;            // ends the track: its closing bar line and system
};

// Adds the slices of run to system. A run that starts inside the track
// starts a system: the slices before it were laid out without it.
// keys: the track's, when chord names are on.
void add_run(System& system, const Meter& meter, const TabTrack& tab, const AsciiOptions& o, const Run& run,
             Counts* counts, const std::vector<KeySignature>& keys = {}) {
    BarCursor bars(meter);
    const std::size_t first = std::size_t(run.begin / kSteps);
    const std::size_t end = std::size_t((run.end + kSteps - 1) / kSteps);
    uint64_t bar = 1;  // the bar the tab has reached
    const Tuning& tuning = tuning_of(tab, o);
    const std::size_t top = tuning.strings() - 1;
    std::string last_chord, chord;
    if (first > 0) {
        if (meter.has_bars()) bar = std::max<uint64_t>(bar, bars.at(onset_tick(tab, first - 1)).number);
        if (o.chord_names) last_chord = column_chord(tab, tab.columns[first - 1], keys);
    }
    const std::string no_label;
    Slice onset;
    for (std::size_t c = first; c < end; c++) {
        auto in_run = [&](Step step) {
            uint64_t at = c * kSteps + step;
            return at >= run.begin && at < run.end;
        };
        const Column& col = tab.columns[c];
        if (meter.has_bars()) {
            uint64_t at = bars.at(onset_tick(tab, c)).number;
            // Bars with no onset are drawn once as a rest, however many they are.
            uint64_t empty_bars = at <= bar ? 0 : c == 0 ? at - bar : at - bar - 1;
            if (at > bar && c > 0 && in_run(kClosingBar)) system.add(kBarLine);
            if (empty_bars > 0) {
                if (in_run(kRest)) system.add(rest_slice(empty_bars));
                if (in_run(kRestBar)) system.add(kBarLine);
            }
            bar = std::max(bar, at);
        }
        if (!in_run(kOnset)) continue;
        if (o.chord_names) chord = column_chord(tab, col, keys);
        set_onset_slice(onset, tab, col, chord != last_chord ? chord : no_label, top);
        system.add(onset);
        if (o.chord_names) last_chord = chord;
        if (counts == nullptr) continue;
        for (uint32_t i = col.first; i < col.first + col.count; i++) {
            counts->notes++;
            if (!tab.placements[i].placed()) counts->unplaced[std::size_t(tab.placements[i].reason)]++;
        }
    }
    if (run.last && !tab.columns.empty()) system.add(kBarLine);
    system.finish();
}

void write_systems(std::ostream& out, const Song& song, const TabTrack& tab, const AsciiOptions& o,
                   Counts& counts) {
    std::string text;
    {
        System system(text, o, tuning_of(tab, o), &out);
        const std::vector<KeySignature> keys = o.chord_names ? track_keys(song, *tab.track) : std::vector<KeySignature>();
        add_run(system, Meter(song), tab, o, {0, tab.columns.size() * kSteps, true}, &counts, keys);
    }
    out.write(text.data(), std::streamsize(text.size()));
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

// A large song's tracks are laid out in three passes each: the widths of
// every column's slices, in parallel; where the systems wrap, from the widths
// alone; then runs of whole systems formatted in parallel and written in
// order. Each run starts where a system starts, so its own wraps are the
// ones the whole track would make.
constexpr std::size_t kRunColumns = 2048;     // about 35 KB of text
constexpr std::size_t kWidthColumns = 8192;   // a task of the width pass

// The slices of one column as the wrap sees them. No initialisers: the
// width pass sets every field, and the array is left for its tasks to fault
// in, in parallel.
struct ColumnWidths {
    uint8_t onset;
    uint8_t rest;  // 0: no rest before the onset
    bool closing_bar;
};

// Width of the onset slice of col without a label, as set_onset_slice makes it.
std::size_t onset_width(const TabTrack& tab, const Column& col, std::size_t top) {
    std::array<uint8_t, kLines> size{};
    std::array<bool, kLines> marked{};
    for (uint32_t i = col.first; i < col.first + col.count; i++) {
        const Placement& pl = tab.placements[i];
        if (pl.placed()) {
            std::size_t n = fret_size(pl.fret);
            if (!tab.techniques.empty())
                if (const NoteTechniques* t = find_techniques(tab.techniques, i))
                    n = std::min<std::size_t>(technique_cell(tab, i, *t).size, kCell - 1);
            size[std::size_t(pl.string)] = uint8_t(n);
        } else
            marked[pl.reason == Unplaced::BelowNeck ? 0 : top] = true;
    }
    std::size_t width = 1;
    for (std::size_t s = 0; s <= top; s++) width = std::max<std::size_t>(width, size[s] + marked[s]);
    return width;
}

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

void measure(const Meter& meter, const TabTrack& tab, const WidthTask& task, TrackLayout& layout,
             WidthResult& result, std::size_t top) {
    BarCursor bars(meter);
    uint64_t bar = 1;
    bool in_order = true;
    Counts counts;  // local: results of neighbouring tasks share cache lines
    Tick last = 0;
    if (task.first > 0) {
        last = onset_tick(tab, task.first - 1);
        if (meter.has_bars()) bar = bars.at(last).number;
    }
    for (std::size_t c = task.first; c < task.end; c++) {
        const Column& col = tab.columns[c];
        const Tick tick = onset_tick(tab, c);
        in_order = in_order && tick >= last;
        last = tick;
        ColumnWidths w{0, 0, false};
        if (meter.has_bars()) {
            uint64_t at = bars.at(tick).number;
            uint64_t empty_bars = at <= bar ? 0 : c == 0 ? at - bar : at - bar - 1;
            w.closing_bar = at > bar && c > 0;
            w.rest = empty_bars > 0 ? uint8_t(rest_width(empty_bars)) : 0;
            bar = std::max(bar, at);
        }
        w.onset = uint8_t(onset_width(tab, col, top));
        layout.widths[c] = w;
        counts.notes += col.count;
        for (uint32_t i = col.first; i < col.first + col.count; i++)
            if (!tab.placements[i].placed()) counts.unplaced[std::size_t(tab.placements[i].reason)]++;
    }
    result.counts = counts;
    result.in_order = in_order;
}

// Runs of about run_columns columns, each starting where a system starts.
std::vector<Run> find_runs(const TrackLayout& layout, const AsciiOptions& o, std::size_t start,
                           std::size_t run_columns) {
    std::vector<Run> runs;
    Wrap wrap(o, start);
    uint64_t begin = 0;
    std::size_t next_cut = run_columns;
    for (std::size_t c = 0; c < layout.columns; c++) {
        auto slice = [&](Slice::Kind kind, std::size_t width, Step step) {
            if (wrap.wraps(kind, width)) {
                if (c >= next_cut) {
                    runs.push_back({begin, c * kSteps + step, false});
                    begin = c * kSteps + step;
                    next_cut = c + run_columns;
                }
                wrap.restart();
            }
            wrap.advance(kind, width);
        };
        const ColumnWidths& w = layout.widths[c];
        if (w.closing_bar) slice(Slice::BarLine, 0, kClosingBar);
        if (w.rest > 0) {
            slice(Slice::Rest, w.rest, kRest);
            slice(Slice::BarLine, 0, kRestBar);
        }
        slice(Slice::Onset, w.onset, kOnset);
    }
    runs.push_back({begin, layout.columns * kSteps, true});
    return runs;
}

void add_counts(Counts& into, const Counts& c) {
    into.notes += c.notes;
    for (std::size_t r = 0; r < 3; r++) into.unplaced[r] += c.unplaced[r];
}

// Lays out every track; false when a track's onsets go back in time, which
// the single pass handles and the runs do not.
// Lays out tracks [first, end) at once; a track's in_order comes back false
// when its onsets go back in time, which the single pass handles and the
// runs do not.
void lay_out(const Meter& meter, const std::vector<TabTrack>& tabs, std::size_t first, std::size_t end,
             const AsciiOptions& o, std::size_t run_columns, std::vector<TrackLayout>& layouts) {
    std::vector<WidthTask> tasks;
    for (std::size_t t = first; t < end; t++) {
        const std::size_t columns = tabs[t].columns.size();
        layouts[t].widths.reset(new ColumnWidths[columns]);
        layouts[t].columns = columns;
        for (std::size_t c = 0; c < columns; c += kWidthColumns)
            tasks.push_back({t, c, std::min(c + kWidthColumns, columns)});
    }
    std::vector<WidthResult> results(tasks.size());
    parallel_for(tasks.size(), [&](std::size_t i) {
        const TabTrack& tab = tabs[tasks[i].track];
        measure(meter, tab, tasks[i], layouts[tasks[i].track], results[i], tuning_of(tab, o).strings() - 1);
    });
    for (std::size_t i = 0; i < tasks.size(); i++) {
        TrackLayout& layout = layouts[tasks[i].track];
        layout.in_order = layout.in_order && results[i].in_order;
        add_counts(layout.counts, results[i].counts);
    }
    parallel_for(end - first, [&](std::size_t i) {
        TrackLayout& layout = layouts[first + i];
        const std::size_t start = string_labels(tuning_of(tabs[first + i], o))[0].size() + 1;
        if (layout.in_order) layout.runs = find_runs(layout, o, start, run_columns);
        layout.widths.reset();  // the runs are all the formatting needs
    });
}

std::string closing_text(const Counts& counts, const TabTrack& tab, const AsciiOptions& o) {
    std::ostringstream out;
    write_closing(out, counts);
    if (o.track_footer) out << o.track_footer(tab);
    return std::move(out).str();
}


std::string header_text(const Song& song, const TabTrack& tab, const AsciiOptions& o, bool after_track) {
    std::ostringstream out;
    if (after_track) out << '\n';
    write_header(out, song, tab, o);
    return std::move(out).str();
}

// A track by the single pass, its header, systems and closing lines.
void write_whole_track(std::ostream& out, const Song& song, const TabTrack& tab, const AsciiOptions& o,
                       bool after_track) {
    out << header_text(song, tab, o, after_track);
    Counts counts;
    write_systems(out, song, tab, o, counts);
    write_closing(out, counts);
    if (o.track_footer) out << o.track_footer(tab);
}

// Tracks laid out beforehand go through one pipeline: their headers, runs
// and closing lines are pieces of one stream, so the threads never wait for
// a track's last run before the next track's first. A track whose onsets go
// back in time is written by the single pass between two such streams.
void write_laid_out(std::ostream& out, const Song& song, const Meter& meter, const std::vector<TabTrack>& tabs,
                    const AsciiOptions& o, std::vector<TrackLayout>& layouts) {
    struct Part {
        enum Kind { Header, Run, Closing } kind;
        std::size_t track, run;
    };
    std::vector<Part> parts;
    auto write_parts = [&] {
        auto format = [&](std::size_t i, std::string& text) {
            const Part& p = parts[i];
            const TabTrack& tab = tabs[p.track];
            switch (p.kind) {
            case Part::Header: text = header_text(song, tab, o, p.track > 0); return;
            case Part::Closing: text = closing_text(layouts[p.track].counts, tab, o); return;
            case Part::Run: {
                System system(text, o, tuning_of(tab, o));
                add_run(system, meter, tab, o, layouts[p.track].runs[p.run], nullptr);
                return;
            }
            }
        };
        ordered_pieces(parts.size(), 3 * std::size_t(thread_budget()), format,
                       [&](const std::string& text) { out.write(text.data(), std::streamsize(text.size())); });
        parts.clear();
    };
    for (std::size_t t = 0; t < tabs.size(); t++) {
        if (layouts[t].in_order) {
            parts.push_back({Part::Header, t, 0});
            for (std::size_t r = 0; r < layouts[t].runs.size(); r++) parts.push_back({Part::Run, t, r});
            parts.push_back({Part::Closing, t, 0});
            continue;
        }
        if (!parts.empty()) write_parts();
        write_whole_track(out, song, tabs[t], o, t > 0);
    }
    if (!parts.empty()) write_parts();
}

}  // namespace

void write_ascii(std::ostream& out, const Song& song, const std::vector<TabTrack>& tabs,
                 const AsciiOptions& options) {
    std::size_t notes = 0;
    for (const TabTrack& tab : tabs) notes += tab.track->notes.size();
    // Chord names widen columns, which the width pass does not know: one pass only.
    const bool pieces = !options.chord_names &&
                        (options.piece_columns > 0 || (enough_for_threads(notes) && thread_budget() > 1));
    const std::size_t run_columns = options.piece_columns > 0 ? options.piece_columns : kRunColumns;
    const Meter meter(song);
    if (pieces) {
        std::vector<TrackLayout> layouts(tabs.size());
        lay_out(meter, tabs, 0, tabs.size(), options, run_columns, layouts);
        return write_laid_out(out, song, meter, tabs, options, layouts);
    }
    for (std::size_t t = 0; t < tabs.size(); t++) write_whole_track(out, song, tabs[t], options, t > 0);
}

}  // namespace tabkit
