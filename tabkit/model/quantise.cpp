// The grid is chosen from every column's onset, measured once against each
// candidate: how far the farthest lies from its grid point, and how far
// they lie in all.

#include "tabkit/model/quantise.h"

#include <algorithm>
#include <array>

#include "tabkit/runtime/parallel.h"

namespace tabkit {

namespace {

// Eighths at the coarsest: a grid of quarters would fill every eighth rest.
constexpr std::array<int, 3> kStraight{8, 16, 32};
constexpr std::array<int, 2> kTriplet{12, 24};
constexpr std::size_t kGrids = kStraight.size() + kTriplet.size();

// Distances in ticks times the grid, to stay in integers; a total is
// compared between grids in beats.
struct Fit {
    std::array<uint64_t, kGrids> farthest{};
    std::array<uint64_t, kGrids> total{};
};

int grid_at(std::size_t i) { return i < kStraight.size() ? kStraight[i] : kTriplet[i - kStraight.size()]; }

// How far the onset lies from each grid's nearest point, in ticks times the
// grid: an integer, so the tolerance check is exact.
// In 32 bits: a whole note is at most 4 * 32767 ticks, times a grid of 32.
void add_onset(Fit& fit, Tick tick, uint32_t ticks_per_whole) {
    const auto in_whole = uint32_t(tick % ticks_per_whole);
    for (std::size_t i = 0; i < kGrids; ++i) {
        const uint32_t r = in_whole * uint32_t(grid_at(i)) % ticks_per_whole;
        const uint32_t d = std::min(r, ticks_per_whole - r);
        fit.farthest[i] = std::max<uint64_t>(fit.farthest[i], d);
        fit.total[i] += d;
    }
}

}  // namespace

int choose_grid(const Song& song, const std::vector<TabTrack>& tabs) {
    if (song.division <= 0 || song.division > 32767) return 16;
    const uint64_t division = uint64_t(song.division);
    const uint64_t ticks_per_whole = 4 * division;
    std::vector<std::size_t> sizes;
    for (const TabTrack& t : tabs) sizes.push_back(t.columns.size());
    const std::vector<Stretch> stretches = stretches_of(sizes);
    std::vector<Fit> fits(stretches.size());
    for_each_stretch(stretches, [&](std::size_t s) {
        const TabTrack& tab = tabs[stretches[s].part];
        for (std::size_t c = stretches[s].first; c < stretches[s].end; ++c)
            add_onset(fits[s], tab.track->notes[tab.columns[c].first].start, uint32_t(ticks_per_whole));
    });
    Fit all;
    std::array<double, kGrids> beats{};  // the total distance of each grid, in beats
    bool any = false;
    for (const Fit& f : fits) {
        for (std::size_t i = 0; i < kGrids; ++i) {
            all.farthest[i] = std::max(all.farthest[i], f.farthest[i]);
            all.total[i] += f.total[i];
        }
        any = true;
    }
    if (!any) return 16;
    for (std::size_t i = 0; i < kGrids; ++i) beats[i] = double(all.total[i]) / double(grid_at(i)) / double(division);
    // A tenth of a beat is division / 10 ticks: farthest / grid <= division / 10.
    auto fits_all = [&](std::size_t i) { return all.farthest[i] * 10 <= division * uint64_t(grid_at(i)); };
    // 32nds lie within a sixteenth of a beat of any onset, so they always
    // fit: they are taken only where they lie at most a third as far from
    // the onsets as sixteenths do, as real 32nds would. Otherwise, where
    // neither eighths nor sixteenths fit every onset (playing with no tempo
    // map to follow, or rubato), sixteenths: finer only spells the
    // unevenness out.
    constexpr std::size_t kEighths = 0, kSixteenths = 1, k32nds = 2;
    std::size_t straight = kSixteenths;
    if (fits_all(kEighths))
        straight = kEighths;
    else if (!fits_all(kSixteenths) && 3 * beats[k32nds] <= beats[kSixteenths])
        straight = k32nds;
    for (std::size_t i = kStraight.size(); i < kGrids; ++i) {
        if (fits_all(i) && 2 * beats[i] <= beats[straight] && beats[i] < beats[straight])
            return grid_at(i);
    }
    return grid_at(straight);
}

}  // namespace tabkit
