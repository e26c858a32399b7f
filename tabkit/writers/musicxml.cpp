// MusicXML writer: the song's timing quantised to a grid, cut into measures of
// its time signatures and spelled as note values, with each placed note's
// string and fret on a tablature staff.

#include "tabkit/writers/musicxml.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "tabkit/model/gm_names.h"
#include "tabkit/model/harmony.h"
#include "tabkit/model/key.h"
#include "tabkit/model/meter.h"
#include "tabkit/model/quantise.h"
#include "tabkit/model/tuning.h"
#include "tabkit/runtime/parallel.h"

namespace tabkit {

namespace {

using Pos = int64_t;  // MusicXML divisions from the start of the song

constexpr int kMaxGrid = 192;       // 3 * 64: a 128th-note triplet, the shortest value
constexpr int kAutoGridLimit = 48;  // 16ths, dotted 8ths, 16th triplets; finer grids turn
                                    // played note ends into needless tuplets
constexpr int kMaxDenominator = 64;
constexpr int kMaxNumerator = 64;
constexpr int kDefaultProgram = 24;      // a tab staff without a program change is a guitar
constexpr int kDefaultBassProgram = 33;  // or, on a bass's staff, a fingered bass
constexpr double kDefaultUsecPerQuarter = 500000.0;  // 120 bpm, the MIDI default
constexpr int kMidiPitchLimit = 128;
constexpr int kLowestNamedPitch = 12;  // C0: MusicXML's octaves run from 0 to 9
constexpr int kTabClefLine = 5;
constexpr int kTrebleClefLine = 2;
constexpr int kBassClefLine = 4;
constexpr int kTabVoiceWithNotation = 5;  // the editors' first voice of a part's second staff

constexpr const char* kDoctype =
    "score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
    "\"http://www.musicxml.org/dtds/partwise.dtd\"";

// The finest notatable grid whose step is still at least one tick of the file.
int automatic_grid(int division) {
    int best = 1;
    for (int g = 1; g <= kAutoGridLimit; ++g) {
        if (notatable_grid(g) && int64_t(g) <= 4 * int64_t(division)) best = g;
    }
    return best;
}

// The grids the music's onsets fit, unless their steps would be finer than
// the file's ticks.
GridPlan music_grids(const Song& song, const std::vector<TabTrack>& tracks) {
    GridPlan plan = choose_grids(song, tracks);
    if (int64_t(plan.grid) > 4 * int64_t(song.division)) plan = {automatic_grid(song.division), {}};
    return plan;
}

// Spelled out: std::has_single_bit becomes a library call without the
// popcount instruction, and every boundary of every measure asks.
bool dyadic(Pos offset, Pos whole) {
    const uint64_t denominator = uint64_t(whole / std::gcd(offset, whole));
    return denominator != 0 && (denominator & (denominator - 1)) == 0;
}

struct Signature {
    int numerator = 4;
    int denominator = 4;
    bool operator==(const Signature&) const = default;
};

struct Measure {
    Pos start = 0;
    Pos length = 0;
    Signature signature;
    bool shows_signature = false;
    Pos from = 0;  // where its written part starts: after start in a pickup
    Pos written() const { return start + length - from; }
};

struct TempoMark {
    Pos pos = 0;
    double bpm = 0;
};

// One note as written: MusicXML numbers strings from the highest, 0 here
// when the note has no place on the neck.
// What a note's techniques add to its MusicXML, resolved against the
// placement where they join two notes.
enum TechniqueMark : uint8_t {
    kHammerStart = 1,
    kHammerStop = 2,
    kPullStart = 4,
    kPullStop = 8,
    kSlideStart = 16,
    kSlideStop = 32,
};

struct WrittenNote {
    uint8_t pitch = 0;
    uint8_t string = 0;
    uint8_t fret = 0;
    uint8_t marks = 0;                          // TechniqueMark bits
    const NoteTechniques* technique = nullptr;  // on the tab staff, where the note has one
};

// Notes sharing one onset on one staff, sounding [on, end); they index the
// staff's note list so a chord costs no allocation of its own.
struct Chord {
    Pos on = 0;
    Pos end = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

// How the song's ticks map onto MusicXML divisions.
class Timeline {
  public:
    Timeline(const Song& song, GridPlan plan)
        : grid_(plan.grid), ticks_per_whole_(4 * uint64_t(song.division)), plan_(std::move(plan)) {
        // Divisions of every grid's whole note, so the chosen grid does not
        // change the document's scale.
        Pos whole = std::lcm(Pos(grid_), Pos(kUnitsPerWhole));
        for (const TimeSignature& ts : song.time_signatures)
            whole = std::lcm(whole, Pos(ts.denominator));
        whole_ = whole;
        step_ = whole_ / grid_;
        max_wholes_ = uint64_t(std::numeric_limits<Pos>::max() / whole_ / 2);
        narrow_ = ticks_per_whole_ * kMaxGrid <= std::numeric_limits<uint32_t>::max();
    }
    Pos whole() const { return whole_; }
    // The step of the grid of the tick's beat.
    Pos step_at(Tick tick) const {
        return plan_.triplets.empty() ? step_ : whole_ / plan_.grid_at(tick, ticks_per_whole_ / 4);
    }

    // Rounded to the nearest step of the grid of the tick's beat.
    Pos at(Tick tick) const {
        return plan_.triplets.empty() ? at(tick, uint64_t(grid_), step_) : at_in_beat(tick);
    }
    // Without forming tick * grid. In 32 bits where the values fit: the
    // divisions are much of a note's cost.
    Pos at(Tick tick, uint64_t grid, Pos step) const {
        uint64_t wholes = 0;
        uint64_t steps_in = 0;
        if (narrow_ && tick <= std::numeric_limits<uint32_t>::max()) {
            const uint32_t per_whole = uint32_t(ticks_per_whole_);
            const uint32_t rest = uint32_t(tick) % per_whole;
            wholes = uint32_t(tick) / per_whole;
            steps_in = (rest * uint32_t(grid) + per_whole / 2) / per_whole;
        } else {
            const uint64_t rest = tick % ticks_per_whole_;
            wholes = tick / ticks_per_whole_;
            steps_in = (rest * grid + ticks_per_whole_ / 2) / ticks_per_whole_;
        }
        if (wholes > max_wholes_) {
            throw std::runtime_error("tick " + std::to_string(tick) +
                                     " lies too far into the song to write");
        }
        const Pos pos = Pos(wholes * grid + steps_in) * step;
        return skips_.empty() ? pos : skipped(pos);
    }

    // Stretches of whole measures left out of the score, in order, as the
    // song's own positions: [from, to), `measures` of them.
    struct Skip {
        Pos from = 0;
        Pos to = 0;
        uint64_t measures = 0;
        Pos before = 0;  // the length of the skips before this one
    };
    void skip(std::vector<Skip> skips) {
        Pos before = 0;
        for (Skip& k : skips) {
            k.before = before;
            before += k.to - k.from;
        }
        skips_ = std::move(skips);
    }
    // Where the score leaves measures out: its multi-measure rests and the
    // lines saying how many measures are left out, each by where it starts
    // in the score and a count of measures.
    using Marks = std::vector<std::pair<Pos, uint64_t>>;
    void mark_silences(Marks rests, Marks lines) {
        rests_ = std::move(rests);
        lines_ = std::move(lines);
    }
    const Marks& rests() const { return rests_; }
    const Marks& lines() const { return lines_; }

    // A position of the song's own in the score.
    Pos squeezed(Pos pos) const { return skips_.empty() ? pos : skipped(pos); }

    // Where the score starts: after 0 where the first measure is a pickup.
    void start_at(Pos from) { from_ = from; }
    Pos from() const { return from_; }

  private:
    Pos at_in_beat(Tick tick) const;  // out of line: most songs have no triplet beats

    // A position inside a skip is its start: only note ends fall there,
    // cut short where the measures are left out.
    Pos skipped(Pos pos) const {
        auto after = std::upper_bound(skips_.begin(), skips_.end(), pos,
                                      [](Pos p, const Skip& k) { return p < k.from; });
        if (after == skips_.begin()) return pos;
        const Skip& k = *(after - 1);
        return pos < k.to ? k.from - k.before : pos - k.before - (k.to - k.from);
    }

    int grid_;
    uint64_t ticks_per_whole_;
    Pos whole_ = 0;
    Pos step_ = 0;
    uint64_t max_wholes_ = 0;
    bool narrow_ = false;
    Pos from_ = 0;
    GridPlan plan_;
    std::vector<Skip> skips_;
    Marks rests_, lines_;
};

Pos Timeline::at_in_beat(Tick tick) const {
    const int grid = plan_.grid_at(tick, ticks_per_whole_ / 4);
    return at(tick, uint64_t(grid), whole_ / grid);
}

void check_signature(const TimeSignature& ts) {
    if (ts.numerator < 1 || ts.numerator > kMaxNumerator || ts.denominator < 1 ||
        ts.denominator > kMaxDenominator || !std::has_single_bit(unsigned(ts.denominator))) {
        throw std::runtime_error("time signature " + std::to_string(ts.numerator) + "/" +
                                 std::to_string(ts.denominator) + " at tick " +
                                 std::to_string(ts.tick) + " cannot be notated");
    }
}

using SignatureChanges = std::vector<std::pair<Pos, Signature>>;

SignatureChanges signature_changes(const Song& song, const Timeline& time) {
    SignatureChanges changes;
    for (const TimeSignature& ts : song.time_signatures) {
        check_signature(ts);
        changes.push_back({time.at(ts.tick), {ts.numerator, ts.denominator}});
    }
    return changes;
}

// The measures from the start of the song to its end, one at a time, so
// every part lays them out again instead of keeping a list as long as the
// song. A signature that starts inside a measure takes effect at the next
// bar line, so every measure stays complete.
class MeasureStream {
  public:
    MeasureStream(const SignatureChanges& changes, const Timeline& time, Pos song_end)
        : changes_(changes), time_(time), song_end_(song_end) {}

