// The playable placement: every note of a column on its own string, chords a
// hand can hold, and the hand moved as little as the whole track allows.
// docs/fingering.md gives the cost function, its weights and the tie order.

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tabkit/model/song.h"

namespace tabkit {

struct FingeringOptions {
    Tuning tuning;
    int capo = 0;       // 0 to the highest fret; the capo raises every string
    int max_fret = 21;  // counted from the nut: with a capo, frets capo..max_fret are playable
    int max_span = 4;   // frets one hand covers: highest - lowest fretted fret + 1 in a column
    enum class Open { Neutral, Prefer, Avoid } open = Open::Neutral;
    std::optional<int> position;  // keep the hand near this fret (counted from the capo)
    // The song's ticks a quarter: a phrase ends where no note starts for more
    // than a half note. 0, as without musical time, leaves lines without phrases.
    int ticks_per_quarter = 0;
};

// One Placement per note, parallel to notes. Columns are ranges of notes that
// share an onset, in order; a note outside every column stays unplaced.
// Deterministic: the same notes, columns and options give the same result.
std::vector<Placement> place_playable(const Notes& notes, const std::vector<Column>& columns,
                                      const FingeringOptions& options);

// Why no string can hold a pitch at any playable fret, or nothing when one can.
std::optional<Unplaced> out_of_range(int pitch, const FingeringOptions& options);

// What a placement asks of the hand; the same figures for any placement, so
// the classic and the playable one can be compared on one file.
struct PlayabilityStats {
    uint64_t notes = 0;  // notes in the columns
    uint64_t placed = 0;
    uint64_t below_neck = 0;  // unplaced, by reason
    uint64_t beyond_frets = 0;
    uint64_t no_free_string = 0;
    uint64_t columns = 0;
    uint64_t wide_columns = 0;  // fretted notes spanning more than max_span frets
    double mean_shift = 0;      // frets the lowest fretted fret moves between fretted columns
    double mean_fret = 0;       // over placed notes, open strings counting 0
};

PlayabilityStats compute_stats(const Notes& notes, const std::vector<Column>& columns,
                               const std::vector<Placement>& placements,
                               const FingeringOptions& options);

}  // namespace tabkit
