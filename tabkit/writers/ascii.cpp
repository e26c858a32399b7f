// The ASCII tab writer. A track's tab is laid out one system at a time, a
// bar held until its closing bar line shows where it fits, in runs of
// whole systems that are formatted apart and written in order: one run a
// track for a small song, runs of a few thousand columns for a large one.
// This file writes the headers and closing lines, and cuts the runs; the
// rhythm line, the slices and the systems are in tabkit/writers/ascii/.

#include "tabkit/writers/ascii.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <type_traits>
#include <utility>

#include "tabkit/model/harmony.h"
#include "tabkit/model/key.h"
#include "tabkit/model/meter.h"
#include "tabkit/model/pages.h"
#include "tabkit/model/quantise.h"
#include "tabkit/model/tuning.h"
#include "tabkit/runtime/parallel.h"
#include "tabkit/writers/ascii/rhythm.h"
#include "tabkit/writers/ascii/slices.h"
#include "tabkit/writers/ascii/systems.h"

namespace tabkit {

namespace {

using namespace ascii;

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

// A column's times as the width pass keeps them for the runs, in 16 bits:
// each is at most a bar, 384 units a whole note.
struct KeptTimes {
    uint16_t tie, lead_rest, sound, gap, held_bar;

    // False where a time does not fit (a bar of 171 wholes or more).
    bool set(const ColumnTimes& t) {
        // As unsigned, a time below 0 is past the most too.
        constexpr uint64_t kMost = std::numeric_limits<uint16_t>::max();
        if ((uint64_t(t.tie) | uint64_t(t.lead_rest) | uint64_t(t.sound) | uint64_t(t.gap) |
             uint64_t(t.held_bar)) > kMost)
            return false;
        *this = {uint16_t(t.tie), uint16_t(t.lead_rest), uint16_t(t.sound), uint16_t(t.gap),
                 uint16_t(t.held_bar)};
        return true;
    }
    ColumnTimes times() const { return {tie, lead_rest, sound, gap, held_bar}; }
};

// A record for each column that the width pass's tasks write side by side, left
// uninitialised for them to fault in, and mapped at a huge page boundary and
// advised huge where it is large: a fault then brings 2 MiB, not 4 KiB.
template <class T>
class ColumnArray {
    static_assert(std::is_trivially_default_constructible_v<T> &&
                  std::is_trivially_destructible_v<T>);

