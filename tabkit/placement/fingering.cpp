// The playable placement. Per column: the notes a hand keeps and the few best
// chord shapes that hold them. Across the track: a Viterbi search over shape
// and hand position, committed as soon as every surviving path agrees, so
// memory stays bounded by how far back the choice is still open. A long track
// is searched in segments on several threads, with the same result.

#include "tabkit/placement/fingering.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

#include "tabkit/placement/fingering_split.h"
#include "tabkit/runtime/parallel.h"

namespace tabkit {
namespace {

constexpr int kStrings = kMaxStrings;  // room for the most strings; Neck::strings are used
constexpr int kFretLimit = 127;        // Placement::fret is an int8_t
constexpr int kPitches = 256;          // Note::pitch is a uint8_t

// Cost weights, in one unit. Those marked "fitted" were chosen to agree with
// real guitarists' string choices (bench/fingering_fit.py, whose table is in
// docs/fingering.md); the rest keep what a hand cannot do or what the options
// ask for.
constexpr int kShiftStart = 0;     // fitted: any move of the hand between fretted columns
constexpr int kShiftPerFret = 24;  // fitted: each fret it moves
constexpr int kSpanPerFret =
    3;  // fitted: each fret between a shape's lowest and highest fretted note
constexpr int kWidePerFret = 50;   // each fret beyond max_span, when no shape fits in it
constexpr int kHeightPerFret = 1;  // fitted: each fret the hand sits from where players keep it
constexpr int kChordHeight = 6;    // fitted: the fret players hold chords at, the index finger's
constexpr int kLineHeight = 3;     // fitted: and single notes
constexpr int kReachPerFret = 4;   // fitted: each fret a shape reaches past the third finger
constexpr int kStringJump = 4;     // fitted: each string the column's top note moves across
constexpr int kRingingCut = 8;     // fitted: each string taken from a note still sounding
constexpr int kOpenSingle = 0;     // fitted: a single note on an open string, the hand near the nut
constexpr int kOpenLineAway = 50;  // fitted: and with the hand further up
constexpr int kOpenInShape = -2;   // fitted: each open string of a chord held near the nut
constexpr int kOpenAwayFromNut = 30;  // fitted: and of a chord held further up
constexpr int kNutFrets = 4;          // fitted: the hand is near the nut up to this fret
constexpr int kLineOnTopString = 4;   // fitted: a single fretted note on the highest string
constexpr int kMoveWeight = 5;        // fitted: each bit of kMoveBits
constexpr int kPositionPerFret = 4;   // each fret the hand sits away from options.position
constexpr int kOpenPrefer = -3;       // each open string with Open::Prefer
constexpr int kOpenAvoid = 8;         // each open string with Open::Avoid

// How players move the top note from one column to the next, learned from
// them (bench/fingering_fit.py --table): -log2 of how often each step is
// taken against the most common one, by strings crossed (rows, -5 to 5) and
// frets moved (columns, -8 to 8, further counted as 8; the last column when
// either note is on an open string, whose fret says nothing of the hand). The
// search then chains likely steps: a line stays on its string or crosses to
// the next near the same fret rather than leaping strings and frets.
constexpr int kMoveStrings = 5;
constexpr int kMoveFrets = 8;
constexpr std::array<std::array<int8_t, 2 * kMoveFrets + 2>, 2 * kMoveStrings + 1> kMoveBits = {{
    {11, 11, 11, 11, 11, 11, 11, 11, 7, 11, 10, 11, 11, 11, 11, 11, 11, 9},
    {11, 11, 11, 11, 11, 8, 6, 8, 5, 8, 6, 10, 11, 11, 11, 11, 11, 6},
    {11, 11, 11, 11, 11, 8, 6, 6, 6, 9, 5, 8, 8, 11, 11, 11, 11, 4},
    {11, 11, 10, 11, 8, 7, 5, 7, 4, 4, 5, 7, 10, 11, 11, 10, 11, 4},
    {11, 11, 11, 11, 7, 5, 5, 5, 3, 3, 2, 3, 7, 7, 8, 9, 10, 4},
    {10, 11, 11, 6, 6, 4, 2, 2, 0, 2, 2, 4, 6, 7, 9, 9, 10, 3},
    {10, 11, 10, 6, 7, 4, 2, 3, 3, 5, 4, 5, 6, 11, 10, 11, 11, 3},
    {11, 10, 11, 11, 9, 7, 5, 4, 4, 7, 5, 7, 10, 10, 9, 11, 10, 4},
    {11, 11, 11, 11, 11, 8, 5, 11, 5, 5, 6, 10, 11, 11, 10, 11, 11, 5},
    {11, 11, 11, 11, 11, 11, 6, 8, 5, 7, 6, 10, 11, 11, 11, 11, 11, 7},
    {11, 11, 11, 11, 11, 11, 11, 11, 7, 11, 11, 11, 11, 11, 11, 11, 11, 11},
}};

constexpr size_t kShapesPerColumn = 8;
constexpr int kShapeCacheBits = 12;  // 4096 chords remembered
constexpr size_t kShapeCacheEntries = size_t(1) << kShapeCacheBits;
constexpr int kShapeCacheShift = 64 - kShapeCacheBits;
constexpr size_t kSettleInterval = 32;   // columns between looks for a settled path
constexpr size_t kMaxPending = 1 << 14;  // columns held before the cheapest path is taken as is

// The playable frets of every string, with the capo on.
struct Neck {
    std::array<int, kStrings> base{};  // pitch at fret 0: the open string or the capo
    // Frets a short string's length starts above the capo (the banjo's fifth
    // string): its first fretted note is fret skip + 1. 0 for a full string.
    std::array<int, kStrings> skip{};
    int strings = 6;
    int top = 0;  // highest fret counted from the capo; < 0 when none
    int lowest_base = 0;
    std::array<uint8_t, kPitches> reach_of{};

