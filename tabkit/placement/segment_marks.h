// Where a segment of a long track, placed from a guess of what came before
// it, keeps its state so that a run from the true state can tell where the
// two meet. The playable placement keeps its search's states there; the
// classic one could keep its hand at the same columns.

#pragma once

#include <cstddef>

namespace tabkit::detail {

// After each of a segment's first kDenseMarks columns and after every
// kSparseMarks-th later one: where the true run meets the guessed one, it is
// known within kSparseMarks columns, for a mark kept per kSparseMarks columns.
constexpr std::size_t kDenseMarks = 32, kSparseMarks = 32;

// r: the column counted from the segment's first.
constexpr bool marked(std::size_t r) {
    return r < kDenseMarks || r % kSparseMarks == kSparseMarks - 1;
}

// The mark's index among the segment's marks, for a marked column.
constexpr std::size_t mark_index(std::size_t r) {
    return r < kDenseMarks ? r : kDenseMarks + (r - kDenseMarks) / kSparseMarks;
}

}  // namespace tabkit::detail
