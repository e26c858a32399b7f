#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tabkit/model/quantise.h"

namespace tabkit {
namespace {

// One track of single-note columns at the ticks given, at 96 ticks a quarter.
struct Onsets {
    Song song;
    std::vector<TabTrack> tabs;
    explicit Onsets(const std::vector<Tick>& ticks) {
        song.division = 96;
        Track& t = song.tracks.emplace_back();
        TabTrack tab;
        for (Tick tick : ticks) {
            tab.columns.push_back({uint32_t(t.notes.size()), 1});
            t.notes.push_back({tick, 24, 64, 0, 100});
            tab.placements.push_back({5, 0, Unplaced::NoFreeString});
        }
        tab.track = &t;
        tabs.push_back(std::move(tab));
    }
};

// Every step of `step` ticks over two bars, each moved by the next of
// jitter in turn (the first by jitter[0], which is 0).
std::vector<Tick> every(Tick step, std::vector<int> jitter = {0}) {
    std::vector<Tick> ticks;
    for (Tick t = 0, i = 0; t < 768; t += step, ++i) ticks.push_back(Tick(int64_t(t) + jitter[i % jitter.size()]));
    return ticks;
}

TEST(ChooseGrid, TakesTheCoarsestGridTheOnsetsFit) {
    std::vector<Tick> eighths_and_triplets = every(48);
    for (Tick t : {400, 432, 464}) eighths_and_triplets.push_back(t);  // a beat of eighth triplets
    std::sort(eighths_and_triplets.begin(), eighths_and_triplets.end());
    const struct { std::vector<Tick> ticks; int want; const char* what; } cases[] = {
        {every(96), 8, "quarters: eighths at the coarsest"},
        {every(48), 8, "eighths"},
        {every(48, {0, 6, -5, 3, -7}), 8, "eighths played by hand, within a tenth of a beat"},
        {every(48, {0, 12}), 32, "every other eighth late by an eighth of a beat: 32nds"},
        {every(48, {0, 5, 13, -11, 7, 17, -3}), 16, "uneven by up to a sixth of a beat: sixteenths"},
        {every(24), 16, "sixteenths"},
        {every(12), 32, "32nds"},
        {every(32), 12, "eighth triplets"},
        {every(16), 24, "sixteenth triplets"},
        {eighths_and_triplets, 24, "eighths and a beat of triplets"},
        {every(24, {0, 5, -5}), 16, "sixteenths by hand stay straight"},
        {every(7), 16, "nothing fits: sixteenths"},
        {{}, 16, "no notes"},
    };
    for (const auto& c : cases) {
        const Onsets o(c.ticks);
        EXPECT_EQ(choose_grid(o.song, o.tabs), c.want) << c.what;
    }
}

}  // namespace
}  // namespace tabkit