    explicit Neck(const FingeringOptions& o) {
        int capo = std::max(o.capo, 0);
        top = std::min(o.max_fret - capo, kFretLimit);
        strings = std::clamp(int(o.tuning.strings()), 1, kStrings);
        for (int s = 0; s < strings; ++s) {
            // The capo stops short of a short string, which keeps its open pitch.
            int start = o.tuning.start_of(size_t(s));
            base[s] = o.tuning.open[size_t(s)] + (start > 0 ? 0 : capo);
            skip[s] = start > 0 ? std::max(start - capo, 0) : 0;
        }
        lowest_base = *std::min_element(base.begin(), base.begin() + strings);
        for (int p = 0; p < kPitches; ++p) reach_of[size_t(p)] = compute_reach(p);
    }
    // The fret that sounds pitch on string s, counted from the capo; < 0 below the string.
    int fret(int pitch, int s) const {
        int f = pitch - base[s];
        return f > 0 ? f + skip[s] : f;
    }
    bool holds(int pitch, int s) const {
        int f = fret(pitch, s);
        return f >= 0 && f <= top;
    }
    uint8_t reach(int pitch) const {  // bit s set when string s holds the pitch
        return pitch >= 0 && pitch < kPitches ? reach_of[size_t(pitch)] : compute_reach(pitch);
    }
    uint8_t compute_reach(int pitch) const {
        uint8_t mask = 0;
        for (int s = 0; s < strings; ++s)
            if (holds(pitch, s)) mask = uint8_t(mask | 1u << s);
        return mask;
    }
    Unplaced reason(int pitch) const {
        return pitch < lowest_base ? Unplaced::BelowNeck : Unplaced::BeyondFrets;
    }
};

// The notes of one column a hand keeps, lowest pitch first.
struct Kept {
    std::array<uint32_t, kStrings> note{};
    std::array<uint8_t, kStrings> reach{};
    int count = 0;
};

// Notes matched to strings of their own, grown a note at a time (augmenting
// paths). A failed add leaves the matching as it was.
class StringMatch {
  public:
    explicit StringMatch(int strings) : strings_(strings) {}
    bool add(uint8_t reach) {
        if (count_ == strings_) return false;
        reach_[count_] = reach;
        uint8_t seen = 0;
        if (!augment(count_, seen)) return false;
        ++count_;
        return true;
    }
    bool full() const { return count_ == strings_; }

  private:
    bool augment(int note, uint8_t& seen) {
        for (int s = 0; s < strings_; ++s) {
            uint8_t bit = uint8_t(1u << s);
            if (!(reach_[note] & bit) || (seen & bit)) continue;
            seen = uint8_t(seen | bit);
            if (owner_[s] < 0 || augment(owner_[s], seen)) {
                owner_[s] = note;
                return true;
            }
        }
        return false;
    }
    std::array<uint8_t, kStrings> reach_{};
    std::array<int, kStrings> owner_{-1, -1, -1, -1, -1, -1, -1, -1};
    int strings_;
    int count_ = 0;
};

// Lowest pitch first, so shapes are enumerated from the bass up (equal
// pitches in note order). Insertion: a note a string at most.
void sort_by_pitch(const Notes& notes, Kept& kept) {
    auto before = [&](int a, int b) {
        uint8_t pa = notes[kept.note[a]].pitch, pb = notes[kept.note[b]].pitch;
        return pa != pb ? pa < pb : kept.note[a] < kept.note[b];
    };
    for (int i = 1; i < kept.count; ++i)
        for (int j = i; j > 0 && before(j, j - 1); --j) {
            std::swap(kept.note[j], kept.note[j - 1]);
            std::swap(kept.reach[j], kept.reach[j - 1]);
        }
}

// The placement of a note before its column is written: unplaced, and why
// when no string holds it. out is null in a search whose results are not kept.
void reset(Placement& p, uint8_t reach, int pitch, const Neck& neck) {
    p = Placement{};
    if (reach == 0) p.reason = neck.reason(pitch);
}

// Most columns are a single note: a string holds it or none does.
Kept keep_single(const Notes& notes, uint32_t i, const Neck& neck, Placement* out) {
    Kept kept;
    uint8_t reach = neck.reach(notes[i].pitch);
    if (out) reset(out[i], reach, notes[i].pitch, neck);
    if (reach == 0) return kept;
    kept.note[0] = i;
    kept.reach[0] = reach;
    kept.count = 1;
    return kept;
}

// Most columns fit whole, and then no order of keeping matters.
std::optional<Kept> keep_all(const Notes& notes, Column column, const Neck& neck, Placement* out) {
    Kept kept;
    StringMatch match(neck.strings);
    for (uint32_t i = column.first; i < column.first + column.count; ++i) {
        uint8_t reach = neck.reach(notes[i].pitch);
        if (out) reset(out[i], reach, notes[i].pitch, neck);
        if (reach == 0) continue;
        if (!match.add(reach)) return std::nullopt;
        kept.note[size_t(kept.count)] = i;
        kept.reach[size_t(kept.count)] = reach;
        ++kept.count;
    }
    sort_by_pitch(notes, kept);
    return kept;
}

// Chooses the notes to keep when the strings cannot hold them all: the highest,
// the lowest, then from the top down one note of each pitch class not yet held,
// then the rest from the top down (equal pitches in note order). A note is kept
// only while every kept note still has a string of its own, so no note is left
// out that a free string could hold. Sets the reason of every note left out.
Kept keep_notes(const Notes& notes, Column column, const Neck& neck, std::vector<uint32_t>& order,
                std::vector<char>& tried, Placement* out) {
    if (std::optional<Kept> all = keep_all(notes, column, neck, out)) return *all;
    order.clear();
    for (uint32_t i = column.first; i < column.first + column.count; ++i) {
        uint8_t reach = neck.reach(notes[i].pitch);
        if (out) reset(out[i], reach, notes[i].pitch, neck);  // keep_all stopped part way
        if (reach != 0) order.push_back(i);
    }
    // Highest pitch first; equal pitches in note order.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return notes[a].pitch != notes[b].pitch ? notes[a].pitch > notes[b].pitch : a < b;
    });

    Kept kept;
    StringMatch match(neck.strings);
    tried.assign(order.size(), 0);
    uint16_t classes = 0;  // bit p: pitch class p is held
    auto attempt = [&](size_t k) {
        if (tried[k]) return;
        tried[k] = 1;
        uint8_t pitch = notes[order[k]].pitch;
        uint8_t reach = neck.reach(pitch);
        if (!match.add(reach)) return;
        kept.note[kept.count] = order[k];
        kept.reach[kept.count] = reach;
        ++kept.count;
        classes = uint16_t(classes | 1u << (pitch % 12));
    };
    if (!order.empty()) {
        attempt(0);
        size_t lowest = order.size() - 1;
        while (lowest > 0 && notes[order[lowest - 1]].pitch == notes[order.back()].pitch) --lowest;
        attempt(lowest);
    }
    for (size_t k = 0; k < order.size() && !match.full(); ++k)
        if (!(classes & 1u << (notes[order[k]].pitch % 12))) attempt(k);
    for (size_t k = 0; k < order.size() && !match.full(); ++k) attempt(k);

    sort_by_pitch(notes, kept);
    return kept;
}

// One way to hold a column's kept notes.
struct Shape {
    std::array<int8_t, kStrings> string{};  // per kept note
    int8_t low = 0;                         // lowest fretted fret; 0 when nothing is fretted
    int8_t high = 0;                        // highest fretted fret
    int8_t top_string = -1;                 // string of the highest kept note; -1 when none is kept
    int8_t top_fret = 0;                    // and its fret
    int8_t notes = 0;                       // kept notes
    int8_t opens = 0;                       // of them on open strings
    uint8_t strings = 0;                    // bit s: string s holds a kept note
    int32_t cost = 0;                       // what the shape costs wherever the hand is
    bool fretted() const { return low > 0; }
};