  public:
    ColumnArray() = default;
    explicit ColumnArray(std::size_t n) : data_(AlignedAllocator<T>().allocate(n)), size_(n) {
        advise_huge_pages(data_, n * sizeof(T));
    }
    ColumnArray(ColumnArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ColumnArray& operator=(ColumnArray&& other) noexcept {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ColumnArray(const ColumnArray&) = delete;
    ColumnArray& operator=(const ColumnArray&) = delete;
    ~ColumnArray() { reset(); }

    void reset() {
        if (data_ != nullptr) AlignedAllocator<T>().deallocate(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
    T* get() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }

  private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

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
    // kept: the times the width pass found, by column; null to work them out.
    BarWalk(const Meter& meter, const TabTrack& tab, const Rhythm* rhythm, std::size_t first,
            const KeptTimes* kept = nullptr)
        : meter_(meter), tab_(tab), bars_(meter), kept_(rhythm != nullptr ? kept : nullptr) {
        if (rhythm != nullptr && kept == nullptr) timer_.emplace(tab, *rhythm, meter);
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
        if (kept_ != nullptr)
            p.times = kept_[c].times();
        else if (timer_)
            p.times = timer_->at(c, b, c > 0 && p.empty_bars == 1);
        p.closing_bar = at > bar_ && c > 0;
        bar_ = std::max(bar_, at);
        return p;
    }

  private:
    const Meter& meter_;
    const TabTrack& tab_;
    BarCursor bars_;
    const KeptTimes* kept_;
    std::optional<ColumnTimer> timer_;  // none without the rhythm line or with kept times
    uint64_t bar_ = 1;                  // the bar the tab has reached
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
// kept: the track's times from the width pass, null for none.
void add_run(System& system, const Meter& meter, const TabTrack& tab, const AsciiOptions& o,
             const Rhythm* rhythm, const Run& run, const ChordLabels& labels,
             const KeptTimes* kept) {
    const std::size_t first = std::size_t(run.begin / kSteps);
    const std::size_t end = std::size_t((run.end + kSteps - 1) / kSteps);
    const std::size_t top = tuning_of(tab, o).strings() - 1;
    BarWalk walk(meter, tab, rhythm, first, kept);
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
                onset.rhythm = rhythm->text(times.sound, false);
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
    bool held_bar;  // the rest is a tie through an empty bar, spaced as an onset
};

struct TrackLayout {
    ColumnArray<ColumnWidths> widths;
    // The times the runs take from the width pass: none without the rhythm
    // line, where onsets go back in time, or where one does not fit.
    ColumnArray<KeptTimes> times;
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
    bool times_fit = true;
};

uint8_t narrow(std::size_t width) { return uint8_t(std::min<std::size_t>(width, 255)); }

void measure(const Meter& meter, const TabTrack& tab, const Rhythm* rhythm,
             const ChordLabels& labels, const WidthTask& task, TrackLayout& layout,
             WidthResult& result, std::size_t top) {
    BarWalk walk(meter, tab, rhythm, task.first);
    LabelCursor label(labels, task.first);
    bool in_order = true, times_fit = true;
    KeptTimes* kept = layout.times.get();
    Tick last = task.first > 0 ? onset_tick(tab, task.first - 1) : 0;
    for (std::size_t c = task.first; c < task.end; c++) {
        const Column& col = tab.columns[c];
        const Tick tick = onset_tick(tab, c);
        in_order = in_order && tick >= last;
        last = tick;
        const ColumnBars place = walk.at(c);
        const ColumnTimes& times = place.times;
        if (kept != nullptr) times_fit = kept[c].set(times) && times_fit;
        ColumnWidths w{0, 0, 0, 0, 0, false, false};
        w.closing_bar = place.closing_bar;
        w.rest = place.empty_bars > 0 ? uint8_t(rest_width(place.empty_bars)) : 0;
        w.held_bar = place.empty_bars == 1 && times.held_bar > 0;
        if (w.held_bar)
            w.rest = narrow(spaced_width(std::max(cells_width(tab, tab.columns[c - 1], top, true),
                                                  rhythm->size(times.held_bar, false)),
                                         rhythm, times.held_bar));
        std::size_t onset = std::max(cells_width(tab, col, top, false), label.at(c).size());
        if (rhythm != nullptr) {
            onset = spaced_width(std::max(onset, rhythm->size(times.sound, false)), rhythm,
                                 times.sound);
            if (times.tie > 0)
                w.tie =
                    narrow(spaced_width(std::max(cells_width(tab, tab.columns[c - 1], top, true),
                                                 rhythm->size(times.tie, false)),
                                        rhythm, times.tie));
            if (times.lead_rest > 0)
                w.lead_rest = narrow(
                    spaced_width(rhythm->size(times.lead_rest, true), rhythm, times.lead_rest));
            if (times.gap > 0)
                w.gap = narrow(spaced_width(rhythm->size(times.gap, true), rhythm, times.gap));
        }
        w.onset = narrow(onset);
        layout.widths[c] = w;
    }
    // Local: results of neighbouring tasks share cache lines.
    result.counts = count_notes(tab, task.first, task.end);
    result.in_order = in_order;
    result.times_fit = times_fit;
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
// ready(c): waits until column c's widths are measured, called at the first
// column of each task of the width pass; false stops the cut (a task failed).
template <class Ready>
std::vector<Run> find_runs(const TrackLayout& layout, const AsciiOptions& o, std::size_t start,
                           std::size_t run_columns, Ready&& ready) {
    Wrap wrap(o, start);
    RunCutter cutter(wrap, run_columns);
    BarFlow<WidthItem, RunCutter> flow(wrap, cutter, false);
    for (std::size_t c = 0; c < layout.columns; c++) {
        if (c % kWidthColumns == 0 && !ready(c)) return {};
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
        layouts[t].widths = ColumnArray<ColumnWidths>(columns);
        if (rhythm != nullptr) layouts[t].times = ColumnArray<KeptTimes>(columns);
        layouts[t].columns = columns;
        for (std::size_t c = 0; c < columns; c += kWidthColumns)
            tasks.push_back({t, c, std::min(c + kWidthColumns, columns)});
    }
    // The cut of a track into runs follows its width tasks as they are
    // measured, so the tracks are cut while the last tasks are measured: a
    // worker first takes a track to cut, measuring the tasks it reaches
    // that nobody has taken, and waiting for those taken; then tasks.
    // Tasks are taken in order, each by a worker that finishes it, so a
    // wait always ends.
    std::vector<WidthResult> results(tasks.size());
    std::vector<std::size_t> first_task(tabs.size() + 1, tasks.size());
    for (std::size_t i = tasks.size(); i-- > 0;) first_task[tasks[i].track] = i;
    for (std::size_t t = tabs.size(); t-- > 0;)
        if (first_task[t] == tasks.size()) first_task[t] = first_task[t + 1];
    std::vector<std::atomic<bool>> measured(tasks.size());
    std::atomic<std::size_t> next_task{0}, next_track{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failure_lock;
    // Measures the next task nobody has taken; false when none is left.
    auto measure_next = [&] {
        const std::size_t i = next_task++;
        if (i >= tasks.size()) return false;
        try {
            if (!failed) {
                const TabTrack& tab = tabs[tasks[i].track];
                measure(meter, tab, rhythm, labels[tasks[i].track], tasks[i],
                        layouts[tasks[i].track], results[i], tuning_of(tab, o).strings() - 1);
            }
        } catch (...) {
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
            failed = true;
        }
        measured[i].store(true, std::memory_order_release);
        measured[i].notify_all();
        return true;
    };
    auto await = [&](std::size_t i) {
        while (!measured[i].load(std::memory_order_acquire)) {
            if (next_task.load() <= i) {
                measure_next();
                continue;
            }
            measured[i].wait(false, std::memory_order_acquire);
        }
    };
    auto cut = [&](std::size_t t) {
        TrackLayout& layout = layouts[t];
        const std::size_t start = string_labels(tuning_of(tabs[t], o))[0].size() + 1;
        std::size_t task = first_task[t];
        layout.runs = find_runs(layout, o, start, run_columns, [&](std::size_t) {
            await(task++);
            return !failed;
        });
    };
    auto work = [&](std::size_t) {
        for (std::size_t t; (t = next_track++) < tabs.size();) cut(t);
        while (measure_next()) {}
    };
    parallel_for(thread_budget(), work);
    if (failure) std::rethrow_exception(failure);
    for (std::size_t i = 0; i < tasks.size(); i++) {
        TrackLayout& layout = layouts[tasks[i].track];
        layout.in_order = layout.in_order && results[i].in_order;
        if (!results[i].times_fit) layout.times.reset();
        layout.counts.add(results[i].counts);
    }
    for (std::size_t t = 0; t < tabs.size(); t++) {
        TrackLayout& layout = layouts[t];
        // The walk from the track's start finds bars the width pass's walks
        // could not, where onsets go back; the runs cut from the widths are
        // not the track's.
        if (!layout.in_order) {
            whole_track(t);
            layout.times.reset();
        }
        layout.widths.reset();  // the runs and the times are all the formatting needs
    }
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
            add_run(system, meter, tab, options, r, run, labels[p.track],
                    layouts[p.track].times.get());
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