    bool done() const { return count_ > 0 && pos_ >= song_end_; }
    size_t count() const { return count_; }  // measures given so far
    Pos start() const { return pos_; }       // where the next measure starts

    Measure next() {
        const Signature previous = current_;
        while (next_change_ < changes_.size() && changes_[next_change_].first <= pos_) {
            current_ = changes_[next_change_++].second;
        }
        const Pos length = time_.whole() * current_.numerator / current_.denominator;
        const Measure m{pos_, length, current_, count_ == 0 || !(previous == current_),
                        count_ == 0 ? std::clamp(time_.from(), pos_, pos_ + length) : pos_};
        pos_ += length;
        ++count_;
        return m;
    }

  private:
    const SignatureChanges& changes_;
    const Timeline& time_;
    Pos song_end_;
    Pos pos_ = 0;
    size_t count_ = 0;
    size_t next_change_ = 0;
    Signature current_;
};

std::vector<TempoMark> tempo_marks(const Song& song, const Timeline& time) {
    std::vector<TempoMark> marks;
    if (song.tempo_map.empty() || song.tempo_map.front().tick != 0) {
        marks.push_back({0, 60e6 / kDefaultUsecPerQuarter});
    }
    for (const TempoChange& change : song.tempo_map) {
        if (change.usec_per_quarter == 0) {
            throw std::runtime_error("tempo at tick " + std::to_string(change.tick) +
                                     " has zero microseconds per quarter note");
        }
        const TempoMark mark{time.at(change.tick), 60e6 / change.usec_per_quarter};
        if (!marks.empty() && marks.back().pos == mark.pos)
            marks.pop_back();  // the later one holds
        if (marks.empty() || marks.back().bpm != mark.bpm) marks.push_back(mark);
    }
    return marks;
}

std::string track_label(const Track& track) {
    return "track " + std::to_string(track.number) +
           (track.name.empty() ? "" : " (" + track.name + ")");
}

void check_tab_track(const TabTrack& tab) {
    if (tab.track == nullptr) throw std::runtime_error("a tab track has no track");
    const Track& track = *tab.track;
    if (tab.placements.size() != track.notes.size()) {
        throw std::runtime_error(track_label(track) + " has " +
                                 std::to_string(tab.placements.size()) + " placements for " +
                                 std::to_string(track.notes.size()) + " notes");
    }
    for (const Column& c : tab.columns) {
        if (c.count == 0 || uint64_t(c.first) + c.count > track.notes.size()) {
            throw std::runtime_error(track_label(track) + " has a column outside its notes");
        }
    }
}

// Whether a placed note's string and fret sound it: a mismatch means the
// placement was made for another tuning.
bool on_the_neck(const Placement& place, const Tuning& tuning) {
    return place.string < int(tuning.strings()) && place.fret >= 0;
}
int sounding(const Placement& place, const MusicXmlOptions& options, const Tuning& tuning) {
    return sounding_pitch(tuning, options.capo, size_t(place.string), place.fret);
}
bool sounds_its_note(const Note& note, const Placement& place, const MusicXmlOptions& options,
                     const Tuning& tuning) {
    return on_the_neck(place, tuning) &&
           sounding(place, options, tuning) == int(note.pitch) + options.transpose;
}

// The string and fret as MusicXML writes them, after checking that they
// sound the note.
WrittenNote written_note(const Track& track, const Note& note, const Placement& place,
                         const MusicXmlOptions& options, const Tuning& tuning) {
    const int pitch = int(note.pitch) + options.transpose;
    WrittenNote out{uint8_t(pitch), 0, 0, 0, nullptr};
    if (!place.placed()) return out;
    if (!sounds_its_note(note, place, options, tuning)) {
        const std::string placed =
            track_label(track) + ": the note at tick " + std::to_string(note.start);
        const std::string where =
            "string " + std::to_string(place.string) + " fret " + std::to_string(place.fret);
        if (!on_the_neck(place, tuning))
            throw std::runtime_error(placed + " is placed on " + where + ", which a neck of " +
                                     std::to_string(tuning.strings()) + " strings does not have");
        throw std::runtime_error(placed + " has pitch " + std::to_string(pitch) +
                                 " but is placed on " + where + ", which sounds " +
                                 std::to_string(sounding(place, options, tuning)));
    }
    out.string = uint8_t(int(tuning.strings()) - place.string);
    // A short string's frets go by its own length, as readers count every
    // string's, not by the neck's: its line's tuning and capo plus the fret
    // sound the note.
    const bool short_string = tuning.start_of(size_t(place.string)) > 0;
    out.fret = uint8_t(short_string ? pitch - tuning.open[size_t(place.string)] : place.fret);
    return out;
}

// The open pitch a tab line is tuned to. Readers raise every line by the
// capo; a short string, which the capo does not reach, is written that much
// lower so that it sounds its open pitch.
int line_tuning(const Tuning& tuning, size_t s, int capo) {
    return tuning.open[s] - (tuning.start_of(s) > 0 ? capo : 0);
}

enum class StaffKind { Tab, Notation };

// One staff's chords made from the track's columns as the measures reach
// them, so the writer holds a measure's worth whatever the song's length.
// A note lasts to its note-off or to the track's next onset, whichever comes
// first. Columns that meet on one grid step become one chord, and a chord
// lasts as long as its longest note: one voice per staff. Unplaced notes are
// left out of the tab staff (the notation staff still shows them), so a
// column of unplaced notes leaves a rest there.
class ChordStream {
  public:
    ChordStream(const TabTrack& tab, const MusicXmlOptions& options, const Timeline& time,
                StaffKind kind)
        : tab_(tab), options_(options), time_(time), kind_(kind) {}

    bool done() const { return column_ >= tab_.columns.size(); }
    Pos next_on() const { return remembered_onset(column_); }
    size_t columns() const { return tab_.columns.size(); }
    Pos onset(size_t column) const {
        return time_.at(tab_.track->notes[tab_.columns[column].first].start);
    }
    void seek(size_t column) { column_ = column; }

    // The next group of columns as a chord, its notes appended to notes;
    // count 0 when none of them belongs on this staff.
    Chord next(std::vector<WrittenNote>& notes) {
        const Track& track = *tab_.track;
        const size_t columns = tab_.columns.size();
        const Pos on = remembered_onset(column_);
        size_t group_end = column_ + 1;
        Pos next_on = std::numeric_limits<Pos>::max();
        for (; group_end < columns; ++group_end) {
            const Pos o = onset(group_end);
            if (o != on) {
                next_on = o;
                remembered_ = {group_end, o};
                break;
            }
        }
        Chord chord{on, on, uint32_t(notes.size()), 0};
        for (size_t k = column_; k < group_end; ++k) {
            const Column& column = tab_.columns[k];
            const Tick next_tick = k + 1 < columns ? track.notes[tab_.columns[k + 1].first].start
                                                   : std::numeric_limits<Tick>::max();
            for (uint32_t i = column.first; i < column.first + column.count; ++i) {
                const Note& note = track.notes[i];
                WrittenNote w = written_note(track, note, tab_.placements[i], options_,
                                             tab_.tuning_or(options_.tuning));
                const int pitch = note.pitch + options_.transpose;
                if (kind_ == StaffKind::Tab ? w.string == 0
                                            : pitch < kLowestNamedPitch || pitch >= kMidiPitchLimit)
                    continue;
                if (kind_ == StaffKind::Notation) w.string = 0;  // frets belong to the tab staff
                if (kind_ == StaffKind::Tab && !tab_.techniques.empty()) mark_techniques(w, i);
                const Pos end = time_.at(std::min(note.start + note.length, next_tick));
                chord.end =
                    std::max(chord.end, std::clamp(end, on + time_.step_at(note.start), next_on));
                notes.push_back(w);
                ++chord.count;
            }
        }
        column_ = group_end;
        return chord;
    }

  private:
    void mark_techniques(WrittenNote& w, uint32_t i) const {
        w.technique = techniques_.find(tab_.techniques, i);
        if (w.technique == nullptr) return;
        const NoteTechniques& t = *w.technique;
        if (legato_on_one_string(tab_, t))
            w.marks |= t.legato == Legato::HammerOn ? kHammerStop : kPullStop;
        if (legato_from_on_one_string(tab_, t)) {
            const bool up = tab_.track->notes[t.legato_to].pitch > tab_.track->notes[i].pitch;
            w.marks |= up ? kHammerStart : kPullStart;
        }
        if (slide_on_one_string(tab_, t)) w.marks |= kSlideStart;
        if (slid_into_on_one_string(tab_, t)) w.marks |= kSlideStop;
    }

    // Each column's onset is asked for again and again as the chords and
    // measures reach it; the next group's is kept from the last look ahead.
    Pos remembered_onset(size_t column) const {
        if (remembered_.first != column) remembered_ = {column, onset(column)};
        return remembered_.second;
    }