int open_weight(FingeringOptions::Open open) {
    switch (open) {
    case FingeringOptions::Open::Prefer: return kOpenPrefer;
    case FingeringOptions::Open::Avoid: return kOpenAvoid;
    case FingeringOptions::Open::Neutral: break;
    }
    return 0;
}

// Enumerates string assignments of the kept notes by backtracking (the bass on
// the lowest free string first), keeps the cheapest shape for each lowest
// fretted fret, first found on ties, and returns the cheapest few of those.
class ShapeSearch {
  public:
    ShapeSearch(const Notes& notes, const Neck& neck, const FingeringOptions& o)
        : notes_(notes),
          neck_(neck),
          max_span_(std::max(o.max_span, 1)),
          open_weight_(open_weight(o.open)) {}

    void run(const Kept& kept, std::vector<Shape>& shapes) {
        kept_ = &kept;
        shapes_ = &shapes;
        shapes.clear();
        if (kept.count == 0) {
            shapes.push_back(Shape{});
            return;
        }
        hold_span_ = true;
        step(0, 0, 0, 0);
        if (shapes.empty()) {  // no shape within the span: the narrowest will do
            hold_span_ = false;
            step(0, 0, 0, 0);
        }
        std::stable_sort(shapes.begin(), shapes.end(), [](const Shape& a, const Shape& b) {
            return a.cost != b.cost ? a.cost < b.cost : a.low < b.low;
        });
        if (shapes.size() > kShapesPerColumn) shapes.resize(kShapesPerColumn);
    }

  private:
    void step(int i, uint8_t used, int low, int high) {
        if (i == kept_->count) return finish(low, high);
        int pitch = notes_[kept_->note[i]].pitch;
        for (int s = 0; s < neck_.strings; ++s) {
            uint8_t bit = uint8_t(1u << s);
            if (!(kept_->reach[i] & bit) || (used & bit)) continue;
            int fret = neck_.fret(pitch, s);
            int l = low, h = high;
            if (fret > 0) {
                l = l == 0 ? fret : std::min(l, fret);
                h = std::max(h, fret);
                if (hold_span_ && h - l + 1 > max_span_) continue;
            }
            current_[i] = int8_t(s);
            step(i + 1, uint8_t(used | bit), l, h);
        }
    }

    void finish(int low, int high) {
        Shape shape;
        shape.string = current_;
        shape.low = int8_t(low);
        shape.high = int8_t(high);
        shape.top_string = current_[kept_->count - 1];
        shape.top_fret =
            int8_t(neck_.fret(notes_[kept_->note[kept_->count - 1]].pitch, shape.top_string));
        shape.notes = int8_t(kept_->count);
        for (int i = 0; i < kept_->count; ++i)
            shape.strings = uint8_t(shape.strings | 1u << current_[i]);
        for (int i = 0; i < kept_->count; ++i)
            if (notes_[kept_->note[i]].pitch == neck_.base[current_[i]]) {
                shape.cost += open_weight_;
                ++shape.opens;
            }
        if (shape.notes == 1 && shape.fretted() && shape.top_string == neck_.strings - 1)
            shape.cost += kLineOnTopString;
        if (shape.fretted()) {
            int covered = high - low + 1;
            shape.cost += int32_t(kSpanPerFret * (high - low));
            if (covered > max_span_) shape.cost += int32_t(kWidePerFret * (covered - max_span_));
        }
        auto same = std::find_if(shapes_->begin(), shapes_->end(),
                                 [&](const Shape& s) { return s.low == low; });
        if (same == shapes_->end())
            shapes_->push_back(shape);
        else if (shape.cost < same->cost)
            *same = shape;
    }

    const Notes& notes_;
    const Neck& neck_;
    int max_span_;
    int open_weight_;
    bool hold_span_ = true;
    const Kept* kept_ = nullptr;
    std::vector<Shape>* shapes_ = nullptr;
    std::array<int8_t, kStrings> current_{};
};

// A shape held with the index finger at one fret, and the best way there.
struct State {
    int64_t cost = 0;
    uint32_t back = 0;  // index into the previous column's states
    uint8_t shape = 0;
    int8_t hand = -1;     // index finger's fret; -1 before the first fretted column
    int8_t top = -1;      // the shape's top string, read by the next column's search
    int8_t top_fret = 0;  // and its top note's fret
};

// A column's few shapes, copied whole from the cache: no allocation, no loop.
struct ShapeList {
    std::array<Shape, kShapesPerColumn> shape{};
    uint8_t count = 0;
    size_t size() const { return count; }
    const Shape& operator[](size_t k) const { return shape[k]; }
};

// Per shape of a column, the strings whose notes still sound at `onset`.
using Ringing = std::array<uint8_t, kShapesPerColumn>;

Ringing ringing_at(const Notes& notes, const Kept& kept, const ShapeList& shapes, Tick onset) {
    Ringing out{};
    uint8_t still = 0;  // bit i: kept note i still sounds
    for (int i = 0; i < kept.count; ++i) {
        const Note& n = notes[kept.note[i]];
        if (n.start + Tick(n.length) > onset) still = uint8_t(still | 1u << i);
    }
    if (still == 0) return out;
    for (size_t k = 0; k < shapes.size(); ++k)
        for (int i = 0; i < kept.count; ++i)
            if (still >> i & 1) out[k] = uint8_t(out[k] | 1u << shapes[k].string[i]);
    return out;
}

// A column's kept notes and shapes, found the same way by every pass over it.
class ColumnPrep {
  public:
    ColumnPrep(const Notes& notes, const FingeringOptions& o)
        : notes_(notes),
          neck_(o),
          search_(notes, neck_, o),
          slot_key_(kShapeCacheEntries, kNoKey),
          slot_list_(kShapeCacheEntries) {}
    ColumnPrep(const ColumnPrep&) = delete;  // search_ holds on to neck_
    ColumnPrep& operator=(const ColumnPrep&) = delete;

    // out, when given, gets the column's notes reset and the reasons of those
    // no string holds.
    void prepare(Column column, Kept& kept, ShapeList& shapes, Placement* out) {
        kept = column.count == 1 ? keep_single(notes_, column.first, neck_, out)
                                 : keep_notes(notes_, column, neck_, order_, tried_, out);
        find_shapes(kept, shapes);
    }

    void write(const Kept& kept, const Shape& shape, Placement* out) const {
        for (int i = 0; i < kept.count; ++i) {
            int s = shape.string[i];
            Placement& p = out[kept.note[i]];
            p.string = int8_t(s);
            p.fret = int8_t(neck_.fret(notes_[kept.note[i]].pitch, s));
        }
    }

