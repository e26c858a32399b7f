#include "tabkit/model/quantise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace tabkit {
namespace {

// One track of single-note columns at the ticks given, at 96 ticks a quarter.
struct Onsets {
    Song song;
    std::vector<TabTrack> tabs;
    explicit Onsets(std::vector<Tick> ticks) {
        std::sort(ticks.begin(), ticks.end());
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
// jitter in turn (the first by jitter[0], which is 0; none for no jitter).
std::vector<Tick> every(Tick step, std::vector<int> jitter = {0}, Tick from = 0, Tick to = 768) {
    std::vector<Tick> ticks;
    for (Tick t = from, i = 0; t < to; t += step, ++i)
        ticks.push_back(Tick(int64_t(t) + (jitter.empty() ? 0 : jitter[i % jitter.size()])));
    return ticks;
}

std::vector<Tick> operator+(std::vector<Tick> a, const std::vector<Tick>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Eighths over two bars but for the beats given, which hold onsets at
// the ticks into the beat given instead.
std::vector<Tick> eighths_but(const std::vector<Tick>& beats, const std::vector<Tick>& offsets) {
    std::vector<Tick> ticks;
    for (Tick beat = 0; beat < 8; ++beat) {
        const bool other = std::find(beats.begin(), beats.end(), beat) != beats.end();
        for (Tick t : other ? offsets : std::vector<Tick>{0, 48}) ticks.push_back(beat * 96 + t);
    }
    return ticks;
}
const std::vector<Tick> kTriplet{0, 32, 64};
const std::vector<Tick> kSwung{0, 64};

// A pseudo-random jitter of at most `most` ticks either way, the same every run.
std::vector<int> jitter(int most, int count) {
    std::vector<int> out{0};
    uint32_t x = 12345;
    for (int i = 1; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        out.push_back(int((x >> 16) % uint32_t(2 * most + 1)) - most);
    }
    return out;
}

// Division by multiplying must agree with the processor's division for
// every 32-bit numerator: the divisors a song gives (four times its
// division), the extremes and divisors near powers of two, the numerators at
// their multiples, the ends of the range and a spread between.
TEST(Divisor32, AgreesWithDivisionOverTheWholeRange) {
    const std::vector<uint32_t> divisors{
        2,         3,     7,     384,      1920,           4 * 32767,
        65535,     65536, 65537, 1u << 31, (1u << 31) + 1, 4294967291u,
        UINT32_MAX};
    std::mt19937 random(20270103);
    for (uint32_t d : divisors) {
        const Divisor32 div(d);
        std::vector<uint32_t> numerators{0, 1, d - 1, d, d + 1, UINT32_MAX, UINT32_MAX - 1};
        for (uint32_t k : {2u, 3u, 1000u, 65536u})
            if (uint64_t(d) * k <= UINT32_MAX)
                for (int64_t e : {-1, 0, 1}) numerators.push_back(uint32_t(int64_t(d) * k + e));
        for (int i = 0; i < 20000; ++i) numerators.push_back(uint32_t(random()));
        for (uint32_t n : numerators) {
            ASSERT_EQ(div.quotient(n), n / d) << n << " / " << d;
            ASSERT_EQ(div.remainder(n), n % d) << n << " % " << d;
        }
    }
}

TEST(ChooseGrids, TakesTheCoarsestGridTheOnsetsFitBeatByBeat) {
    using Beats = std::vector<TripletBeats>;
    const struct {
        std::vector<Tick> ticks;
        int grid;
        Beats triplets;
        const char* what;
    } cases[] = {
        {every(96), 8, {}, "quarters: eighths at the coarsest"},
        {every(48), 8, {}, "eighths"},
        {every(48, {0, 6, -5, 3, -7}), 8, {}, "eighths played by hand, within a tenth of a beat"},
        {every(48, {0, 12}), 32, {}, "every other eighth late by an eighth of a beat: 32nds"},
        {every(48, {0, 5, 13, -11, 7, 17, -3}),
         16,
         {},
         "uneven by up to a sixth of a beat: sixteenths"},
        {every(24), 16, {}, "sixteenths"},
        {every(12), 32, {}, "32nds"},
        {every(32), 12, {}, "eighth triplets throughout: the whole song on their grid"},
        {every(16), 24, {}, "sixteenth triplets throughout"},
        {eighths_but({4}, kTriplet), 8, {{4, 5, 12}}, "eighths and one beat of triplets"},
        {eighths_but({1, 2, 6}, kTriplet),
         8,
         {{1, 3, 12}, {6, 7, 12}},
         "triplet beats apart and together"},
        {every(24, {}, 0, 384) + every(16, {}, 384, 480) + every(24, {}, 480, 768),
         16,
         {{4, 5, 24}},
         "sixteenths and a beat of sixteenth triplets"},
        {every(96) + every(96, {}, 64, 768),
         12,
         {},
         "swung eighths (two to one) throughout: triplets"},
        {eighths_but({3, 4}, kSwung),
         8,
         {{3, 5, 12}},
         "swung for two beats in straight eighths: triplets"},
        {eighths_but({3, 5}, kSwung),
         8,
         {{3, 4, 12}, {5, 6, 12}},
         "swung beats two apart confirm each other"},
        {eighths_but({2}, kSwung), 16, {}, "one swung beat alone stays straight"},
        {every(96) + every(96, {}, 56, 768), 8, {}, "a light swing (seven to five) stays straight"},
        {every(24, {0, 5, -5}), 16, {}, "sixteenths by hand stay straight"},
        {every(24, jitter(6, 32)),
         16,
         {},
         "sixteenths off by up to a sixteenth of a beat stay straight"},
        {every(48, jitter(9, 16)) + every(96, jitter(6, 8), 24, 768),
         16,
         {},
         "eighths and sixteenths off by up to a tenth of a beat stay straight"},
        {every(48) + std::vector<Tick>{384 + 24 + 7},
         16,
         {},
         "one late sixteenth alone stays straight"},
        {every(7), 16, {}, "nothing fits: sixteenths"},
        {{}, 16, {}, "no notes"},
    };
    for (const auto& c : cases) {
        const Onsets o(c.ticks);
        const GridPlan plan = choose_grids(o.song, o.tabs);
        EXPECT_EQ(plan.grid, c.grid) << c.what;
        EXPECT_EQ(plan.triplets, c.triplets) << c.what;
    }
}

}  // namespace
}  // namespace tabkit