    const TabTrack& tab_;
    const MusicXmlOptions& options_;
    const Timeline& time_;
    StaffKind kind_;
    mutable TechniqueCursor techniques_;
    size_t column_ = 0;
    mutable std::pair<size_t, Pos> remembered_{std::numeric_limits<size_t>::max(), 0};
};

// Makes every chord of the staff as the writer will, so that a fault (a
// placement the tuning does not sound, a tick past the timeline) is found
// before anything is written.
void check_staff(ChordStream source) {
    std::vector<WrittenNote> notes;
    while (!source.done()) {
        source.next(notes);
        notes.clear();
    }
}

// The end of the track's last chord on the notation staff: chords never
// overlap, so the last one ends last. Read from the back, group by group.
Pos track_end(const TabTrack& tab, const MusicXmlOptions& options, const Timeline& time) {
    ChordStream stream(tab, options, time, StaffKind::Notation);
    std::vector<WrittenNote> notes;
    for (size_t end = stream.columns(); end > 0;) {
        size_t group = end - 1;
        const Pos on = stream.onset(group);
        while (group > 0 && stream.onset(group - 1) == on) --group;
        stream.seek(group);
        const Chord chord = stream.next(notes);
        if (chord.count > 0) return chord.end;
        end = group;
    }
    return 0;
}

// The chords of one staff that sound in the measure in hand.
class Staff {
  public:
    explicit Staff(ChordStream source) : source_(std::move(source)) {}

    const std::vector<Chord>& chords() const { return chords_; }
    const std::vector<WrittenNote>& notes() const { return notes_; }

    // Keeps the chord that carries on past start (at most one, as chords do
    // not overlap) and reads every chord beginning before end.
    void advance(Pos start, Pos end) {
        if (!chords_.empty() && chords_.back().end > start) {
            Chord carried = chords_.back();
            std::copy_n(notes_.begin() + carried.first, carried.count, notes_.begin());
            notes_.resize(carried.count);
            carried.first = 0;
            chords_.assign(1, carried);
        } else {
            chords_.clear();
            notes_.clear();
        }
        while (!source_.done() && source_.next_on() < end) {
            const Chord chord = source_.next(notes_);
            if (chord.count > 0) chords_.push_back(chord);
        }
    }

