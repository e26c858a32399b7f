/*
 * Sums up a finished placement in one pass over the columns: notes placed or left out by reason,
 * columns stretched past the span, and the mean fret and hand shift.
 */
#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "tabkit/placement/fingering.h"

namespace tabkit {

PlayabilityStats compute_stats(const Notes& notes, const std::vector<Column>& columns,
                               const std::vector<Placement>& placements,
                               const FingeringOptions& options) {
    assert(placements.size() == notes.size());
    PlayabilityStats st;
    uint64_t fret_sum = 0, shift_sum = 0, shifts = 0;
    int previous_low = 0;
    // With NDEBUG the assert is gone, and this bound keeps a shorter placements from being read
    // past its end.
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
        // A column with nothing fretted leaves previous_low as it was: lowest frets 5, none, 7
        // count as one shift of 2.
        if (low == 0) continue;
        // Both end frets count, so 3 to 6 covers 4.
        if (high - low + 1 > options.max_span) ++st.wide_columns;
        if (previous_low > 0) {
            shift_sum += uint64_t(std::abs(low - previous_low));
            ++shifts;
        }
        previous_low = low;
    }
    if (shifts > 0) st.mean_shift = double(shift_sum) / double(shifts);
    // Open notes add 0 but still count: frets 0 and 4 average 2.
    if (st.placed > 0) st.mean_fret = double(fret_sum) / double(st.placed);
    return st;
}

}  // namespace tabkit
