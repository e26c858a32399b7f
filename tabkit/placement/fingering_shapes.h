// The playable placement, per column: the notes a hand keeps and the few
// cheapest shapes that hold them, remembered by chord.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tabkit/placement/fingering.h"
#include "tabkit/placement/fingering_costs.h"

namespace tabkit::fingering {

constexpr size_t kShapesPerColumn = 8;
constexpr int kShapeCacheBits = 12;  // 4096 chords remembered
constexpr size_t kShapeCacheEntries = size_t(1) << kShapeCacheBits;
constexpr int kShapeCacheShift = 64 - kShapeCacheBits;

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
            // A capo below a short string's start stops short of it, which
            // keeps its open pitch; one at or above its start holds it too.
            int start = o.tuning.start_of(size_t(s));
            base[s] = o.tuning.open[size_t(s)] + (start > 0 ? std::max(capo - start, 0) : capo);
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

// A column's few shapes, copied whole from the cache: no allocation, no loop.
struct ShapeList {
    std::array<Shape, kShapesPerColumn> shape{};
    uint8_t count = 0;
    size_t size() const { return count; }
    const Shape& operator[](size_t k) const { return shape[k]; }
};

int open_weight(FingeringOptions::Open open);

// Most columns are a single note: a string holds it or none does.
Kept keep_single(const Notes& notes, uint32_t i, const Neck& neck, Placement* out);

// The notes of a column a hand keeps when the strings cannot hold them all
// (docs/fingering.md); sets the reason of every note left out.
Kept keep_notes(const Notes& notes, Column column, const Neck& neck, std::vector<uint32_t>& order,
                std::vector<char>& tried, Placement* out);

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

    void run(const Kept& kept, std::vector<Shape>& shapes);

  private:
    void step(int i, uint8_t used, int low, int high);
    void finish(int low, int high);

    const Notes& notes_;
    const Neck& neck_;
    int max_span_;
    int open_weight_;
    bool hold_span_ = true;
    const Kept* kept_ = nullptr;
    std::vector<Shape>* shapes_ = nullptr;
    std::array<int8_t, kStrings> current_{};
};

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

}  // namespace tabkit::fingering
