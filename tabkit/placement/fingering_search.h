// The playable placement across the track: a Viterbi search over shape and
// hand position, on one thread or in segments on several.

#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "tabkit/placement/fingering_shapes.h"
#include "tabkit/placement/fingering_split.h"

namespace tabkit::fingering {

constexpr size_t kSettleInterval = 32;   // columns between looks for a settled path
constexpr size_t kMaxPending = 1 << 14;  // columns held before the cheapest path is taken as is

// A shape held with the index finger at one fret, and the best way there.
struct State {
    int64_t cost = 0;
    uint32_t back = 0;  // index into the previous column's states
    uint8_t shape = 0;
    int8_t hand = -1;     // index finger's fret; -1 before the first fretted column
    int8_t top = -1;      // the shape's top string, read by the next column's search
    int8_t top_fret = 0;  // and its top note's fret
};

// Per shape of a column, the strings whose notes still sound at `onset`.
using Ringing = std::array<uint8_t, kShapesPerColumn>;

Ringing ringing_at(const Notes& notes, const Kept& kept, const ShapeList& shapes, Tick onset);

// One step of the Viterbi search: the states of a column from those of the
// one before. What it reads of the previous states is their cost, hand, top
// string and top fret, and it compares costs only with each other, so
// previous costs raised by a constant give the same states raised by the
// same constant.
class Stepper {
  public:
    explicit Stepper(const FingeringOptions& o)
        : options_(o), max_span_(std::max(o.max_span, 1)), hand_slot_(kFretLimit + 2, -1) {}