  private:
    // Shapes depend only on the kept pitches, and music repeats its chords:
    // a direct-mapped table, a new chord taking the slot of an old one. The
    // lists are made as slots are first used, so a table costs memory by the
    // chords it has seen (a long track's threads each keep one).
    void find_shapes(const Kept& kept, ShapeList& shapes) {
        if (kept.count >= kKeyedNotes) {  // eight notes do not fit the key: searched each time
            search_.run(kept, found_);
            shapes.count = uint8_t(found_.size());
            std::copy(found_.begin(), found_.end(), shapes.shape.begin());
            return;
        }
        uint64_t key = uint64_t(kept.count);
        for (int i = 0; i < kept.count; ++i)
            key |= uint64_t(notes_[kept.note[i]].pitch) << (8 * (i + 1));
        size_t slot = size_t((key * 0x9E3779B97F4A7C15ULL) >> kShapeCacheShift);
        if (slot_key_[slot] != key) {
            search_.run(kept, found_);
            if (slot_key_[slot] == kNoKey) {
                slot_list_[slot] = uint16_t(lists_.size());
                lists_.emplace_back();
            }
            slot_key_[slot] = key;
            ShapeList& list = lists_[slot_list_[slot]];
            list.count = uint8_t(found_.size());
            std::copy(found_.begin(), found_.end(), list.shape.begin());
        }
        shapes = lists_[slot_list_[slot]];
    }

    static constexpr int kKeyedNotes = 8;             // a key holds the count and seven pitches
    static constexpr uint64_t kNoKey = ~uint64_t(0);  // kept pitches and their count: never this
    static_assert(kShapeCacheEntries <= 1 << 16);

    const Notes& notes_;
    Neck neck_;
    ShapeSearch search_;
    std::vector<uint32_t> order_;      // scratch for keep_notes
    std::vector<char> tried_;          // scratch for keep_notes
    std::vector<Shape> found_;         // scratch for the shape search
    std::vector<uint64_t> slot_key_;   // the chord each slot holds, or kNoKey
    std::vector<uint16_t> slot_list_;  // its shapes in lists_
    std::vector<ShapeList> lists_;
};

// One step of the Viterbi search: the states of a column from those of the
// one before. What it reads of the previous states is their cost, hand, top
// string and top fret, and it compares costs only with each other, so
// previous costs raised by a constant give the same states raised by the
// same constant.
class Stepper {
  public:
    explicit Stepper(const FingeringOptions& o)
        : options_(o), max_span_(std::max(o.max_span, 1)), hand_slot_(kFretLimit + 2, -1) {}

    // ringing: per shape of the column before, the strings still sounding.
    void advance(const std::vector<State>& from, const Ringing& ringing, const ShapeList& shapes,
                 std::vector<State>& to) {
        to.clear();
        ringing_ = &ringing;
        pack_costs(from);
        for (size_t k = 0; k < shapes.size(); ++k) {
            if (shapes[k].fretted())
                add_fretted(from, shapes[k], uint8_t(k), to);
            else
                add_unfretted(from, shapes[k], uint8_t(k), to);
        }
    }

  private:
    // Players seldom leave a line up the neck for an open string, but let
    // open strings ring in a chord held near the nut.
    static int64_t open_cost(const Shape& shape, int hand) {
        if (shape.opens == 0) return 0;
        if (shape.notes == 1) return hand > kNutFrets ? kOpenLineAway : kOpenSingle;
        return int64_t(shape.opens) * (hand > kNutFrets ? kOpenAwayFromNut : kOpenInShape);
    }
    int64_t position_cost(int hand) const {
        return options_.position ? kPositionPerFret * std::abs(hand - *options_.position) : 0;
    }
    static int64_t shift_cost(int from, int to) {
        if (from < 0 || from == to) return 0;
        return kShiftStart + kShiftPerFret * std::abs(to - from);
    }
    // The top note's move: strings, -1 for none, and frets.
    static int32_t jump_cost(int from, int from_fret, int to, int to_fret) {
        if (from < 0 || to < 0) return 0;
        int strings = std::clamp(to - from, -kMoveStrings, kMoveStrings) + kMoveStrings;
        int frets = from_fret == 0 || to_fret == 0
                        ? 2 * kMoveFrets + 1
                        : std::clamp(to_fret - from_fret, -kMoveFrets, kMoveFrets) + kMoveFrets;
        return kStringJump * std::abs(to - from) +
               kMoveWeight * kMoveBits[size_t(strings)][size_t(frets)];
    }
    // A note still sounding keeps its string: taking it costs.
    int64_t cut_cost(const State& from, const Shape& shape) const {
        return kRingingCut * std::popcount(unsigned((*ringing_)[from.shape] & shape.strings));
    }

    // The search for the best way to a state compares a cost and, on a tie,
    // the index of the previous state (the first wins). Both fit one int32_t
    // when the previous costs, less the cheapest, are small, as they are but
    // after a column no shape fits: one min over packed keys then does the
    // search, and it runs four lanes at a time.
    static constexpr int kIndexBits = 11;                 // more states than a column can hold
    static constexpr int64_t kPackedCostLimit = 1 << 19;  // room left for a move's cost

    void pack_costs(const std::vector<State>& from) {
        size_t n = from.size();
        int64_t lowest = from[0].cost, highest = from[0].cost;
        for (const State& p : from) {
            lowest = std::min(lowest, p.cost);
            highest = std::max(highest, p.cost);
        }
        packed_ = n < (size_t(1) << kIndexBits) && highest - lowest < kPackedCostLimit;
        rings_ = std::any_of(ringing_->begin(), ringing_->end(), [](uint8_t m) { return m != 0; });
        if (!packed_) return;
        cost_base_ = lowest;
        prev_hand32_.resize(n);
        prev_top32_.resize(n);
        prev_top_fret32_.resize(n);
        prev_base_key_.resize(n);
        for (size_t j = 0; j < n; ++j) {
            prev_hand32_[j] = from[j].hand;
            prev_top32_[j] = from[j].top;
            prev_top_fret32_[j] = from[j].top_fret;
            prev_base_key_[j] = int32_t((from[j].cost - lowest) << kIndexBits | int64_t(j));
        }
    }
    static int32_t packed_shift(int32_t from, int32_t to) {
        int32_t d = to - from;
        int32_t moved = (kShiftStart + kShiftPerFret * (d < 0 ? -d : d)) << kIndexBits;
        return from < 0 || d == 0 ? 0 : moved;
    }

