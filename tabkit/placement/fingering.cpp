// The playable placement. Per column: the notes a hand keeps and the few best
// chord shapes that hold them. Across the track: a Viterbi search over shape
// and hand position, committed as soon as every surviving path agrees, so
// memory stays bounded by how far back the choice is still open. A long track
// is searched in segments on several threads, with the same result.

#include "tabkit/placement/fingering.h"

#include "tabkit/placement/fingering_search.h"
#include "tabkit/placement/fingering_split.h"

namespace tabkit {

namespace detail {

std::vector<Placement> place_playable(const Notes& notes, const std::vector<Column>& columns,
                                      const FingeringOptions& options, const PlayableSplit& split) {
    return fingering::place_in_segments(notes, columns, options, split);
}

}  // namespace detail

std::optional<Unplaced> out_of_range(int pitch, const FingeringOptions& options) {
    fingering::Neck neck(options);
    if (neck.reach(pitch) != 0) return std::nullopt;
    return neck.reason(pitch);
}

std::vector<Placement> place_playable(const Notes& notes, const std::vector<Column>& columns,
                                      const FingeringOptions& options) {
    return detail::place_playable(notes, columns, options, detail::PlayableSplit{});
}

}  // namespace tabkit
