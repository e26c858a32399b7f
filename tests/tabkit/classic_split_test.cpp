// The classic placement on several threads: tracks side by side and long
// tracks in segments must place every note as place_classic does on one.

#include "tabkit/bridge/classic_split.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fixture.h"
#include "tab.h"
#include "tabkit/bridge/classic.h"

namespace tabkit {
namespace {

using Piece = test::NotesInColumns;
constexpr auto piece = &test::notes_in_columns;

// Runs of melody, chords of up to eight notes (so strings get taken twice)
// and notes off the neck at both ends.
Piece generate(uint32_t seed, int columns) {
    std::mt19937 rng(seed);
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::vector<int>> cols;
    int melody = 64;
    for (int c = 0; c < columns; ++c) {
        std::vector<int> col;
        const int kind = between(0, 9);
        if (kind < 6) {
            melody = std::clamp(melody + between(-5, 5), 30, 100);
            col.push_back(melody);
        } else if (kind < 9) {
            const int root = between(36, 70), n = between(2, 8);
            for (int k = 0; k < n; ++k) col.push_back(root + between(0, 24));
        } else {
            col.push_back(between(0, 127));
        }
        cols.push_back(col);
    }
    return piece(cols);
}

// Six strings at the nut, on the core's own fretboard, and other
// instruments, on its string sets: the banjo's short string among them.
Tuning tuning_for(uint32_t seed) {
    const std::array<Tuning, 7> tunings = {{
        {"standard", {40, 45, 50, 55, 59, 64}, "guitar", {}},
        {"drop-d", {38, 45, 50, 55, 59, 64}, "guitar", {}},
        {"custom", {36, 43, 50, 57, 64, 69}, "guitar", {}},
        {"standard", {28, 33, 38, 43}, "bass", {}},
        {"standard", {35, 40, 45, 50, 55, 59, 64}, "guitar7", {}},
        {"standard", {67, 60, 64, 69}, "ukulele", {}},
        {"standard", {67, 50, 55, 59, 62}, "banjo", {5, 0, 0, 0, 0}},
    }};
    return tunings[seed % tunings.size()];
}

ClassicOptions options_for(uint32_t seed) {
    ClassicOptions o;
    o.tuning = tuning_for(seed);
    o.capo = seed % 4 == 1 ? 3 : 0;
    o.classic_strings = seed % 5 == 2;
    return o;
}

void expect_same(const std::vector<Placement>& want, const std::vector<Placement>& got) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].string, want[i].string) << "note " << i;
        ASSERT_EQ(got[i].fret, want[i].fret) << "note " << i;
        ASSERT_EQ(got[i].reason, want[i].reason) << "note " << i;
    }
}

// Places the pieces with the cut given and checks them against
// place_classic. Sized placements are given holding a wrong value, all of
// which must go.
// Each track of own_tunings that is not null is placed on that tuning.
detail::ClassicCounts place_and_compare(const std::vector<Piece>& pieces, const ClassicOptions& o,
                                        unsigned threads, detail::ClassicSplit split,
                                        bool sized = false,
                                        const std::vector<const Tuning*>& own_tunings = {}) {
    std::vector<std::vector<Placement>> got(pieces.size());
    if (sized)
        for (size_t t = 0; t < pieces.size(); ++t)
            got[t].assign(pieces[t].notes.size(), {2, 7, Unplaced::BelowNeck});
    auto own = [&](size_t t) { return t < own_tunings.size() ? own_tunings[t] : nullptr; };
    std::vector<ClassicTrack> tracks;
    for (size_t t = 0; t < pieces.size(); ++t)
        tracks.push_back({&pieces[t].notes, &pieces[t].columns, &got[t], own(t)});
    detail::ClassicCounts counts;
    split.counts = &counts;
    detail::place_classic_tracks(tracks, o, threads, split);
    for (size_t t = 0; t < pieces.size(); ++t) {
        SCOPED_TRACE(testing::Message() << "track " << t);
        ClassicOptions alone = o;
        if (own(t)) alone.tuning = *own(t);
        expect_same(place_classic(pieces[t].notes, pieces[t].columns, alone), got[t]);
    }
    return counts;
}