    // The index finger sits at the shape's lowest fret or below it, as long as
    // the highest fret stays within the span; a wide shape leaves one place.
    void add_fretted(const std::vector<State>& prev, const Shape& shape, uint8_t k,
                     std::vector<State>& to) {
        int from = std::max(1, shape.high - max_span_ + 1);
        if (from > shape.low) from = shape.low;
        if (packed_) return add_fretted_packed(prev, shape, k, from, to);
        size_t n = prev.size();
        via_.resize(n);
        for (size_t j = 0; j < n; ++j)
            via_[j] = prev[j].cost +
                      jump_cost(prev[j].top, prev[j].top_fret, shape.top_string, shape.top_fret) +
                      cut_cost(prev[j], shape);
        for (int hand = from; hand <= shape.low; ++hand) {
            int64_t best = std::numeric_limits<int64_t>::max();
            uint32_t back = 0;
            for (size_t j = 0; j < n; ++j) {
                int64_t cost = via_[j] + shift_cost(prev[j].hand, hand);
                if (cost < best) {
                    best = cost;
                    back = uint32_t(j);
                }
            }
            add_hand_state(shape, k, hand, best, back, to);
        }
    }

    // The same search over packed keys: (cost - cost_base_) << kIndexBits | index.
    void add_fretted_packed(const std::vector<State>& prev, const Shape& shape, uint8_t k, int from,
                            std::vector<State>& to) {
        size_t n = prev.size();
        add_jumps(prev, shape, n);
        const int32_t* key = via_key_.data();
        const int32_t* hand_of = prev_hand32_.data();
        for (int hand = from; hand <= shape.low; ++hand) {
            int32_t best = std::numeric_limits<int32_t>::max();
            for (size_t j = 0; j < n; ++j)
                best = std::min(best, key[j] + packed_shift(hand_of[j], hand));
            int64_t cost = cost_base_ + (best >> kIndexBits);
            add_hand_state(shape, k, hand, cost, uint32_t(best & ((1 << kIndexBits) - 1)), to);
        }
    }

    // via_key_: the previous keys with the string change to a shape's top
    // string and the strings it takes from notes still sounding.
    void add_jumps(const std::vector<State>& prev, const Shape& shape, size_t n) {
        via_key_.resize(n);
        const int32_t* base = prev_base_key_.data();
        const int32_t* top = prev_top32_.data();
        const int32_t* top_fret = prev_top_fret32_.data();
        int32_t* via = via_key_.data();
        int32_t to = shape.top_string;
        if (to < 0) {
            std::copy(base, base + n, via);
        } else {
            for (size_t j = 0; j < n; ++j)
                via[j] =
                    base[j] + (jump_cost(top[j], top_fret[j], to, shape.top_fret) << kIndexBits);
        }
        if (!rings_) return;
        for (size_t j = 0; j < n; ++j) via[j] += int32_t(cut_cost(prev[j], shape)) << kIndexBits;
    }

    void add_hand_state(const Shape& shape, uint8_t k, int hand, int64_t way, uint32_t back,
                        std::vector<State>& to) const {
        int height = shape.notes > 1 ? kChordHeight : kLineHeight;
        int64_t cost = way + shape.cost + kHeightPerFret * std::abs(hand - height) +
                       kReachPerFret * std::max(0, shape.high - hand - 2) + open_cost(shape, hand) +
                       position_cost(hand);
        to.push_back(State{cost, back, k, int8_t(hand), shape.top_string, shape.top_fret});
    }

    // Open strings and empty columns leave the hand where it was.
    void add_unfretted(const std::vector<State>& prev, const Shape& shape, uint8_t k,
                       std::vector<State>& to) {
        size_t first = to.size();
        for (size_t j = 0; j < prev.size(); ++j) {
            int8_t hand = prev[j].hand;
            int64_t cost =
                prev[j].cost +
                jump_cost(prev[j].top, prev[j].top_fret, shape.top_string, shape.top_fret) +
                shape.cost + open_cost(shape, hand) + cut_cost(prev[j], shape);
            int& slot = hand_slot_[size_t(hand + 1)];
            if (slot < 0) {
                slot = int(to.size());
                to.push_back(State{cost, uint32_t(j), k, hand, shape.top_string, shape.top_fret});
            } else if (cost < to[size_t(slot)].cost) {
                to[size_t(slot)].cost = cost;
                to[size_t(slot)].back = uint32_t(j);
            }
        }
        for (size_t i = first; i < to.size(); ++i) hand_slot_[size_t(to[i].hand + 1)] = -1;
    }

    const FingeringOptions& options_;
    int max_span_;
    std::vector<int> hand_slot_;  // by hand + 1: the state of that hand in the shape being added
    std::vector<int64_t> via_;    // cost of each previous state with the string change
    const Ringing* ringing_ = nullptr;
    bool rings_ = false;     // some string of the column before still sounds
    bool packed_ = false;    // the previous column's costs fit packed keys
    int64_t cost_base_ = 0;  // the cheapest of them
    std::vector<int32_t> prev_hand32_;
    std::vector<int32_t> prev_top32_;
    std::vector<int32_t> prev_top_fret32_;
    std::vector<int32_t>
        prev_base_key_;             // packed: each previous cost less cost_base_, and the index
    std::vector<int32_t> via_key_;  // packed: with the string change to the shape
};

uint32_t cheapest(const std::vector<State>& states) {
    uint32_t best = 0;
    for (uint32_t i = 1; i < states.size(); ++i)
        if (states[i].cost < states[best].cost) best = i;
    return best;
}

struct ColumnRecord {
    Kept kept;
    ShapeList shapes;
    std::vector<State> states;
};

// The columns whose shape is not settled yet, oldest first. Records are
// reused, so their vectors keep their capacity.
class Pending {
  public:
    ColumnRecord& push() {
        if (size_ == records_.size()) grow();
        ColumnRecord& r = records_[(head_ + size_) & mask_];
        ++size_;
        r.kept = Kept{};
        r.shapes.count = 0;
        r.states.clear();
        return r;
    }
    ColumnRecord& at(size_t i) { return records_[(head_ + i) & mask_]; }
    size_t size() const { return size_; }
    void pop_front(size_t n) {
        head_ = (head_ + n) & mask_;
        size_ -= n;
    }

  private:
    void grow() {
        std::vector<ColumnRecord> bigger(std::max<size_t>(16, records_.size() * 2));
        for (size_t i = 0; i < size_; ++i) bigger[i] = std::move(at(i));
        records_ = std::move(bigger);
        mask_ = records_.size() - 1;
        head_ = 0;
    }
    std::vector<ColumnRecord> records_;  // a power of two of them, so a mask wraps the ring
    size_t mask_ = 0;
    size_t head_ = 0, size_ = 0;
};

// The search on one thread, column after column.
class Placer {
  public:
    Placer(const Notes& notes, const FingeringOptions& o, std::vector<Placement>& out)
        : notes_(notes), prep_(notes, o), step_(o), out_(out) {
        ColumnRecord& start = pending_.push();  // one state: no shape, no hand yet
        start.shapes.count = 1;                 // no shape
        start.states.push_back(State{});
    }

