// The grids are chosen from every column's onset, measured against each
// candidate grid: how far the farthest lies from its grid point, and how far
// they lie in all. Whole-song figures come first; beats are looked at only
// where an onset leans towards a triplet point, so straight music pays one
// pass.

#include "tabkit/model/quantise.h"

#include <algorithm>
#include <array>

#include "tabkit/model/meter.h"
#include "tabkit/runtime/parallel.h"

namespace tabkit {

namespace {

// Eighths at the coarsest: a grid of quarters would fill every eighth rest.
constexpr std::array<int, 5> kGridSteps{8, 16, 32, 12, 24};
constexpr std::size_t kGrids = kGridSteps.size();
constexpr std::size_t kEighths = 0, kSixteenths = 1, k32nds = 2, kTriplet8ths = 3,
                      kTriplet16ths = 4;
constexpr std::size_t kFirstTriplet = kTriplet8ths;
// The straight grids a triplet beat is weighed against, and the triplet grids.
constexpr std::array<std::size_t, 2> kAgainst{kSixteenths, k32nds};
constexpr std::array<std::size_t, 2> kTriplets{kTriplet8ths, kTriplet16ths};
// Distances are kept in 96ths of a tick (96 is a multiple of every grid),
// so distances to different grids compare as integers.
constexpr uint32_t kScale = 96;

// How far an onset lies from the nearest point of each grid, in ticks times
// the grid (so in whole numbers), then in 96ths of a tick.
// In 32 bits: a whole note is at most 4 * 32767 ticks, times a grid of 32.
std::array<uint32_t, kGrids> grid_distances(Tick tick, const Divisor32& whole) {
    const uint32_t ticks_per_whole = whole.divisor();
    const auto in_whole =
        tick <= UINT32_MAX ? whole.remainder(uint32_t(tick)) : uint32_t(tick % ticks_per_whole);
    std::array<uint32_t, kGrids> d{};
    for (std::size_t i = 0; i < kGrids; ++i) {
        const uint32_t r = whole.remainder(in_whole * uint32_t(kGridSteps[i]));
        d[i] = std::min(r, ticks_per_whole - r);
    }
    return d;
}
std::array<uint32_t, kGrids> scaled(std::array<uint32_t, kGrids> d) {
    for (std::size_t i = 0; i < kGrids; ++i) d[i] *= kScale / uint32_t(kGridSteps[i]);
    return d;
}
std::array<uint32_t, kGrids> distances(Tick tick, const Divisor32& whole) {
    return scaled(grid_distances(tick, whole));
}

// The farthest and total distance to each grid, in 96ths of a tick (the
// whole-song pass adds ticks times the grid, scaled once at the end).
struct Fit {
    std::array<uint64_t, kGrids> farthest{};
    std::array<uint64_t, kGrids> total{};
    std::array<std::array<uint32_t, 2>, 2>
        leaning{};  // [against][triplet]: onsets that lean to the triplet
    bool any = false;
    void add(const std::array<uint32_t, kGrids>& d) {
        for (std::size_t i = 0; i < kGrids; ++i) {
            farthest[i] = std::max<uint64_t>(farthest[i], d[i]);
            total[i] += d[i];
        }
        any = true;
    }
    void add(const std::array<uint32_t, kGrids>& d,
             const std::array<std::array<bool, 2>, 2>& leans) {
        add(d);
        for (std::size_t a = 0; a < 2; ++a)
            for (std::size_t t = 0; t < 2; ++t) leaning[a][t] += leans[a][t];
    }
    void add(const Fit& f) {
        for (std::size_t i = 0; i < kGrids; ++i) {
            farthest[i] = std::max(farthest[i], f.farthest[i]);
            total[i] += f.total[i];
        }
        for (std::size_t a = 0; a < 2; ++a)
            for (std::size_t t = 0; t < 2; ++t) leaning[a][t] += f.leaning[a][t];
        any = any || f.any;
    }
};

// The song's figures that turn distances into decisions.
struct Scale {
    uint64_t division;
    uint32_t ticks_per_whole;
    Divisor32 whole = Divisor32(ticks_per_whole);
    // Far enough off sixteenths or 32nds to lean at all, from distances in
    // ticks times the grid: d / grid > ticks_per_whole / grid / 4.
    bool may_lean(const std::array<uint32_t, kGrids>& d) const {
        return 4 * uint64_t(d[kSixteenths]) > ticks_per_whole ||
               4 * uint64_t(d[k32nds]) > ticks_per_whole;
    }
    // Within a tenth of a beat: distance / 96 <= division / 10.
    bool within_tenth(uint64_t farthest) const { return farthest * 10 <= division * kScale; }
    // An onset leans to a triplet point against a straight grid when it lies
    // more than a quarter of the straight step off that grid and at most half
    // as far from the triplet point: d / 96 > ticks_per_whole / grid / 4.
    bool leans(uint32_t straight, uint32_t triplet, std::size_t against) const {
        return uint64_t(straight) * 4 * uint64_t(kGridSteps[against]) >
                   uint64_t(ticks_per_whole) * kScale &&
               2 * uint64_t(triplet) <= straight;
    }
    std::array<std::array<bool, 2>, 2> leanings(const std::array<uint32_t, kGrids>& d) const {
        std::array<std::array<bool, 2>, 2> l{};
        for (std::size_t a = 0; a < 2; ++a)
            for (std::size_t t = 0; t < 2; ++t)
                l[a][t] = leans(d[kAgainst[a]], d[kTriplets[t]], kAgainst[a]);
        return l;
    }
};

// The straight grid for onsets measured in fit; fell_back where none fits every onset.
std::size_t straight_grid(const Fit& fit, const Scale& s, bool& fell_back) {
    fell_back = false;
    if (s.within_tenth(fit.farthest[kEighths])) return kEighths;
    if (s.within_tenth(fit.farthest[kSixteenths])) return kSixteenths;
    // 32nds lie within a sixteenth of a beat of any onset, so they always
    // fit: they are taken only where they lie at most a third as far from
    // the onsets as sixteenths do, as real 32nds would. Otherwise (playing
    // with no tempo map to follow, or rubato) sixteenths: finer only spells
    // the unevenness out.
    if (3 * fit.total[k32nds] <= fit.total[kSixteenths]) return k32nds;
    fell_back = true;
    return kSixteenths;
}

// The onsets of every stretch of columns, one task each.
template <typename Task>
void each_stretch(const std::vector<TabTrack>& tabs, const std::vector<Stretch>& stretches,
                  Task&& task) {
    for_each_stretch(stretches, [&](std::size_t s) {
        const TabTrack& tab = tabs[stretches[s].part];
        for (std::size_t c = stretches[s].first; c < stretches[s].end; ++c)
            task(s, tab.track->notes[tab.columns[c].first].start);
    });
}

// Which triplet grid, if any, a beat's onsets make it, against the straight grid.
std::size_t beat_triplet(const Fit& beat, std::size_t against, std::size_t straight,
                         const Scale& s) {
    for (std::size_t t = 0; t < 2; ++t) {
        const std::size_t g = kTriplets[t];
        if (uint64_t(kGridSteps[g]) > 4 * s.division) continue;  // steps finer than a tick
        if (s.within_tenth(beat.farthest[g]) && 2 * beat.total[g] <= beat.total[straight] &&
            beat.total[g] < beat.total[straight] && beat.leaning[against][t] > 0)
            return g;
    }
    return 0;
}

}  // namespace

int64_t Quantiser::at_in_beat(Tick tick) const {
    const auto g = uint64_t(plan_.grid_at(tick, ticks_per_whole_ / 4));
    return at(tick, g, kUnitsPerWhole / int64_t(g));
}

int64_t Quantiser::step_in_beat(Tick tick) const {
    return kUnitsPerWhole / plan_.grid_at(tick, ticks_per_whole_ / 4);
}

GridPlan choose_grids(const Song& song, const std::vector<TabTrack>& tabs) {
    if (song.division <= 0 || song.division > 32767) return {16, {}};
    const Scale scale{uint64_t(song.division), uint32_t(4 * song.division)};
    const Tick division = Tick(song.division);
    std::vector<std::size_t> sizes;
    for (const TabTrack& t : tabs) sizes.push_back(t.columns.size());
    const std::vector<Stretch> stretches = stretches_of(sizes);

    // The whole song's figures, and the beats where an onset leans to a
    // triplet point against either straight grid.
    std::vector<Fit> fits(stretches.size());
    std::vector<std::vector<Tick>> leaning(stretches.size());
    // Kept in a local while the stretch is walked: the notes read could
    // otherwise be the figures written, for all the compiler knows.
    for_each_stretch(stretches, [&](std::size_t s) {
        const TabTrack& tab = tabs[stretches[s].part];
        Fit fit;
        std::vector<Tick> beats;
        for (std::size_t c = stretches[s].first; c < stretches[s].end; ++c) {
            const Tick tick = tab.track->notes[tab.columns[c].first].start;
            const auto raw = grid_distances(tick, scale.whole);
            fit.add(raw);
            if (!scale.may_lean(raw)) continue;
            const auto l = scale.leanings(scaled(raw));
            if (l[0][0] || l[0][1] || l[1][0] || l[1][1]) {
                const Tick beat = tick / division;
                if (beats.empty() || beats.back() != beat) beats.push_back(beat);
            }
        }
        fits[s] = fit;
        leaning[s] = std::move(beats);
    });
    Fit all;
    for (const Fit& f : fits) all.add(f);
    if (!all.any) return {16, {}};
    for (std::size_t i = 0; i < kGrids; ++i) {  // in 96ths of a tick, as the beats' figures
        all.farthest[i] *= kScale / uint32_t(kGridSteps[i]);
        all.total[i] *= kScale / uint32_t(kGridSteps[i]);
    }
    bool fell_back = false;
    const std::size_t straight = straight_grid(all, scale, fell_back);
    if (fell_back) {
        for (std::size_t g = kFirstTriplet; g < kGrids; ++g)
            if (scale.within_tenth(all.farthest[g]) && 2 * all.total[g] <= all.total[straight] &&
                all.total[g] < all.total[straight] && uint64_t(kGridSteps[g]) <= 4 * scale.division)
                return {kGridSteps[g], {}};
        return {kGridSteps[straight], {}};
    }

    std::vector<Tick> candidates;
    for (const std::vector<Tick>& l : leaning)
        candidates.insert(candidates.end(), l.begin(), l.end());
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (candidates.empty()) return {kGridSteps[straight], {}};

    // Every onset of the candidate beats, from every track: the columns of
    // a stretch are in onset order, so one cursor walks the candidates.
    std::vector<std::vector<std::pair<std::size_t, Fit>>> touched(stretches.size());
    std::vector<std::size_t> cursor(stretches.size(), 0);
    each_stretch(tabs, stretches, [&](std::size_t s, Tick tick) {
        const Tick beat = tick / division;
        std::size_t& j = cursor[s];
        if (j < candidates.size() && candidates[j] > beat)
            j = std::size_t(std::lower_bound(candidates.begin(), candidates.end(), beat) -
                            candidates.begin());
        while (j < candidates.size() && candidates[j] < beat) ++j;
        if (j == candidates.size() || candidates[j] != beat) return;
        auto& mine = touched[s];
        if (mine.empty() || mine.back().first != j) mine.push_back({j, Fit{}});
        const auto d = distances(tick, scale.whole);
        mine.back().second.add(d, scale.leanings(d));
    });
    std::vector<Fit> beats(candidates.size());
    for (const auto& mine : touched)
        for (const auto& [j, f] : mine) beats[j].add(f);

    const std::size_t against = straight == k32nds ? 1 : 0;
    const Meter meter(song);
    std::vector<std::size_t> kind(candidates.size(),
                                  0);  // the triplet grid of each, 0 for straight
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        // Only where the beats of the bar are quarters from its start, as
        // the writers count the beats a triplet fills.
        const Bar bar = meter.bar_at(candidates[j] * division);
        if (bar.start % division != 0 || bar.length % division != 0) continue;
        kind[j] = beat_triplet(beats[j], against, straight, scale);
    }
    GridPlan plan{kGridSteps[straight], {}};
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        if (kind[j] == 0) continue;
        bool confirmed = beats[j].leaning[against][kind[j] == kTriplet8ths ? 0 : 1] >= 2;
        for (std::size_t k = j; !confirmed && k > 0 && candidates[j] - candidates[k - 1] <= 2; --k)
            confirmed = kind[k - 1] != 0;
        for (std::size_t k = j + 1;
             !confirmed && k < candidates.size() && candidates[k] - candidates[j] <= 2; ++k)
            confirmed = kind[k] != 0;
        if (!confirmed) continue;
        const int g = kGridSteps[kind[j]];
        if (!plan.triplets.empty() && plan.triplets.back().end == candidates[j] &&
            plan.triplets.back().grid == g)
            ++plan.triplets.back().end;
        else
            plan.triplets.push_back({candidates[j], candidates[j] + 1, g});
    }
    if (plan.triplets.empty()) return plan;

    // The straight grid again, from the onsets outside the triplet beats.
    std::vector<Fit> rest(stretches.size());
    each_stretch(tabs, stretches, [&](std::size_t s, Tick tick) {
        if (plan.grid_at(tick, division) != plan.grid) return;
        const auto d = distances(tick, scale.whole);
        rest[s].add(d);
    });
    Fit outside;
    for (const Fit& f : rest) outside.add(f);
    const int first = plan.triplets.front().grid;
    const bool one_grid = std::all_of(plan.triplets.begin(), plan.triplets.end(),
                                      [&](const TripletBeats& t) { return t.grid == first; });
    if (!outside.any && one_grid) return {first, {}};
    bool ignored = false;
    plan.grid =
        outside.any ? kGridSteps[straight_grid(outside, scale, ignored)] : kGridSteps[straight];
    return plan;
}

}  // namespace tabkit