TEST(PlaceClassicTracks, SameAsOneThreadWhateverTheCut) {
    const struct {
        size_t segment, warmup;
        unsigned threads;
    } cuts[] = {
        {1, 0, 3},  // every column a segment of its own, guessed from the start hand
        {1, 1, 7},    {7, 0, 2},       {50, 8, 4},
        {333, 64, 5}, {100000, 64, 6},  // one segment a track: tracks side by side only
        {40, 3, 1},                     // one thread: the plain placement
    };
    for (uint32_t seed = 1; seed <= 7; ++seed) {
        const std::vector<Piece> pieces = {generate(seed, 1500), generate(seed + 10, 40),
                                           generate(seed + 20, 0), generate(seed + 30, 900)};
        for (const auto& cut : cuts) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << ", segments of " << cut.segment << ", warm-up "
                         << cut.warmup << ", threads " << cut.threads);
            detail::ClassicSplit split;
            split.min_notes = 1;
            split.segment_notes = cut.segment;
            split.warmup = cut.warmup;
            place_and_compare(pieces, options_for(seed), cut.threads, split);
        }
    }
}

TEST(PlaceClassicTracks, EveryWayOfPuttingASegmentRight) {
    // Standard tuning at sounding pitch. 69 from the start hand is fret 5 of
    // the top string and stays there; after 76 (fret 12) it is fret 10 of
    // the B string and stays there: two hands that never meet while 69
    // repeats. The open 64 takes either to the top string's nut.
    auto repeat = [](int pitch, int n) {
        return std::vector<std::vector<int>>(size_t(n), {pitch});
    };
    auto join = [](std::vector<std::vector<std::vector<int>>> parts) {
        std::vector<std::vector<int>> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return piece(all);
    };
    const struct {
        const char* name;
        Piece piece;
        size_t segment, warmup;
        size_t detail::ClassicCounts::*way;
    } cases[] = {
        {"guess right at entry", join({repeat(69, 200)}), 10, 5,
         &detail::ClassicCounts::met_at_entry},
        {"met after the open string",
         join({repeat(69, 1), repeat(76, 1), repeat(69, 30), repeat(64, 1), repeat(69, 30)}), 10, 0,
         &detail::ClassicCounts::met_later},
        {"never met", join({repeat(69, 1), repeat(76, 1), repeat(69, 200)}), 50, 10,
         &detail::ClassicCounts::never_met},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detail::ClassicSplit split;
        split.min_notes = 1;
        split.segment_notes = c.segment;
        split.warmup = c.warmup;
        const detail::ClassicCounts counts =
            place_and_compare({c.piece}, ClassicOptions{}, 3, split);
        EXPECT_GT(counts.*c.way, 0u);
        EXPECT_EQ(counts.in_order, 0u);
    }
}

TEST(PlaceClassicTracks, NotesInNoColumnOrInTwo) {
    // A note in no column stays unplaced; one in two columns takes the place
    // the later gives it, so such a track is placed in order, whole.
    Piece gap = generate(9, 400);
    gap.columns.erase(gap.columns.begin() + 100);
    gap.columns.erase(gap.columns.begin() + 30,
                      gap.columns.begin() + 34);  // across a segment's start
    gap.columns.pop_back();
    Piece shared = gap;
    shared.columns[250].count += 3;
    const struct {
        const char* name;
        Piece piece;
        bool sized;
        size_t in_order;
    } cases[] = {
        {"gaps", gap, false, 0},
        {"gaps, placements sized", gap, true, 0},
        {"shared", shared, false, 1},
        {"shared, placements sized", shared, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detail::ClassicSplit split;
        split.min_notes = 1;
        split.segment_notes = 30;
        EXPECT_EQ(place_and_compare({c.piece}, ClassicOptions{}, 4, split, c.sized).in_order,
                  c.in_order);
    }
}

TEST(PlaceClassicTracks, LongSongCutAsKorvalaCutsItLeavesTheCallersStrings) {
    const std::vector<Piece> pieces = {generate(3, 30000), generate(4, 9000), generate(5, 100)};
    reset_globals();
    int16_t before[6];
    std::memcpy(before, note_vect, sizeof before);
    const detail::ClassicCounts counts = place_and_compare(pieces, options_for(2), 4, {});
    EXPECT_GT(counts.segments, pieces.size());
    EXPECT_EQ(std::memcmp(before, note_vect, sizeof before), 0);
}

}  // namespace
}  // namespace tabkit