    void add(Column column) {
        ColumnRecord& cur = pending_.push();
        prep_.prepare(column, cur.kept, cur.shapes, out_.data());
        const ColumnRecord& before = pending_.at(pending_.size() - 2);
        Ringing ringing =
            ringing_at(notes_, before.kept, before.shapes, notes_[column.first].start);
        step_.advance(before.states, ringing, cur.shapes, cur.states);
        if (pending_.size() >= next_settle_) settle();
    }

    void finish() {
        ColumnRecord& last = pending_.at(pending_.size() - 1);
        commit_through(pending_.size() - 1, cheapest(last.states));
    }

  private:
    // Commits the oldest columns once all surviving paths run through one
    // state; looks again after twice as many columns when they do not yet.
    void settle() {
        size_t last = pending_.size() - 1;
        live_.clear();
        for (uint32_t i = 0; i < pending_.at(last).states.size(); ++i) live_.push_back(i);
        for (size_t r = last; r > 0; --r) {
            const ColumnRecord& rec = pending_.at(r);
            for (uint32_t& i : live_) i = rec.states[i].back;
            std::sort(live_.begin(), live_.end());
            live_.erase(std::unique(live_.begin(), live_.end()), live_.end());
            if (live_.size() == 1) {
                commit_through(r - 1, live_[0]);
                next_settle_ = pending_.size() + kSettleInterval;
                return;
            }
        }
        if (pending_.size() >= kMaxPending) {
            ColumnRecord& newest = pending_.at(last);
            State keep = newest.states[cheapest(newest.states)];
            commit_through(last - 1, keep.back);
            pending_.at(0).states.assign(1, keep);
            next_settle_ = pending_.size() + kSettleInterval;
            return;
        }
        next_settle_ = std::min(pending_.size() * 2, kMaxPending);
    }

    // Writes the shapes along the path ending at state `index` of record `last`
    // and drops records 0..last.
    void commit_through(size_t last, uint32_t index) {
        for (size_t r = last + 1; r-- > 0;) {
            const ColumnRecord& rec = pending_.at(r);
            const State& state = rec.states[index];
            prep_.write(rec.kept, rec.shapes[state.shape], out_.data());
            index = state.back;
        }
        pending_.pop_front(last + 1);
    }

    const Notes& notes_;
    ColumnPrep prep_;
    Stepper step_;
    std::vector<Placement>& out_;
    Pending pending_;
    size_t next_settle_ = kSettleInterval;
    std::vector<uint32_t> live_;  // scratch for settle
};

std::vector<Placement> place_in_order(const Notes& notes, const std::vector<Column>& columns,
                                      const FingeringOptions& options) {
    std::vector<Placement> out(notes.size());
    Placer placer(notes, options, out);
    for (Column c : columns) {
        if (c.first >= notes.size()) continue;
        c.count = uint32_t(std::min<size_t>(c.count, notes.size() - c.first));
        placer.add(c);
    }
    placer.finish();
    return out;
}

// ---- Long tracks: the same search in segments, on several threads ----------
//
// Each segment's columns are searched from a guess of the states before them:
// those a search started `warmup` columns earlier reaches. Then, segment after
// segment, the true states leaving one are compared with the guess the next
// one started from. Once the true states of a column are the guessed ones
// raised by one constant, every later state, back pointer and tie of the
// guessed search is the true one (see Stepper), so only the columns before
// that one are searched again, and a segment the guess never meets is
// searched again whole.

// The back pointer and shape of every state, column after column: what the
// trace back needs. Kept in blocks of one size, so a long trail is never
// copied as it grows and the blocks one track frees serve the next.
class Trail {
  public:
    static constexpr int kBackBits = 11;  // a column holds at most 8 shapes of 128 hands

    void add(const std::vector<State>& states) {
        for (const State& s : states) {
            assert(s.back < (1u << kBackBits) && s.shape < kShapesPerColumn);
            if (size_ == blocks_.size() << kBlockBits)
                // Left unset: every slot is written before it is read (the page's
                // library lacks make_unique_for_overwrite).
                blocks_.push_back(
                    std::unique_ptr<uint16_t[]>(new uint16_t[size_t(1) << kBlockBits]));
            blocks_[size_ >> kBlockBits][size_ & kBlockMask] =
                uint16_t(s.back | unsigned(s.shape) << kBackBits);
            ++size_;
        }
        offset_.push_back(uint32_t(size_));
    }
    void reserve(size_t columns) { offset_.reserve(columns + 1); }
    size_t columns() const { return offset_.size() - 1; }
    uint32_t states(size_t c) const { return offset_[c + 1] - offset_[c]; }
    uint32_t back(size_t c, uint32_t i) const {
        return link(offset_[c] + i) & ((1u << kBackBits) - 1);
    }
    uint8_t shape(size_t c, uint32_t i) const { return uint8_t(link(offset_[c] + i) >> kBackBits); }

  private:
    static constexpr int kBlockBits = 15;  // 64 KiB a block
    static constexpr size_t kBlockMask = (size_t(1) << kBlockBits) - 1;
    uint16_t link(size_t at) const { return blocks_[at >> kBlockBits][at & kBlockMask]; }

    std::vector<uint32_t> offset_{0};
    std::vector<std::unique_ptr<uint16_t[]>> blocks_;
    size_t size_ = 0;
};

struct Segment {
    size_t first = 0, end = 0;  // its columns
    std::vector<State> entry;   // the guess: the states of column first - 1
    std::vector<State> exit;    // of column end - 1; after fix(), as good as the true ones
    Trail guessed;              // columns first.. end - 1, searched from the guess
    Trail fixed;                // columns first.. searched again from the true states
    // Columns (counted from first) whose guessed states are kept whole, to be
    // compared with the true ones: every one of the first few, then one in 32.
    std::vector<uint32_t> mark_column;
    std::vector<uint32_t> mark_offset{0};
    std::vector<State> mark_states;

    static bool marked(size_t r) { return r < 32 || r % 32 == 31; }
    void mark(size_t r, const std::vector<State>& states) {
        mark_column.push_back(uint32_t(r));
        mark_states.insert(mark_states.end(), states.begin(), states.end());
        mark_offset.push_back(uint32_t(mark_states.size()));
    }
    const Trail& trail(size_t c) const { return c < first + fixed.columns() ? fixed : guessed; }
    // Set by trace_settled: columns first.. settled - 1 are on the track's
    // path whichever state it leaves by, entering by state `enter` of the
    // column before; unknown when the paths do not meet within the segment.
    size_t settled = 0;
    uint32_t enter = 0;
    bool enter_known = false;
};

