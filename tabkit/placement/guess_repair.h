// A long track placed in segments at once, each from a guess of the state
// the placement is in before it; then, segment after segment, placed again
// from the true state until the true run meets the guessed one, from where
// the two are one. The classic placement's state is its hand, the playable
// one's the states of its search; the guess, the marks and the repair are
// the same for both.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tabkit::detail {

// A segment's guessed run keeps its state after each of its first
// kDenseMarks columns and after every kSparseMarks-th later one: where the
// true run meets it, it is known within kSparseMarks columns, for a mark kept
// per kSparseMarks columns.
constexpr std::size_t kDenseMarks = 32, kSparseMarks = 32;

// r: the column counted from the segment's first.
constexpr bool marked(std::size_t r) {
    return r < kDenseMarks || r % kSparseMarks == kSparseMarks - 1;
}

// The mark's index among the segment's marks, for a marked column.
constexpr std::size_t mark_index(std::size_t r) {
    return r < kDenseMarks ? r : kDenseMarks + (r - kDenseMarks) / kSparseMarks;
}

// The states a segment's guessed run keeps at its marks, in order.
template <class State>
class Marks {
  public:
    void reserve(std::size_t n) { marks_.reserve(n); }
    void keep(const State& s) { marks_.push_back(s); }
    const State& operator[](std::size_t i) const { return marks_[i]; }

  private:
    std::vector<State> marks_;
};

// A state of many parts (the search's states of a column) is kept end to
// end with the others, so that a mark costs no allocation of its own.
template <class T>
class Marks<std::vector<T>> {
  public:
    void reserve(std::size_t n) { offset_.reserve(n + 1); }
    void keep(const std::vector<T>& s) {
        parts_.insert(parts_.end(), s.begin(), s.end());
        offset_.push_back(uint32_t(parts_.size()));
    }
    std::span<const T> operator[](std::size_t i) const {
        return {parts_.data() + offset_[i], offset_[i + 1] - offset_[i]};
    }

  private:
    std::vector<uint32_t> offset_{0};
    std::vector<T> parts_;
};

// What a segment's guessed run leaves for its repair.
template <class State>
struct Guessed {
    State entry;         // before the segment's first column
    Marks<State> marks;  // after its marked columns
    State exit;          // after its last column; once repaired, as good as the true one

    // What only the repair reads.
    void drop() {
        entry = {};
        marks = {};
    }
};

// How a segment's repair ended, for the placements' counts.
enum class Met {
    AtEntry,  // the guess was right
    Later,    // placed again part way
    Never,    // placed again whole
};

template <class Counts>
void tally(Met m, Counts& counts) {
    switch (m) {
    case Met::AtEntry: ++counts.met_at_entry; break;
    case Met::Later: ++counts.met_later; break;
    case Met::Never: ++counts.never_met; break;
    }
}

// What the scheme asks of a placement's run (columns by their index):
//   run.start_guess()        the state at the track's start
//   run.start(truth, first)  the true state, before column first
//   run.walk(c)              steps over column c, writing nothing
//   run.place(c)             steps over column c, writing what the guess gives
//   run.place_again(c)       the same, from the true state
//   run.state()              the state after the last column stepped over
//   run.same(truth, guess)   whether every later step from truth is as from guess
// Templates, so that a placement's steps are inlined into the loops.

// The guessed run of columns first..end - 1, on any thread: it starts at the
// track's start `warmup` columns before the segment, or at column 0.
template <class Run, class State>
void guess_segment(Run& run, std::size_t first, std::size_t end, std::size_t warmup,
                   Guessed<State>& g) {
    run.start_guess();
    for (std::size_t c = first - std::min(first, warmup); c < first; ++c) run.walk(c);
    g.entry = run.state();
    g.marks.reserve(mark_index(end - first) + 1);
    for (std::size_t c = first; c < end; ++c) {
        run.place(c);
        if (marked(c - first)) g.marks.keep(run.state());
    }
    g.exit = run.state();
}

// Places the segment again from `truth`, the true state before it (the
// previous segment's exit), until it meets the guess; in segment order.
template <class Run, class State>
Met repair_segment(Run& run, std::size_t first, std::size_t end, const State& truth,
                   Guessed<State>& g) {
    if (run.same(truth, g.entry)) return Met::AtEntry;
    run.start(truth, first);
    for (std::size_t c = first; c < end; ++c) {
        run.place_again(c);
        const std::size_t r = c - first;
        if (marked(r) && run.same(run.state(), g.marks[mark_index(r)])) return Met::Later;
    }
    g.exit = run.state();
    return Met::Never;
}

}  // namespace tabkit::detail