    // ringing: per shape of the column before, the strings still sounding;
    // box: the column's phrase box (fingering_phrases.h), 0 for none.
    void advance(const std::vector<State>& from, const Ringing& ringing, const ShapeList& shapes,
                 int box, std::vector<State>& to) {
        to.clear();
        ringing_ = &ringing;
        box_ = box;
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
    // A single note outside its phrase's box, by the frets it lies out.
    int64_t phrase_cost(const Shape& shape) const {
        if (box_ <= 0 || shape.notes != 1) return 0;
        return kPhrasePerFret *
               (std::max(0, box_ - shape.low) + std::max(0, shape.high - (box_ + max_span_ - 1)));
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
    // after a column no shape fits: mins over packed keys then do the
    // search (add_fretted_packed).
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
        if (prev_hand32_.size() < n) {  // only grown: a call each would cost as much as the loop
            prev_hand32_.resize(n);
            prev_base_key_.resize(n);
            prev_run_.resize(n);
        }
        run_first_.clear();
        for (size_t j = 0; j < n; ++j) {
            prev_hand32_[j] = from[j].hand;
            prev_base_key_[j] = int32_t((from[j].cost - lowest) << kIndexBits | int64_t(j));
            if (j == 0 || from[j].shape != from[j - 1].shape || from[j].top != from[j - 1].top ||
                from[j].top_fret != from[j - 1].top_fret)
                run_first_.push_back(uint32_t(j));
            prev_run_[j] = uint32_t(run_first_.size() - 1);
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

    // The same search over packed keys: (cost - cost_base_) << kIndexBits | index,
    // in one pass over the previous states for all the shape's hands. A move
    // costs kShiftStart + kShiftPerFret a fret (packed_shift), so from the
    // hands below the shape's the best is the least key less kShiftPerFret
    // a fret of the hand, plus the same for the hand it goes to; alike from
    // above. From among the shape's own hands, and from none yet, apart.
    void add_fretted_packed(const std::vector<State>& prev, const Shape& shape, uint8_t k, int from,
                            std::vector<State>& to) {
        size_t n = prev.size();
        add_jumps(prev, shape);
        const int32_t* base = prev_base_key_.data();
        const uint32_t* run = prev_run_.data();
        const int32_t* extra = run_extra_.data();
        const int32_t* hand_of = prev_hand32_.data();
        const int low = shape.low;
        constexpr int64_t kNone = std::numeric_limits<int64_t>::max() / 2;
        constexpr int64_t kStart = int64_t(kShiftStart) << kIndexBits;
        constexpr int64_t kPerFret = int64_t(kShiftPerFret) << kIndexBits;
        int64_t unmoved = kNone;  // from no hand yet
        int64_t below = kNone, above = kNone;
        at_hand_.assign(size_t(low - from + 1), kNone);  // by hand - from
        for (size_t j = 0; j < n; ++j) {
            const int a = hand_of[j];
            const int64_t v = base[j] + extra[run[j]];
            if (a < 0)
                unmoved = std::min(unmoved, v);
            else if (a < from)
                below = std::min(below, v - kPerFret * a);
            else if (a > low)
                above = std::min(above, v + kPerFret * a);
            else
                at_hand_[size_t(a - from)] = std::min(at_hand_[size_t(a - from)], v);
        }
        for (int hand = from; hand <= low; ++hand) {
            int64_t best = std::min(unmoved, at_hand_[size_t(hand - from)]);
            best = std::min(best, below + kStart + kPerFret * hand);
            best = std::min(best, above + kStart - kPerFret * hand);
            for (int a = from; a <= low; ++a)
                if (a != hand)
                    best = std::min(best, at_hand_[size_t(a - from)] + packed_shift(a, hand));
            int64_t cost = cost_base_ + (best >> kIndexBits);
            add_hand_state(shape, k, hand, cost, uint32_t(best & ((1 << kIndexBits) - 1)), to);
        }
    }

    // run_extra_: for each run of the previous states, the string change to
    // a shape's top string and the strings it takes from notes still
    // sounding, shifted as keys are. Both read only a state's shape, top
    // string and top fret, alike along a run: found once a run.
    void add_jumps(const std::vector<State>& prev, const Shape& shape) {
        run_extra_.resize(run_first_.size());
        int32_t to = shape.top_string;
        for (size_t r = 0; r < run_first_.size(); ++r) {
            const State& p = prev[run_first_[r]];
            int32_t extra = to < 0 ? 0 : jump_cost(p.top, p.top_fret, to, shape.top_fret);
            if (rings_) extra += int32_t(cut_cost(p, shape));
            run_extra_[r] = extra << kIndexBits;
        }
    }

    void add_hand_state(const Shape& shape, uint8_t k, int hand, int64_t way, uint32_t back,
                        std::vector<State>& to) const {
        int height = shape.notes > 1 ? kChordHeight : kLineHeight;
        int64_t cost = way + shape.cost + kHeightPerFret * std::abs(hand - height) +
                       kReachPerFret * std::max(0, shape.high - hand - 2) +
                       kHighPerFret * std::max(0, hand - kHighFret) + open_cost(shape, hand) +
                       position_cost(hand) + phrase_cost(shape);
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
    int box_ = 0;            // the column's phrase box
    bool rings_ = false;     // some string of the column before still sounds
    bool packed_ = false;    // the previous column's costs fit packed keys
    int64_t cost_base_ = 0;  // the cheapest of them
    std::vector<int32_t> prev_hand32_;
    std::vector<uint32_t> prev_run_;   // packed: each previous state's run
    std::vector<uint32_t> run_first_;  // packed: the runs of states of one shape and top note
    std::vector<int32_t> run_extra_;   // packed: a run's string change to the shape, shifted
    std::vector<int32_t>
        prev_base_key_;             // packed: each previous cost less cost_base_, and the index
    std::vector<int64_t> at_hand_;  // packed: the least of them from each of the shape's hands
};

uint32_t cheapest(const std::vector<State>& states);

// The search on one thread, column after column.
std::vector<Placement> place_in_order(const Notes& notes, const std::vector<Column>& columns,
                                      const FingeringOptions& options);

// The same placements, a long track searched in segments on several threads
// (fingering_segments.cpp); a short one, or one on a budget of one thread,
// in order.
std::vector<Placement> place_in_segments(const Notes& notes, const std::vector<Column>& columns,
                                         const FingeringOptions& options,
                                         const detail::PlayableSplit& split);

}  // namespace tabkit::fingering