// What a thread needs to search columns; the caches stay warm from one
// segment to the next on the same worker.
struct Worker {
    Worker(const Notes& notes, const FingeringOptions& o)
        : notes_(notes), prep(notes, o), step(o) {}
    void step_to(Column column) {
        Ringing ringing = ringing_at(notes_, prev_kept, prev_shapes, notes_[column.first].start);
        prep.prepare(column, kept, shapes, nullptr);
        step.advance(prev, ringing, shapes, cur);
        std::swap(prev, cur);
        prev_kept = kept;
        prev_shapes = shapes;
    }
    // The search starts from `states`, those of the column before `column`,
    // or from the track's start when there is none.
    void start(const std::vector<State>& states, const std::vector<Column>& cols, size_t column) {
        prev = states;
        if (column == 0) {
            prev_kept = Kept{};
            prev_shapes = ShapeList{};
            prev_shapes.count = 1;
        } else {
            prep.prepare(cols[column - 1], prev_kept, prev_shapes, nullptr);
        }
    }
    const Notes& notes_;
    ColumnPrep prep;
    Stepper step;
    Kept kept, prev_kept;
    ShapeList shapes, prev_shapes;
    std::vector<State> prev, cur;  // the states of the last column searched, and scratch
};

// Workers handed out to the tasks of parallel_for, at most one per thread.
class Workers {
  public:
    Workers(const Notes& notes, const FingeringOptions& o) : notes_(notes), options_(o) {}
    std::unique_ptr<Worker> take() {
        std::lock_guard<std::mutex> hold(lock_);
        if (free_.empty()) return std::make_unique<Worker>(notes_, options_);
        std::unique_ptr<Worker> w = std::move(free_.back());
        free_.pop_back();
        return w;
    }
    void give(std::unique_ptr<Worker> w) {
        std::lock_guard<std::mutex> hold(lock_);
        free_.push_back(std::move(w));
    }

  private:
    const Notes& notes_;
    const FingeringOptions& options_;
    std::mutex lock_;
    std::vector<std::unique_ptr<Worker>> free_;
};