    // Stands where advancing through every measure before start would have
    // left the staff: at the first chord from start on, holding the chord
    // before it if that one sounds past start. No earlier chord can, as each
    // ends by the next onset. Onsets must not fall from column to column.
    void resume(Pos start) {
        chords_.clear();
        notes_.clear();
        size_t first = 0;
        for (size_t count = source_.columns(); count > 0;) {  // the first column from start on
            const size_t half = count / 2;
            if (source_.onset(first + half) < start) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        if (first > 0) {
            size_t group = first - 1;
            const Pos on = source_.onset(group);
            while (group > 0 && source_.onset(group - 1) == on) --group;
            source_.seek(group);
            const Chord chord = source_.next(notes_);
            if (chord.count > 0 && chord.end > start) {
                chords_.push_back(chord);
            } else {
                notes_.clear();
            }
        }
        source_.seek(first);
    }

  private:
    ChordStream source_;
    std::vector<Chord> chords_;  // in onset order
    std::vector<WrittenNote> notes_;
};

// A chord or rest, or a part of one, as one written note value: a type (0 whole .. 7 a 128th),
// dots, and whether it belongs to a triplet beat.
struct NoteValue {
    Pos start = 0;
    Pos length = 0;
    int type = 0;
    int dots = 0;
    bool triplet = false;
    bool tuplet_start = false;
    bool tuplet_stop = false;
    const Chord* chord = nullptr;  // nullptr for a rest
};

constexpr std::array<const char*, 8> kTypeNames{"whole", "half", "quarter", "eighth",
                                                "16th",  "32nd", "64th",    "128th"};

// Longest values first, so a length becomes the fewest tied values.
void spell_nominal(Pos nominal, Pos whole, std::vector<std::pair<int, int>>& values) {
    while (nominal > 0) {
        bool found = false;
        for (int type = 0; type < int(kTypeNames.size()) && !found; ++type) {
            const Pos plain = whole >> type;
            for (int dots = 1; dots >= 0 && !found; --dots) {
                const Pos value = dots ? plain + plain / 2 : plain;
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

// Lists every measure reuses, so a measure costs no allocation once the
// lists have grown to the busiest one.
struct SpellScratch {
    struct Span {
        Pos start, end;
        const Chord* chord;
    };
    std::vector<Span> spans;
    std::vector<Pos> boundaries;
    std::vector<bool> triplet_beat;
    std::vector<Pos> splits;
    std::vector<std::pair<int, int>> values;
};

void spell_span(Pos start, Pos end, bool triplet, const Chord* chord, Pos whole,
                std::vector<NoteValue>& out, std::vector<std::pair<int, int>>& values) {
    values.clear();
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

// The beats a triplet may fill: quarters, or the signature's unit where the
// measure is not a whole number of quarters (5/8, 7/16).
Pos beat_length(const Measure& m, Pos whole) {
    return m.length % (whole / 4) == 0 ? whole / 4 : whole / m.signature.denominator;
}

// Every chord and rest of one staff in one measure as note values. A beat
// with a boundary off the binary grid is written as one 3:2 triplet group, so
// tuplets are always complete; cuts is where a direction must find a note.
void measure_pieces(const Staff& staff, const Measure& m, const std::vector<Pos>& cuts, Pos whole,
                    SpellScratch& scratch, std::vector<NoteValue>& pieces) {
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

    pieces.clear();
    for (const SpellScratch::Span& s : spans) {
        Pos from = s.start;
        auto it = std::upper_bound(splits.begin(), splits.end(), from);
        while (from < s.end) {
            const Pos to = (it != splits.end() && *it < s.end) ? *it++ : s.end;
            spell_span(from, to, triplet_beat[size_t((from - m.start) / beat)], s.chord, whole,
                       pieces, scratch.values);
            from = to;
        }
    }
    for (NoteValue& p : pieces) {
        if (!p.triplet) continue;
        p.tuplet_start = (p.start - m.start) % beat == 0;
        p.tuplet_stop = (p.start + p.length - m.start) % beat == 0;
    }
}

constexpr std::array<const char*, 12> kSteps{"C", "C", "D", "D", "E", "F",
                                             "F", "G", "G", "A", "A", "B"};
constexpr std::array<int, 12> kAlters{0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};

void append_pitch(pugi::xml_node parent, const char* name_prefix, int midi) {
    const std::string prefix = name_prefix;
    const size_t pc = size_t(midi % 12);
    parent.append_child((prefix + "step").c_str()).text() = kSteps[pc];
    if (kAlters[pc] != 0) parent.append_child((prefix + "alter").c_str()).text() = kAlters[pc];
    parent.append_child((prefix + "octave").c_str()).text() = midi / 12 - 1;
}

// A note's pitch as the key spells it: B flat is Bb in F major, A# in B
// major, and the octave follows the letter (B# 3 sounds as C 4).
void append_spelled_pitch(pugi::xml_node parent, int midi, const Key& key) {
    const Spelling sp = spell(midi % 12, key);
    if (midi - sp.alter < kLowestNamedPitch)
        return append_pitch(parent, "", midi);  // B#-1 has no octave
    const char step[2] = {sp.step, '\0'};
    parent.append_child("step").text() = step;
    if (sp.alter != 0) parent.append_child("alter").text() = sp.alter;
    const int natural = midi - sp.alter;  // the letter's own pitch
    parent.append_child("octave").text() = natural / 12 - 1;
}

// The key in a byte, for the printed notes' keys: fifths + 7 and the mode.
uint8_t key_code(const Key& key) { return uint8_t((key.fifths + 7) | (key.minor ? 0x10 : 0)); }
Key key_of_code(uint8_t code) { return {int(code & 0x0F) - 7, (code & 0x10) != 0}; }

// The key of a measure: the last change before its end, so a change inside
// a measure is written at its start. keys is sorted and not empty.
const Key& measure_key(const std::vector<std::pair<Pos, Key>>& keys, Pos end) {
    auto after = std::lower_bound(keys.begin(), keys.end(), end,
                                  [](const std::pair<Pos, Key>& k, Pos e) { return k.first < e; });
    return after == keys.begin() ? keys.front().second : (after - 1)->second;
}

std::string part_id(size_t index) { return "P" + std::to_string(index + 1); }

// The keys of each track, from the file's signatures or estimated.
using TrackKeys = std::vector<std::vector<KeySignature>>;

// Everything about one part that its measures need.
struct PartPlan {
    std::vector<Staff> staves;  // top to bottom; the tab staff is the last
    bool carries_tempo = false;
    const Tuning* tuning = nullptr;                   // the part's instrument
    std::vector<std::pair<Pos, Key>> keys;            // sorted, at least one
    const std::vector<TimedText>* lyrics = nullptr;   // the track's, by tick; null when none
    const std::vector<TimedText>* markers = nullptr;  // the song's, on the first part only
};

// The text of one <note> as pugixml prints it inside a measure, keyed by
// everything the element holds: a song repeats few distinct notes, so most
// are copied from an earlier print instead of built node by node again.
struct NoteKey {
    int64_t duration = 0;
    uint8_t pitch = 0;
    uint8_t string = 0;
    uint8_t fret = 0;
    uint8_t type = 0;
    uint8_t dots = 0;
    uint8_t flags = 0;
    uint8_t staff = 0;  // index from the top, the part's count of staves above bit 4
    uint8_t key = 0;    // key_code of the key the pitch is spelled in
    uint8_t marks = 0;  // TechniqueMark bits
    const NoteTechniques* technique = nullptr;  // never cached: rare, and each its own
    bool operator==(const NoteKey&) const = default;
};

enum NoteFlag : uint8_t {
    kRest = 1,
    kInChord = 2,
    kTieStop = 4,
    kTieStart = 8,
    kTriplet = 16,
    kTupletStart = 32,
    kTupletStop = 64,
};

// Caps the printed notes kept: a song with unusually many distinct notes
// starts over rather than growing without bound.
constexpr size_t kMaxPrintedNotes = 4096;

// Printed notes by key, open addressing over a power-of-two table: a
// lookup for every note written is most of what a repeated note costs, and
// a general map spends it on a division and a walk through a list.
class PrintedNotes {
  public:
    size_t size() const { return texts_.size(); }

    const std::string* find(const NoteKey& key) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (slot.text == kEmpty) return nullptr;
            if (slot.key == key) return &texts_[slot.text];
        }
    }

    // The text for a key not yet held, empty until the caller fills it;
    // valid until the next insert or clear.
    std::string& insert(const NoteKey& key) {
        if (2 * (texts_.size() + 1) > slots_.size()) grow();
        size_t i = home(key);
        while (slots_[i].text != kEmpty) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = {key, uint32_t(texts_.size())};
        return texts_.emplace_back();
    }

    void clear() {
        slots_.clear();
        texts_.clear();
    }

    // Copies into known the notes it lacks, while it has room.
    void share_with(PrintedNotes& known) const {
        for (const Slot& slot : slots_) {
            if (known.size() >= kMaxPrintedNotes) return;
            if (slot.text != kEmpty && known.find(slot.key) == nullptr)
                known.insert(slot.key) = texts_[slot.text];
        }
    }

  private:
    static constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();
    static constexpr size_t kFirstSlots = 256;

    struct Slot {
        NoteKey key;
        uint32_t text = kEmpty;  // index into texts_
    };

    size_t home(const NoteKey& k) const {
        const uint64_t packed = uint64_t(k.pitch) | uint64_t(k.string) << 8 |
                                uint64_t(k.fret) << 16 | uint64_t(k.type) << 24 |
                                uint64_t(k.dots) << 32 | uint64_t(k.flags) << 40 |
                                uint64_t(k.staff) << 48 | uint64_t(k.key) << 56;
        const uint64_t h =
            (packed ^ uint64_t(k.duration) * 0xC2B2AE3D27D4EB4Full) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> (64 - std::countr_zero(slots_.size())));
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max(kFirstSlots, 2 * old.size()), Slot{});
        for (const Slot& slot : old) {
            if (slot.text == kEmpty) continue;
            size_t i = home(slot.key);
            while (slots_[i].text != kEmpty) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::string> texts_;
};

// Notes the threads print beyond the known ones, shared under a lock: a
// thread asks only for a note new to it, which is seldom, and each such note
// is then built once rather than once on every thread.
class LateNotes {
  public:
    // Copies the note's text into `into` if some thread printed it.
    bool copy(const NoteKey& key, std::string& into) {
        std::lock_guard<std::mutex> hold(lock_);
        const std::string* text = notes_.find(key);
        if (text == nullptr) return false;
        into = *text;
        return true;
    }

    void add(const NoteKey& key, const std::string& text) {
        std::lock_guard<std::mutex> hold(lock_);
        if (notes_.size() < kMaxPrintedNotes && notes_.find(key) == nullptr)
            notes_.insert(key) = text;
    }

  private:
    std::mutex lock_;
    PrintedNotes notes_;
};

class StringWriter : public pugi::xml_writer {
  public:
    explicit StringWriter(std::string& text) : text_(text) {}
    void write(const void* data, size_t size) override {
        text_.append(static_cast<const char*>(data), size);
    }

  private:
    std::string& text_;
};

// Prints what build appends to an empty document, as children of a measure.
template <typename Build>
void print_in_measure(std::string& text, Build build) {
    pugi::xml_document fragment;
    build(pugi::xml_node(fragment));
    StringWriter writer(text);
    for (pugi::xml_node child : fragment.children()) {
        child.print(writer, "  ", pugi::format_indent, pugi::encoding_utf8, 3);
    }
}

// Measures of one part to write: from the stream's next measure until it
// has given `last` (counted from the song's first) or the song ends, the
// first tempo mark to look at being next_tempo.
struct PartStretch {
    MeasureStream measures;
    size_t last = std::numeric_limits<size_t>::max();
    size_t next_tempo = 0;
};

class MeasureWriter {
  public:
    // shared: notes printed earlier, read only while this writer lives;
    // printed: where it keeps the notes it prints itself, its own if null;
    // late: what other threads print meanwhile.
    MeasureWriter(const MusicXmlOptions& options, const Timeline& time,
                  const std::vector<TempoMark>& tempi, const PrintedNotes* shared = nullptr,
                  PrintedNotes* printed = nullptr, LateNotes* late = nullptr)
        : options_(options),
          time_(time),
          tempi_(tempi),
          shared_(shared),
          printed_(printed != nullptr ? *printed : own_),
          late_(late) {}

    // Appends the stretch's measures to text. The measure's own tags carry
    // only its number, so they are put out directly and its children
    // printed one by one between them.
    void write(std::string& text, PartPlan& plan, PartStretch stretch) {
        MeasureStream& measures = stretch.measures;
        size_t next_tempo = stretch.next_tempo;
        while (!measures.done() && measures.count() < stretch.last) {
            const size_t n = measures.count();
            const Measure m = measures.next();
            // A pickup is measure 0, and the full measures count from 1.
            const bool pickup = time_.from() > 0;
            text += "    <measure number=\"";
            text += std::to_string(pickup ? n : n + 1);
            text += n == 0 && pickup ? "\" implicit=\"yes\">\n" : "\">\n";
            const Key& key = measure_key(plan.keys, m.start + m.length);
            const bool key_changes = n == 0 || !(measure_key(plan.keys, m.start) == key);
            key_code_ = key_code(key);
            if (m.shows_signature || key_changes) {
                print_in_measure(text, [&](pugi::xml_node parent) {
                    append_attributes(parent, m, plan, n == 0, key_changes ? &key : nullptr);
                });
            }
            note_rest(text, m);
            if (plan.markers != nullptr) put_markers(text, *plan.markers, m, plan);
            if (plan.carries_tempo) note_skip(text, m, plan);
            marks_.clear();
            while (plan.carries_tempo && next_tempo < tempi_.size() &&
                   tempi_[next_tempo].pos < m.start + m.length) {
                marks_.push_back(&tempi_[next_tempo++]);
            }
            for (size_t s = 0; s < plan.staves.size(); ++s) {
                cuts_.clear();
                if (s == 0) {
                    for (const TempoMark* t : marks_) {
                        if (t->pos > m.from) cuts_.push_back(t->pos);
                    }
                }
                if (s > 0) {
                    print_in_measure(text, [&](pugi::xml_node parent) {
                        parent.append_child("backup").append_child("duration").text() =
                            int64_t(m.written());
                    });
                }
                plan.staves[s].advance(m.start, m.start + m.length);
                measure_pieces(plan.staves[s], m, cuts_, time_.whole(), scratch_, pieces_);
                size_t mark = 0;
                std::optional<ChordSymbol> named;  // the last chord symbol written in this measure
                for (const NoteValue& p : pieces_) {
                    while (s == 0 && mark < marks_.size() &&
                           std::max(marks_[mark]->pos, m.start) <= p.start) {
                        const TempoMark& t = *marks_[mark++];
                        print_in_measure(
                            text, [&](pugi::xml_node parent) { append_tempo(parent, t, plan); });
                    }
                    if (s == 0 && options_.chord_names && p.chord != nullptr &&
                        p.start == p.chord->on)
                        put_harmony(text, *p.chord, plan, key, named);
                    write_piece(text, p, plan.staves[s], s, plan);
                }
            }
            text += "    </measure>\n";
        }
    }

  private:
    bool two_staves(const PartPlan& plan) const { return plan.staves.size() > 1; }

    // key: set where the measure starts a key.
    void append_attributes(pugi::xml_node measure, const Measure& m, const PartPlan& plan,
                           bool first, const Key* key) const {
        pugi::xml_node attributes = measure.append_child("attributes");
        if (first) attributes.append_child("divisions").text() = int64_t(time_.whole() / 4);
        if (key != nullptr) {
            pugi::xml_node k = attributes.append_child("key");
            k.append_child("fifths").text() = key->fifths;
            k.append_child("mode").text() = key->minor ? "minor" : "major";
        }
        if (m.shows_signature) {
            pugi::xml_node t = attributes.append_child("time");
            t.append_child("beats").text() = m.signature.numerator;
            t.append_child("beat-type").text() = m.signature.denominator;
        }
        if (!first) return;
        const Tuning& tuning = *plan.tuning;
        if (two_staves(plan)) {
            attributes.append_child("staves").text() = 2;
            pugi::xml_node clef = attributes.append_child("clef");
            clef.append_attribute("number") = 1;
            const Clef kind = instrument_of(tuning).clef;
            clef.append_child("sign").text() = kind == Clef::BassOctaveDown ? "F" : "G";
            clef.append_child("line").text() =
                kind == Clef::BassOctaveDown ? kBassClefLine : kTrebleClefLine;
            if (kind != Clef::Treble) clef.append_child("clef-octave-change").text() = -1;
        }
        const int tab_staff = int(plan.staves.size());
        pugi::xml_node clef = attributes.append_child("clef");
        if (two_staves(plan)) clef.append_attribute("number") = tab_staff;
        clef.append_child("sign").text() = "TAB";
        clef.append_child("line").text() = kTabClefLine;
        pugi::xml_node details = attributes.append_child("staff-details");
        if (two_staves(plan)) details.append_attribute("number") = tab_staff;
        details.append_child("staff-lines").text() = int(tuning.strings());
        for (size_t s = 0; s < tuning.strings(); ++s) {
            pugi::xml_node line = details.append_child("staff-tuning");
            line.append_attribute("line") = int(s + 1);
            append_pitch(line, "tuning-", line_tuning(tuning, s, options_.capo));
        }
        if (options_.capo > 0) details.append_child("capo").text() = options_.capo;
    }

    // The measure that starts a multi-measure rest says so, in every part.
    void note_rest(std::string& text, const Measure& m) const {
        const Timeline::Marks& rests = time_.rests();
        auto rest =
            std::lower_bound(rests.begin(), rests.end(), std::pair<Pos, uint64_t>{m.start, 0});
        if (rest == rests.end() || rest->first != m.start) return;
        print_in_measure(text, [&](pugi::xml_node parent) {
            parent.append_child("attributes")
                .append_child("measure-style")
                .append_child("multiple-rest")
                .text() = rest->second;
        });
    }

    // Where measures are left out, a line above the first staff says how many.
    void note_skip(std::string& text, const Measure& m, const PartPlan& plan) const {
        const Timeline::Marks& lines = time_.lines();
        auto line =
            std::lower_bound(lines.begin(), lines.end(), std::pair<Pos, uint64_t>{m.start, 0});
        if (line == lines.end() || line->first != m.start) return;
        print_in_measure(text, [&](pugi::xml_node parent) {
            pugi::xml_node direction = parent.append_child("direction");
            direction.append_attribute("placement") = "above";
            const std::string words = std::to_string(line->second) + " quiet measures left out";
            direction.append_child("direction-type").append_child("words").text() = words.c_str();
            if (two_staves(plan)) direction.append_child("staff").text() = 1;
        });
    }

    void append_tempo(pugi::xml_node measure, const TempoMark& mark, const PartPlan& plan) const {
        pugi::xml_node direction = measure.append_child("direction");
        direction.append_attribute("placement") = "above";
        pugi::xml_node metronome =
            direction.append_child("direction-type").append_child("metronome");
        metronome.append_child("beat-unit").text() = "quarter";
        metronome.append_child("per-minute").text() = bpm_text(mark.bpm).c_str();
        if (two_staves(plan)) direction.append_child("staff").text() = 1;
        direction.append_child("sound").append_attribute("tempo") = bpm_text(mark.bpm).c_str();
    }

    // A chord symbol before the chord's first note, where it names one other
    // than the one written last in the measure.
    void put_harmony(std::string& text, const Chord& chord, const PartPlan& plan, const Key& key,
                     std::optional<ChordSymbol>& named) {
        std::array<uint8_t, 32> pitches{};
        size_t n = 0;
        for (uint32_t k = 0; k < chord.count && n < pitches.size(); ++k)
            pitches[n++] = plan.staves.front().notes()[chord.first + k].pitch;
        const std::optional<ChordSymbol> symbol = identify_chord(std::span(pitches.data(), n));
        if (!symbol || symbol == named) return;
        named = symbol;
        const uint32_t code = uint32_t(symbol->root) | uint32_t(symbol->bass) << 4 |
                              uint32_t(symbol->quality) << 8 | uint32_t(key_code(key)) << 16;
        for (const auto& [known_code, known_text] : harmonies_) {
            if (known_code == code) {
                text += known_text;
                return;
            }
        }
        std::string printed = harmony_text(*symbol, key, plan);
        if (harmonies_.size() >= kMaxHarmonies) harmonies_.clear();
        harmonies_.push_back({code, printed});
        text += printed;
    }

    // As pugixml would print it inside a measure, built by hand: a song may
    // change chords at every column.
    std::string harmony_text(const ChordSymbol& chord, const Key& key, const PartPlan& plan) const {
        std::string t = "      <harmony print-frame=\"no\">\n";
        auto spelled = [&](const char* element, int pc) {
            const Spelling sp = spell(pc, key);
            t += std::string("        <") + element + ">\n";
            t += std::string("          <") + element + "-step>" + sp.step + "</" + element +
                 "-step>\n";
            if (sp.alter != 0)
                t += std::string("          <") + element + "-alter>" + std::to_string(sp.alter) +
                     "</" + element + "-alter>\n";
            t += std::string("        </") + element + ">\n";
        };
        spelled("root", chord.root);
        t += std::string("        <kind text=\"") + quality_suffix(chord.quality) + "\">" +
             musicxml_kind(chord.quality) + "</kind>\n";
        if (chord.bass != chord.root) spelled("bass", chord.bass);
        auto added = [&](int value, int alter) {
            t += "        <degree>\n          <degree-value>" + std::to_string(value) +
                 "</degree-value>\n          <degree-alter>" + std::to_string(alter) +
                 "</degree-alter>\n          <degree-type>add</degree-type>\n        </degree>\n";
        };
        if (chord.quality == ChordQuality::Add9) added(9, 0);
        if (chord.quality == ChordQuality::SeventhSus4) added(7, -1);
        if (two_staves(plan)) t += "        <staff>1</staff>\n";
        t += "      </harmony>\n";
        return t;
    }

    void write_piece(std::string& text, const NoteValue& p, const Staff& staff, size_t s,
                     const PartPlan& plan) {
        const uint32_t count = p.chord ? p.chord->count : 1;
        lyric_.clear();
        if (s == 0 && plan.lyrics != nullptr && p.chord != nullptr && p.start == p.chord->on)
            lyric_ = lyrics_within(*plan.lyrics, p.chord->on, p.chord->end);
        for (uint32_t k = 0; k < count; ++k) {
            NoteKey key;
            key.key = key_code_;
            key.duration = p.length;
            key.type = uint8_t(p.type);
            key.dots = uint8_t(p.dots);
            key.staff = uint8_t(s | plan.staves.size() << 4);
            if (p.chord) {
                const WrittenNote& w = staff.notes()[p.chord->first + k];
                key.pitch = w.pitch;
                key.string = w.string;
                key.fret = w.fret;
                // A tied note's techniques belong to its first piece.
                if (p.start == p.chord->on) key.technique = w.technique, key.marks = w.marks;
                if (p.start > p.chord->on) key.flags |= kTieStop;
                if (p.start + p.length < p.chord->end) key.flags |= kTieStart;
            } else {
                key.flags |= kRest;
            }
            if (k > 0) key.flags |= kInChord;
            if (p.triplet) key.flags |= kTriplet;
            if (k == 0 && p.tuplet_start) key.flags |= kTupletStart;
            if (k == 0 && p.tuplet_stop) key.flags |= kTupletStop;
            put_note(text, key, plan, k == 0 && !lyric_.empty() ? &lyric_ : nullptr);
        }
    }

    // A text's place; past the end for a tick too far into the song to write,
    // so a stray lyric or marker there is left out rather than failing the score.
    Pos text_at(Tick tick) const {
        try {
            return time_.at(tick);
        } catch (const std::runtime_error&) {
            return std::numeric_limits<Pos>::max();
        }
    }

    // The texts of the lyrics that fall in [from, to), a blank between two.
    std::string lyrics_within(const std::vector<TimedText>& lyrics, Pos from, Pos to) const {
        auto it = std::partition_point(lyrics.begin(), lyrics.end(),
                                       [&](const TimedText& l) { return text_at(l.tick) < from; });
        std::string joined;
        for (; it != lyrics.end() && text_at(it->tick) < to; ++it) {
            if (it->text.empty()) continue;
            if (!joined.empty()) joined += ' ';
            joined += it->text;
        }
        return joined;
    }

    // The song's markers that fall in the measure, as words above the first
    // staff at their place in it.
    void put_markers(std::string& text, const std::vector<TimedText>& markers, const Measure& m,
                     const PartPlan& plan) const {
        const Pos end = m.start + m.length;
        auto it = std::partition_point(markers.begin(), markers.end(), [&](const TimedText& t) {
            return text_at(t.tick) < m.start;
        });
        for (; it != markers.end(); ++it) {
            const Pos at = text_at(it->tick);
            if (at >= end) break;
            if (it->text.empty()) continue;
            print_in_measure(text, [&](pugi::xml_node parent) {
                pugi::xml_node direction = parent.append_child("direction");
                direction.append_attribute("placement") = "above";
                direction.append_child("direction-type").append_child("words").text() =
                    it->text.c_str();
                if (at > m.from) direction.append_child("offset").text() = int64_t(at - m.from);
                if (two_staves(plan)) direction.append_child("staff").text() = 1;
            });
        }
    }

    // Copies the note's text from an earlier print where there is one; a
    // note with a lyric is printed on its own.
    void put_note(std::string& text, const NoteKey& key, const PartPlan& plan,
                  const std::string* lyric = nullptr) {
        if (lyric != nullptr) {
            pugi::xml_document fragment;
            append_note(fragment, key, plan);
            pugi::xml_node l = fragment.first_child().append_child("lyric");
            l.append_attribute("number") = 1;
            l.append_child("syllabic").text() = "single";
            l.append_child("text").text() = lyric->c_str();
            StringWriter writer(text);
            fragment.first_child().print(writer, "  ", pugi::format_indent, pugi::encoding_utf8, 3);
            return;
        }
        if (key.technique != nullptr) {
            pugi::xml_document fragment;
            append_note(fragment, key, plan);
            StringWriter writer(text);
            fragment.first_child().print(writer, "  ", pugi::format_indent, pugi::encoding_utf8, 3);
            return;
        }
        const std::string* known = shared_ != nullptr ? shared_->find(key) : nullptr;
        if (known == nullptr) known = printed_.find(key);
        if (known == nullptr) {
            if (printed_.size() >= kMaxPrintedNotes) printed_.clear();
            std::string& printed = printed_.insert(key);
            if (late_ == nullptr || !late_->copy(key, printed)) {
                pugi::xml_document fragment;
                append_note(fragment, key, plan);
                StringWriter writer(printed);
                fragment.first_child().print(writer, "  ", pugi::format_indent, pugi::encoding_utf8,
                                             3);
                if (late_ != nullptr) late_->add(key, printed);
            }
            known = &printed;
        }
        text += *known;
    }

    void append_note(pugi::xml_node parent, const NoteKey& key, const PartPlan& plan) const {
        const size_t s = key.staff & 0xF;
        pugi::xml_node note = parent.append_child("note");
        if (key.flags & kInChord) note.append_child("chord");
        if (key.flags & kRest) {
            note.append_child("rest");
        } else {
            append_spelled_pitch(note.append_child("pitch"), key.pitch, key_of_code(key.key));
        }
        note.append_child("duration").text() = key.duration;
        const bool tie_stop = key.flags & kTieStop;
        const bool tie_start = key.flags & kTieStart;
        if (tie_stop) note.append_child("tie").append_attribute("type") = "stop";
        if (tie_start) note.append_child("tie").append_attribute("type") = "start";
        const bool tab = s + 1 == plan.staves.size();
        note.append_child("voice").text() = (two_staves(plan) && tab) ? kTabVoiceWithNotation : 1;
        note.append_child("type").text() = kTypeNames[key.type];
        for (int d = 0; d < key.dots; ++d) note.append_child("dot");
        if (key.flags & kTriplet) {
            pugi::xml_node mod = note.append_child("time-modification");
            mod.append_child("actual-notes").text() = 3;
            mod.append_child("normal-notes").text() = 2;
        }
        if (two_staves(plan)) note.append_child("staff").text() = unsigned(s + 1);

        pugi::xml_node notations;
        auto notations_node = [&] {
            if (!notations) notations = note.append_child("notations");
            return notations;
        };
        if (tie_stop) notations_node().append_child("tied").append_attribute("type") = "stop";
        if (tie_start) notations_node().append_child("tied").append_attribute("type") = "start";
        if (key.flags & kTupletStart)
            notations_node().append_child("tuplet").append_attribute("type") = "start";
        if (key.flags & kTupletStop)
            notations_node().append_child("tuplet").append_attribute("type") = "stop";
        if (!(key.flags & kRest) && key.string != 0) {
            pugi::xml_node technical = notations_node().append_child("technical");
            technical.append_child("string").text() = key.string;
            technical.append_child("fret").text() = key.fret;
            if (key.technique != nullptr) append_techniques(notations_node(), technical, key);
        }
    }

    // Bends, legato, harmonics and mutes in <technical>, slides as <slide>,
    // slides from or to no note as articulations, vibrato as a wavy line.
    static void append_techniques(pugi::xml_node notations, pugi::xml_node technical,
                                  const NoteKey& key) {
        const NoteTechniques& t = *key.technique;
        auto legato = [&](const char* name, const char* type, const char* letter) {
            pugi::xml_node n = technical.append_child(name);
            n.append_attribute("number") = 1;
            n.append_attribute("type") = type;
            n.text() = letter;
        };
        if (key.marks & kHammerStop) legato("hammer-on", "stop", "");
        if (key.marks & kPullStop) legato("pull-off", "stop", "");
        if (key.marks & kHammerStart) legato("hammer-on", "start", "H");
        if (key.marks & kPullStart) legato("pull-off", "start", "P");
        const double alter = t.bend_cents / 100.0;
        auto bend = [&](double semitones, const char* extra) {
            pugi::xml_node b = technical.append_child("bend");
            b.append_child("bend-alter").text() = semitones;
            if (extra != nullptr) b.append_child(extra);
        };
        switch (t.bend) {
        case BendKind::Bend: bend(alter, nullptr); break;
        case BendKind::BendRelease: bend(alter, nullptr), bend(-alter, "release"); break;
        case BendKind::PreBend: bend(alter, "pre-bend"); break;
        case BendKind::PreBendRelease: bend(alter, "pre-bend"), bend(-alter, "release"); break;
        case BendKind::None: break;
        }
        if (t.harmonic != Harmonic::None) {
            const bool natural = natural_harmonic_node(key.fret) > 0;
            technical.append_child("harmonic").append_child(natural ? "natural" : "artificial");
        }
        if (t.palm_mute) technical.append_child("other-technical").text() = "palm mute";
        if (t.dead) technical.append_child("other-technical").text() = "dead note";
        if (key.marks & kSlideStop) {
            pugi::xml_node slide = notations.append_child("slide");
            slide.append_attribute("type") = "stop";
            slide.append_attribute("number") = 1;
        }
        if (key.marks & kSlideStart) {
            pugi::xml_node slide = notations.append_child("slide");
            slide.append_attribute("type") = "start";
            slide.append_attribute("number") = 1;
            slide.append_attribute("line-type") = "solid";
        }
        const char* articulation = t.slide_in == SlideIn::FromBelow   ? "scoop"
                                   : t.slide_in == SlideIn::FromAbove ? "plop"
                                   : (key.marks & kSlideStart)        ? nullptr
                                   : t.slide_out == SlideOut::Down    ? "falloff"
                                   : t.slide_out == SlideOut::Up      ? "doit"
                                                                      : nullptr;
        if (articulation != nullptr)
            notations.append_child("articulations").append_child(articulation);
        // A start alone: a stop on the same note is refused by score editors,
        // and one on the next note would read as vibrato there too.
        if (t.vibrato)
            notations.append_child("ornaments").append_child("wavy-line").append_attribute("type") =
                "start";
    }

    const MusicXmlOptions& options_;
    const Timeline& time_;
    const std::vector<TempoMark>& tempi_;
    const PrintedNotes* shared_;
    PrintedNotes own_;
    PrintedNotes& printed_;
    LateNotes* late_;
    std::vector<const TempoMark*> marks_;
    std::vector<Pos> cuts_;
    std::vector<NoteValue> pieces_;
    SpellScratch scratch_;
    uint8_t key_code_ = key_code({});  // of the measure being written
    std::string lyric_;                // of the chord being written
    // Chord symbols printed, by symbol and key: a song uses few.
    static constexpr size_t kMaxHarmonies = 256;
    std::vector<std::pair<uint32_t, std::string>> harmonies_;
};

int first_channel(const Track& track) {
    return track.notes.empty() ? 0 : track.notes.front().channel;
}

void write_header(std::ostream& out, const Song& song, const std::vector<TabTrack>& tracks,
                  const MusicXmlOptions& options) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    doc.append_child(pugi::node_doctype).set_value(kDoctype);
    doc.print(out, "  ", pugi::format_indent, pugi::encoding_utf8);

    pugi::xml_document head;
    const std::string title = options.title.empty() ? song.title : options.title;
    if (!title.empty()) head.append_child("work").append_child("work-title").text() = title.c_str();
    head.append_child("identification").append_child("encoding").append_child("software").text() =
        "korvala";
    pugi::xml_node list = head.append_child("part-list");
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& track = *tracks[i].track;
        const std::string id = part_id(i);
        const bool bass =
            instrument_of(tracks[i].tuning_or(options.tuning)).clef == Clef::BassOctaveDown;
        const int program = track.program >= 0 && track.program < kMidiPitchLimit ? track.program
                            : bass ? kDefaultBassProgram
                                   : kDefaultProgram;
        pugi::xml_node part = list.append_child("score-part");
        part.append_attribute("id") = id.c_str();
        const std::string name =
            track.name.empty() ? "Track " + std::to_string(track.number) : track.name;
        part.append_child("part-name").text() = name.c_str();
        pugi::xml_node instrument = part.append_child("score-instrument");
        instrument.append_attribute("id") = (id + "-I1").c_str();
        instrument.append_child("instrument-name").text() = gm_program_name(program);
        pugi::xml_node midi = part.append_child("midi-instrument");
        midi.append_attribute("id") = (id + "-I1").c_str();
        midi.append_child("midi-channel").text() = first_channel(track) + 1;
        midi.append_child("midi-program").text() = program + 1;  // MusicXML counts programs from 1
    }
    out << "<score-partwise version=\"3.1\">\n";
    for (pugi::xml_node child : head.children())
        child.print(out, "  ", pugi::format_indent, pugi::encoding_utf8, 1);
}

void check_options(const MusicXmlOptions& options, const Song& song,
                   const std::vector<TabTrack>& tracks) {
    if (song.division <= 0) {
        throw std::runtime_error("division " + std::to_string(song.division) +
                                 " gives no ticks per quarter note");
    }
    if (options.grid != 0 && !notatable_grid(options.grid)) {
        throw std::runtime_error("grid " + std::to_string(options.grid) +
                                 " is not a power of two or three times one, from 1 to " +
                                 std::to_string(kMaxGrid));
    }
    if (options.capo < 0)
        throw std::runtime_error("capo " + std::to_string(options.capo) + " is below the nut");
    auto check_tuning = [](const Tuning& tuning) {
        if (tuning.strings() < size_t(kMinStrings) || tuning.strings() > size_t(kMaxStrings)) {
            throw std::runtime_error("tuning " + tuning.name + " has " +
                                     std::to_string(tuning.strings()) + " strings, not " +
                                     std::to_string(kMinStrings) + " to " +
                                     std::to_string(kMaxStrings));
        }
        for (int open : tuning.open) {
            if (open < kLowestNamedPitch || open >= kMidiPitchLimit) {
                throw std::runtime_error(
                    "tuning " + tuning.name + " has open string " + std::to_string(open) +
                    " outside C0 to G9 (MIDI 12 to 127), which MusicXML names");
            }
        }
    };
    check_tuning(options.tuning);
    for (const TabTrack& tab : tracks)
        if (tab.tuning) check_tuning(*tab.tuning);
}

PartPlan part_plan(const TabTrack& tab, const MusicXmlOptions& options, const Timeline& time,
                   size_t index, const std::vector<KeySignature>& keys,
                   const std::vector<TimedText>& markers) {
    PartPlan plan;
    if (!tab.track->lyrics.empty()) plan.lyrics = &tab.track->lyrics;
    if (index == 0 && !markers.empty()) plan.markers = &markers;
    for (const KeySignature& k : keys) plan.keys.push_back({time.at(k.tick), k.key});
    if (options.notation)
        plan.staves.emplace_back(ChordStream(tab, options, time, StaffKind::Notation));
    plan.staves.emplace_back(ChordStream(tab, options, time, StaffKind::Tab));
    plan.carries_tempo = index == 0;
    plan.tuning = &tab.tuning_or(options.tuning);
    return plan;
}

// Whether the track has none of the faults check_staff finds, and its
// columns start in order, which cutting its part in stretches needs to find
// where a measure's chords start. It says no to some tracks that pass
// (ticks that fall by less than a grid step), which are then one stretch.
bool resumable(const TabTrack& tab, const MusicXmlOptions& options, const Timeline& time) {
    const Track& track = *tab.track;
    Tick last = 0;
    for (size_t i = 0; i < track.notes.size(); ++i) {
        const Note& note = track.notes[i];
        const Placement& place = tab.placements[i];
        last = std::max(last, note.start + note.length);
        if (place.placed() && !sounds_its_note(note, place, options, tab.tuning_or(options.tuning)))
            return false;
    }
    for (size_t k = 1; k < tab.columns.size(); ++k) {
        if (track.notes[tab.columns[k].first].start < track.notes[tab.columns[k - 1].first].start)
            return false;
    }
    try {
        time.at(last);  // every tick the writer turns into a position is at most this
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

// One part's measures cut into stretches of about the same work (notes and
// measures both cost), each with the state writing every measure before it
// would have reached.
std::vector<PartStretch> part_stretches(const SignatureChanges& changes, const Timeline& time,
                                        Pos song_end, const std::vector<TempoMark>& tempi,
                                        bool carries_tempo, size_t measures_per_stretch) {
    std::vector<PartStretch> stretches;
    MeasureStream measures(changes, time, song_end);
    size_t next_tempo = 0;
    while (!measures.done()) {
        stretches.push_back({measures, measures.count() + measures_per_stretch, next_tempo});
        while (!measures.done() && measures.count() < stretches.back().last) {
            const Measure m = measures.next();
            while (carries_tempo && next_tempo < tempi.size() &&
                   tempi[next_tempo].pos < m.start + m.length) {
                ++next_tempo;
            }
        }
    }
    return stretches;
}

void put(std::ostream& out, const std::string& text) {
    out.write(text.data(), std::streamsize(text.size()));
    if (!out) throw std::runtime_error("the MusicXML output could not be written");
}

// One stretch of one part, as the threads take them.
struct StretchJob {
    size_t part;
    PartStretch stretch;
    bool first = false;  // of its part
    bool last = false;
};

// Everything the stretches share while threads write them.
struct SongJob {
    const std::vector<TabTrack>& tracks;
    const MusicXmlOptions& options;
    const Timeline& time;
    const std::vector<TempoMark>& tempi;
    const TrackKeys& keys;
    const std::vector<TimedText>& markers;
};

void write_stretch(const SongJob& song, const StretchJob& job, const PrintedNotes& known,
                   std::string& text, PrintedNotes& printed, LateNotes* late) {
    PartPlan plan = part_plan(song.tracks[job.part], song.options, song.time, job.part,
                              song.keys[job.part], song.markers);
    for (Staff& staff : plan.staves) staff.resume(job.stretch.measures.start());
    MeasureWriter writer(song.options, song.time, song.tempi, &known, &printed, late);
    writer.write(text, plan, job.stretch);
}

// Every part's first stretch printed once on this thread, text thrown away:
// the notes they print are then known to all threads, which would otherwise
// each print them anew. The longest text sizes the window's texts at once:
// grown step by step, each would leave its shorter copies behind in the
// allocator, about doubling what the window holds.
size_t learn_notes(const SongJob& song, const std::vector<StretchJob>& jobs, PrintedNotes& known) {
    std::string text;
    size_t longest = 0;
    for (const StretchJob& job : jobs) {
        if (!job.first || job.last) continue;  // a part in one piece is printed once
        PrintedNotes printed;
        text.clear();
        write_stretch(song, job, known, text, printed, nullptr);
        printed.share_with(known);
        longest = std::max(longest, text.size());
    }
    return longest;
}

// The parts' measures in stretches written apart and put out in order: a
// small song's part is one stretch, a large song's parts are cut in
// stretches of about the same work that threads write at once, a bounded
// window of them held. Measures must reach the last note of every part
// before any part is written, so the song's end comes first, after a pass
// that finds any fault before the first byte.
void write_parts(std::ostream& out, const Song& song, const std::vector<TabTrack>& tracks,
                 const MusicXmlOptions& options, const Timeline& time, const TrackKeys& keys,
                 const MusicXmlSplit& split) {
    size_t notes = 0;
    for (const TabTrack& tab : tracks) notes += tab.track->notes.size();
    const bool large = notes >= split.min_notes;
    const unsigned threads = large ? thread_budget() : 1;
    std::vector<char> cut(tracks.size(), 0);
    parallel_for(tracks.size(), threads,
                 [&](size_t t) { cut[t] = large && resumable(tracks[t], options, time); });
    Pos song_end = 0;
    for (size_t t = 0; t < tracks.size(); ++t) {
        if (!cut[t]) check_staff(ChordStream(tracks[t], options, time, StaffKind::Notation));
        song_end = std::max(song_end, track_end(tracks[t], options, time));
    }
    const SignatureChanges changes = signature_changes(song, time);
    const std::vector<TempoMark> tempi = tempo_marks(song, time);
    size_t measure_count = 0;
    if (large)
        for (MeasureStream m(changes, time, song_end); !m.done(); m.next()) ++measure_count;

    std::vector<StretchJob> jobs;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const size_t part_first = jobs.size();
        if (cut[i]) {
            const size_t staves = options.notation ? 2 : 1;
            const size_t work = staves * tracks[i].track->notes.size() + measure_count;
            const size_t per_stretch =
                std::max<size_t>(1, split.stretch_work * measure_count / work);
            for (PartStretch& s :
                 part_stretches(changes, time, song_end, tempi, i == 0, per_stretch)) {
                jobs.push_back({i, std::move(s)});
            }
        } else {
            jobs.push_back({i, {MeasureStream(changes, time, song_end)}});
        }
        jobs[part_first].first = true;
        jobs.back().last = true;
    }
    const SongJob shared{tracks, options, time, tempi, keys, song.markers};
    PrintedNotes known;
    const size_t longest = threads > 1 ? learn_notes(shared, jobs, known) : 0;

    write_header(out, song, tracks, options);
    // What each worker prints beyond the known notes.
    std::vector<PrintedNotes> printed(ordered_workers(jobs.size()));
    LateNotes late;
    ordered_worker_pieces(
        jobs.size(), split.window != 0 ? split.window : 2 * size_t(threads),
        [&](size_t worker, size_t k, std::string& text) {
            // Sized at once: grown step by step, each text would leave its
            // shorter copies behind in the allocator.
            text.reserve(2 * longest);
            write_stretch(shared, jobs[k], known, text, printed[worker], &late);
        },
        [&](size_t k, const std::string& text) {
            if (jobs[k].first) out << "  <part id=\"" << part_id(jobs[k].part) << "\">\n";
            put(out, text);
            if (jobs[k].last) out << "  </part>\n";
        },
        threads);
    out << "</score-partwise>\n";
    if (!out) throw std::runtime_error("the MusicXML output could not be written");
}

// A silence longer than this many measures, in every part at once, is cut
// to this many, with a line saying how many were left out: a file can put
// days between two notes, and MusicXML writes every measure of every part
// (a multi-measure rest still needs each measure it spans). So the score
// has at most kQuietMeasures + 1 measures for each measure that holds an
// onset or a tempo, time or key change. A note held into a cut ends there.
constexpr int64_t kQuietMeasures = 32;

// What long_silences finds: the measures left out, and the rests before
// them as multi-measure rests, by where they start (the song's own
// position) and how many measures each is.
struct Silences {
    std::vector<Timeline::Skip> skips;
    std::vector<std::pair<Pos, uint64_t>> rests;
    std::vector<std::pair<Pos, uint64_t>> lines;  // "N quiet measures left out": where, and N
};

// The bar lines as MeasureStream lays them: runs of equal measures, each
// from the bar line where a signature takes effect.
class BarGrid {
  public:
    BarGrid(const SignatureChanges& changes, const Timeline& time) {
        runs_.push_back({0, time.whole(), 0});  // 4/4 until a signature says otherwise
        for (const auto& [pos, signature] : changes) {
            Run& last = runs_.back();
            const int64_t k =
                pos <= last.start ? 0 : (pos - last.start + last.length - 1) / last.length;
            const Pos length = time.whole() * signature.numerator / signature.denominator;
            if (k == 0)
                last.length = length;  // a later change before the same bar line holds
            else
                runs_.push_back({last.start + k * last.length, length, last.first + k});
        }
    }

    int64_t measure_of(Pos pos) const {
        const Run& r = *(std::upper_bound(runs_.begin(), runs_.end(), pos,
                                          [](Pos p, const Run& run) { return p < run.start; }) -
                         1);
        return r.first + (pos - r.start) / r.length;
    }

    Pos start_of(int64_t measure) const {
        const Run& r = *(std::upper_bound(runs_.begin(), runs_.end(), measure,
                                          [](int64_t m, const Run& run) { return m < run.first; }) -
                         1);
        return r.start + (measure - r.first) * r.length;
    }

  private:
    struct Run {
        Pos start;
        Pos length;
        int64_t first;  // the number of its first measure, from 0
    };
    std::vector<Run> runs_;
};

constexpr int64_t kNoMeasure = -1;
constexpr int64_t kSongEnd = std::numeric_limits<int64_t>::max();

// Measures strictly between two measures that hold an onset or a change,
// and where the sound held over from the first one ends (the song's own
// position; at most, where it is not known).
struct Quiet {
    int64_t after = kNoMeasure;
    int64_t before = kSongEnd;
    Pos sounding = 0;
};

bool long_quiet(int64_t after, int64_t before) { return before - after - 1 > kQuietMeasures; }

// Where the chord of columns [first, end) stops sounding, as ChordStream
// ends it: at its longest note, cut by the next onset.
Pos chord_end(const TabTrack& tab, const Timeline& time, size_t first, size_t end) {
    const Notes& notes = tab.track->notes;
    const auto tick_of = [&](size_t c) { return notes[tab.columns[c].first].start; };
    const Pos on = time.at(tick_of(first));
    const Pos next_on =
        end < tab.columns.size() ? time.at(tick_of(end)) : std::numeric_limits<Pos>::max();
    Pos sound = on + time.step_at(tick_of(first));
    for (size_t k = first; k < end; ++k) {
        const Tick next =
            k + 1 < tab.columns.size() ? tick_of(k + 1) : std::numeric_limits<Tick>::max();
        const Column& c = tab.columns[k];
        for (uint32_t i = c.first; i < c.first + c.count; ++i)
            sound = std::max(sound, time.at(std::min(notes[i].start + notes[i].length, next)));
    }
    return std::min(sound, next_on);
}

// The track's long silences, in order, from the measures its onsets fall in.
std::vector<Quiet> track_silences(const TabTrack& tab, const Timeline& time, const BarGrid& bars) {
    const Notes& notes = tab.track->notes;
    std::vector<Quiet> quiet;
    int64_t last = kNoMeasure;
    size_t group = 0;  // the first column of the last onset
    Pos group_on = -1;
    for (size_t k = 0; k < tab.columns.size(); ++k) {
        const Pos on = time.at(notes[tab.columns[k].first].start);
        const int64_t m = bars.measure_of(on);
        if (m < last) {
            // Columns out of order (rare): only where the onsets fall, and
            // no measure known to be empty.
            std::vector<int64_t> busy;
            for (const Column& c : tab.columns)
                busy.push_back(bars.measure_of(time.at(notes[c.first].start)));
            std::sort(busy.begin(), busy.end());
            quiet.clear();
            last = kNoMeasure;
            for (int64_t b : busy) {
                if (long_quiet(last, b))
                    quiet.push_back({last, b, std::numeric_limits<Pos>::max()});
                last = b;
            }
            quiet.push_back({last, kSongEnd, std::numeric_limits<Pos>::max()});
            return quiet;
        }
        if (long_quiet(last, m))
            quiet.push_back({last, m, last == kNoMeasure ? 0 : chord_end(tab, time, group, k)});
        if (on != group_on) {
            group = k;
            group_on = on;
        }
        last = m;
    }
    quiet.push_back({last, kSongEnd, chord_end(tab, time, group, tab.columns.size())});
    return quiet;
}

std::vector<Quiet> intersect(const std::vector<Quiet>& a, const std::vector<Quiet>& b) {
    std::vector<Quiet> out;
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const Quiet both{std::max(a[i].after, b[j].after), std::min(a[i].before, b[j].before),
                         std::max(a[i].sounding, b[j].sounding)};
        if (long_quiet(both.after, both.before)) out.push_back(both);
        if (a[i].before < b[j].before)
            ++i;
        else
            ++j;
    }
    return out;
}

// In every long silence of all parts together, the measures after its
// first kQuietMeasures are left out, and those of the first ones where no
// note sounds any more are one multi-measure rest.
Silences long_silences(const Song& song, const std::vector<TabTrack>& tracks, const Timeline& time,
                       const TrackKeys& keys) {
    if (tracks.empty()) return {};
    const SignatureChanges changes = signature_changes(song, time);
    const BarGrid bars(changes, time);
    std::vector<std::vector<Quiet>> each(tracks.size());
    parallel_for(tracks.size(), [&](size_t t) {
        if (!tracks[t].columns.empty())
            each[t] = track_silences(tracks[t], time, bars);
        else
            each[t] = {Quiet{}};
    });
    std::vector<Quiet> quiet = each[0];
    for (size_t t = 1; t < tracks.size(); ++t) quiet = intersect(quiet, each[t]);
    if (quiet.empty()) return {};

    // Tempo, time and key changes and markers break a silence, so none is
    // left out.
    std::vector<int64_t> marks;
    for (const auto& change : changes) marks.push_back(bars.measure_of(change.first));
    for (const TempoMark& t : tempo_marks(song, time)) marks.push_back(bars.measure_of(t.pos));
    for (const KeySignature& k : song.key_signatures)
        marks.push_back(bars.measure_of(time.at(k.tick)));
    for (const std::vector<KeySignature>& track : keys)
        for (const KeySignature& k : track) marks.push_back(bars.measure_of(time.at(k.tick)));
    for (const TimedText& t : song.markers) marks.push_back(bars.measure_of(time.at(t.tick)));
    std::sort(marks.begin(), marks.end());
    std::vector<Quiet> split;
    for (Quiet q : quiet) {
        for (auto m = std::upper_bound(marks.begin(), marks.end(), q.after);
             m != marks.end() && *m < q.before; ++m) {
            if (long_quiet(q.after, *m)) split.push_back({q.after, *m, q.sounding});
            q.after = *m;
        }
        if (long_quiet(q.after, q.before)) split.push_back(q);
    }

    Silences out;
    for (const Quiet& q : split) {
        const int64_t first = q.after + 1 + kQuietMeasures;  // the first measure left out
        const Pos from = bars.start_of(first);
        if (q.before != kSongEnd) {
            out.skips.push_back({from, bars.start_of(q.before), uint64_t(q.before - first), 0});
        } else if (q.sounding > from) {
            out.skips.push_back({from, std::numeric_limits<Pos>::max(),
                                 uint64_t(bars.measure_of(q.sounding - 1) + 1 - first), 0});
        } else {
            continue;  // the song ends before: nothing is left out
        }
        const int64_t empty = q.sounding <= bars.start_of(q.after + 1)
                                  ? q.after + 1
                                  : bars.measure_of(q.sounding - 1) + 1;
        // The line goes with the rest: in its last measure it would split it.
        const bool rest = first - empty >= 2;
        if (rest) out.rests.push_back({bars.start_of(empty), uint64_t(first - empty)});
        out.lines.push_back({bars.start_of(rest ? empty : first - 1), out.skips.back().measures});
    }
    return out;
}

// Where a pickup starts the score: a first onset of the song in the second
// half of the first measure makes that measure a short one, from the beat
// the onset falls in; 0 for a full first measure (a song that starts after
// a rest of a beat or two).
Pos pickup_start(const Song& song, const std::vector<TabTrack>& tracks, const Timeline& time) {
    std::optional<Pos> first;
    for (const TabTrack& tab : tracks) {
        if (tab.columns.empty()) continue;
        const Pos on = time.at(tab.track->notes[tab.columns.front().first].start);
        first = first ? std::min(*first, on) : on;
    }
    if (!first) return 0;
    const SignatureChanges changes = signature_changes(song, time);
    const Measure m = MeasureStream(changes, time, *first + 1).next();
    const Pos beat = beat_length(m, time.whole());
    const Pos from = *first / beat * beat;
    return 2 * from >= m.length && *first < m.length ? from : 0;
}

}  // namespace

void write_musicxml(std::ostream& out, const Song& song, const std::vector<TabTrack>& tracks,
                    const MusicXmlOptions& options) {
    write_musicxml(out, song, tracks, options, MusicXmlSplit{});
}

void write_musicxml(std::ostream& out, const Song& song, const std::vector<TabTrack>& tracks,
                    const MusicXmlOptions& options, const MusicXmlSplit& split) {
    check_options(options, song, tracks);
    for (const TabTrack& tab : tracks) check_tab_track(tab);
    Timeline time(song, options.grid != 0 ? GridPlan{options.grid, {}} : music_grids(song, tracks));
    // Each track's keys once: an estimate reads every note.
    TrackKeys keys(tracks.size());
    parallel_for(tracks.size(), [&](size_t t) { keys[t] = track_keys(song, *tracks[t].track); });
    Silences silences = long_silences(song, tracks, time, keys);
    time.skip(std::move(silences.skips));
    for (auto& [start, measures] : silences.rests) start = time.squeezed(start);
    for (auto& [start, measures] : silences.lines) start = time.squeezed(start);
    time.mark_silences(std::move(silences.rests), std::move(silences.lines));
    time.start_at(pickup_start(song, tracks, time));
    write_parts(out, song, tracks, options, time, keys, split);
}

// Finer than kMaxGrid the spelled values would need types shorter than the
// shortest one written.
bool notatable_grid(int grid) {
    if (grid <= 0 || grid > kMaxGrid) return false;
    if (grid % 3 == 0) grid /= 3;
    return std::has_single_bit(unsigned(grid));
}

}  // namespace tabkit