class Lease {
  public:
    explicit Lease(Workers& pool) : pool_(pool), worker_(pool.take()) {}
    ~Lease() { pool_.give(std::move(worker_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Worker* operator->() const { return worker_.get(); }
    Worker& operator*() const { return *worker_; }

  private:
    Workers& pool_;
    std::unique_ptr<Worker> worker_;
};

// Whether the true states of a column are the guessed ones with every cost
// raised by one constant: the same count, hands, shapes and top notes. Only
// differences of costs matter from there on, so the guessed exit serves as
// the true one too.
bool meets(const std::vector<State>& truth, const State* guess, size_t n) {
    if (truth.size() != n || n == 0) return false;
    int64_t by = truth[0].cost - guess[0].cost;
    for (size_t i = 0; i < n; ++i)
        if (truth[i].hand != guess[i].hand || truth[i].top != guess[i].top ||
            truth[i].top_fret != guess[i].top_fret || truth[i].shape != guess[i].shape ||
            truth[i].cost - guess[i].cost != by)
            return false;
    return true;
}

void search_guessed(Segment& seg, const std::vector<Column>& cols, size_t warmup, Worker& w) {
    // The start of the track, or a guess of what comes before.
    size_t from = seg.first - std::min(warmup, seg.first);
    w.start(std::vector<State>(1, State{}), cols, 0);
    for (size_t c = from; c < seg.first; ++c) w.step_to(cols[c]);
    seg.entry = w.prev;
    for (size_t c = seg.first; c < seg.end; ++c) {
        w.step_to(cols[c]);
        seg.guessed.add(w.prev);
        if (Segment::marked(c - seg.first)) seg.mark(c - seg.first, w.prev);
    }
    seg.exit = w.prev;
}

// Searches the segment again from the true states before it (`before`) until
// they meet the guessed ones, and leaves states of its last column that
// serve as the true ones in seg.exit.
void fix(Segment& seg, const std::vector<State>& before, const std::vector<Column>& cols, Worker& w,
         detail::SplitCounts& counts) {
    if (meets(before, seg.entry.data(), seg.entry.size())) {
        ++counts.met_at_entry;
        return;
    }
    w.start(before, cols, seg.first);
    size_t m = 0;
    for (size_t c = seg.first; c < seg.end; ++c) {
        w.step_to(cols[c]);
        seg.fixed.add(w.prev);
        if (m < seg.mark_column.size() && seg.mark_column[m] == c - seg.first) {
            if (meets(w.prev, seg.mark_states.data() + seg.mark_offset[m],
                      seg.mark_offset[m + 1] - seg.mark_offset[m])) {
                ++counts.met_later;
                return;
            }
            ++m;
        }
    }
    ++counts.never_met;
    seg.exit = w.prev;
}

// What only fix() reads.
void drop_guess(Segment& seg) {
    seg.entry = {};
    seg.mark_column = {};
    seg.mark_offset = {};
    seg.mark_states = {};
}

// The one-thread search forces a decision only when the paths to some column
// stay apart for kMaxPending columns back; the search in segments does not,
// so such a track is searched on one thread. The paths to a later column
// meet no later than those to an earlier one, so looking every kDepthStride
// columns for paths apart for kMaxPending - kDepthStride columns covers the
// columns up to the next look.
constexpr size_t kDepthStride = 256;
static_assert(kDepthStride < kMaxPending);

const Trail& trail_at(const std::vector<Segment>& segs, size_t len, size_t c, size_t& r) {
    const Segment& seg = segs[c / len];
    r = c - seg.first;
    return seg.trail(c);
}

// Follows the paths back from every state of column c at once, one column at
// a time, merging those that meet.
void step_back(const Trail& trail, size_t r, std::vector<uint32_t>& live) {
    for (uint32_t& i : live) i = trail.back(r, i);
    std::sort(live.begin(), live.end());
    live.erase(std::unique(live.begin(), live.end()), live.end());
}

void all_states(const Trail& trail, size_t r, std::vector<uint32_t>& live) {
    live.resize(trail.states(r));
    for (uint32_t i = 0; i < live.size(); ++i) live[i] = i;
}

bool paths_long_apart(const std::vector<Segment>& segs, size_t len, size_t t,
                      std::vector<uint32_t>& live) {
    size_t r = 0;
    const Trail& last = trail_at(segs, len, t, r);
    all_states(last, r, live);
    for (size_t c = t; live.size() > 1; --c) {  // column 0's paths all start at the track's start
        if (t - c >= kMaxPending - kDepthStride) return true;
        const Trail& trail = trail_at(segs, len, c, r);
        step_back(trail, r, live);
    }
    return false;
}

// Once the paths from every state of the segment's last column have met, the
// way back from there is the same whichever state the track's path leaves
// by: traces it into choice, and sets seg.settled and seg.enter.
void trace_settled(Segment& seg, std::vector<uint8_t>& choice, std::vector<uint32_t>& live) {
    seg.settled = seg.first;
    all_states(seg.trail(seg.end - 1), seg.end - 1 - seg.first, live);
    for (size_t c = seg.end; c-- > seg.first;) {
        step_back(seg.trail(c), c - seg.first, live);
        if (live.size() > 1) continue;
        uint32_t index = live[0];  // of column c - 1
        for (size_t k = c; k-- > seg.first;) {
            choice[k] = seg.trail(k).shape(k - seg.first, index);
            index = seg.trail(k).back(k - seg.first, index);
        }
        seg.settled = c;
        seg.enter = index;
        seg.enter_known = true;
        return;
    }
}

// The columns to the settled part: traced from `index`, a state of the
// segment's last column. Returns the state of column first - 1 the path
// enters by.
uint32_t trace_rest(const Segment& seg, uint32_t index, std::vector<uint8_t>& choice) {
    for (size_t c = seg.end; c-- > seg.settled;) {
        choice[c] = seg.trail(c).shape(c - seg.first, index);
        index = seg.trail(c).back(c - seg.first, index);
    }
    return seg.enter_known ? seg.enter : index;
}

void write_columns(const std::vector<Column>& cols, size_t from, size_t to,
                   const std::vector<uint8_t>& choice, Worker& w, Placement* out) {
    for (size_t c = from; c < to; ++c) {
        w.prep.prepare(cols[c], w.kept, w.shapes, out);
        w.prep.write(w.kept, w.shapes[choice[c]], out);
    }
}

// Whether the columns lie within the notes, in order, none sharing a note:
// as make_columns makes them. Only a search in order writes others alike.
bool well_formed(const Notes& notes, const std::vector<Column>& columns) {
    size_t end = 0;
    for (const Column& c : columns) {
        if (c.first < end || size_t(c.first) + c.count > notes.size()) return false;
        end = size_t(c.first) + c.count;
    }
    return true;
}

}  // namespace

namespace detail {

std::vector<Placement> place_playable(const Notes& notes, const std::vector<Column>& columns,
                                      const FingeringOptions& options, const PlayableSplit& split) {
    if (split.counts) *split.counts = SplitCounts{};
    unsigned threads = thread_budget();
    if (threads <= 1 || columns.size() < std::max<size_t>(split.min_columns, 2) ||
        !well_formed(notes, columns))
        return place_in_order(notes, columns, options);
    const std::vector<Column>& cols = columns;
    size_t n = cols.size();
    size_t len = split.segment_columns;
    if (len == 0) len = std::max<size_t>(4096, (n + 3 * threads - 1) / (3 * threads));
    len = std::min<size_t>(len, size_t(1) << 20);  // a trail's offsets stay within 32 bits

    // The placements outlive the trails: made first, they sit below them in
    // the heap, and the trails' pages are free for the next track.
    std::vector<Placement> out(notes.size());
    detail::SplitCounts counts;
    std::vector<Segment> segs((n + len - 1) / len);
    counts.segments = segs.size();
    for (size_t s = 0; s < segs.size(); ++s) {
        segs[s].first = s * len;
        segs[s].end = std::min(n, segs[s].first + len);
        segs[s].guessed.reserve(segs[s].end - segs[s].first);
    }
    Workers pool(notes, options);
    parallel_for(segs.size(), [&](size_t s) {
        Lease w(pool);
        search_guessed(segs[s], cols, split.warmup, *w);
    });
    {
        Lease w(pool);
        for (size_t s = 1; s < segs.size(); ++s) {
            fix(segs[s], segs[s - 1].exit, cols, *w, counts);
            drop_guess(segs[s]);
        }
    }
    // Each segment looks for paths long apart and writes what it can settle;
    // then the rest of each segment, from the last one back.
    std::vector<uint8_t> choice(n);
    std::atomic<bool> apart{false};
    parallel_for(segs.size(), [&](size_t s) {
        Segment& seg = segs[s];
        std::vector<uint32_t> live;
        for (size_t t = (seg.first + kDepthStride - 1) / kDepthStride * kDepthStride;
             t < seg.end && !apart; t += kDepthStride)
            if (paths_long_apart(segs, len, t, live)) apart = true;
        if (apart) return;
        trace_settled(seg, choice, live);
        Lease w(pool);
        write_columns(cols, seg.first, seg.settled, choice, *w, out.data());
    });
    counts.in_order = apart;
    if (split.counts) *split.counts = counts;
    if (counts.in_order) return place_in_order(notes, columns, options);
    Lease w(pool);
    uint32_t index = cheapest(segs.back().exit);
    for (size_t s = segs.size(); s-- > 0;) {
        index = trace_rest(segs[s], index, choice);
        write_columns(cols, segs[s].settled, segs[s].end, choice, *w, out.data());
    }
    return out;
}

}  // namespace detail

std::optional<Unplaced> out_of_range(int pitch, const FingeringOptions& options) {
    Neck neck(options);
    if (neck.reach(pitch) != 0) return std::nullopt;
    return neck.reason(pitch);
}

std::vector<Placement> place_playable(const Notes& notes, const std::vector<Column>& columns,
                                      const FingeringOptions& options) {
    return detail::place_playable(notes, columns, options, detail::PlayableSplit{});
}

PlayabilityStats compute_stats(const Notes& notes, const std::vector<Column>& columns,
                               const std::vector<Placement>& placements,
                               const FingeringOptions& options) {
    assert(placements.size() == notes.size());
    PlayabilityStats st;
    uint64_t fret_sum = 0, shift_sum = 0, shifts = 0;
    int previous_low = 0;
    size_t end_of_notes = std::min(notes.size(), placements.size());
    for (const Column& c : columns) {
        ++st.columns;
        int low = 0, high = 0;
        for (size_t i = c.first; i < size_t(c.first) + c.count && i < end_of_notes; ++i) {
            ++st.notes;
            const Placement& p = placements[i];
            if (!p.placed()) {
                if (p.reason == Unplaced::BelowNeck) ++st.below_neck;
                if (p.reason == Unplaced::BeyondFrets) ++st.beyond_frets;
                if (p.reason == Unplaced::NoFreeString) ++st.no_free_string;
                continue;
            }
            ++st.placed;
            fret_sum += uint64_t(std::max<int>(p.fret, 0));
            if (p.fret > 0) {
                low = low == 0 ? p.fret : std::min<int>(low, p.fret);
                high = std::max<int>(high, p.fret);
            }
        }
        if (low == 0) continue;
        if (high - low + 1 > options.max_span) ++st.wide_columns;
        if (previous_low > 0) {
            shift_sum += uint64_t(std::abs(low - previous_low));
            ++shifts;
        }
        previous_low = low;
    }
    if (shifts > 0) st.mean_shift = double(shift_sum) / double(shifts);
    if (st.placed > 0) st.mean_fret = double(fret_sum) / double(st.placed);
    return st;
}

}  // namespace tabkit
