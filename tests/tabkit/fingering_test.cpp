// The playable placement: whole musical cases, option cases, and properties
// over generated tracks checked against brute force.

#include "tabkit/placement/fingering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "seeded_rng.h"
#include "tabkit/placement/fingering_phrases.h"
#include "tabkit/placement/fingering_split.h"
#include "tabkit/runtime/parallel.h"

namespace tabkit {
namespace {

constexpr int kStrings = 6;

// Notes in columns, one column per inner list, pitches at sounding pitch.
using Piece = test::NotesInColumns;
constexpr auto piece = &test::notes_in_columns;

// A column as a guitarist writes a chord, lowest string first: "x 3 2 0 1 0".
std::string shape_of(const Piece& p, const std::vector<Placement>& placed, size_t column) {
    std::array<int, kStrings> fret{-1, -1, -1, -1, -1, -1};
    const Column& c = p.columns[column];
    for (uint32_t i = c.first; i < c.first + c.count; ++i)
        if (placed[i].placed()) fret[size_t(placed[i].string)] = placed[i].fret;
    std::string out;
    for (int f : fret) {
        if (!out.empty()) out += ' ';
        out += f < 0 ? "x" : std::to_string(f);
    }
    return out;
}

std::vector<std::string> shapes_of(const Piece& p, const FingeringOptions& o) {
    std::vector<Placement> placed = place_playable(p.notes, p.columns, o);
    std::vector<std::string> out;
    for (size_t c = 0; c < p.columns.size(); ++c) out.push_back(shape_of(p, placed, c));
    return out;
}

constexpr int kQuarter = 96;  // the pieces' columns lie a quarter apart

// The options korvala places a song with: its quarter known, so that lines
// have phrases.
FingeringOptions played() {
    FingeringOptions o;
    o.ticks_per_quarter = kQuarter;
    return o;
}

FingeringOptions with(int capo, int max_fret,
                      FingeringOptions::Open open = FingeringOptions::Open::Neutral,
                      std::optional<int> position = std::nullopt) {
    FingeringOptions o = played();
    o.capo = capo;
    o.max_fret = max_fret;
    o.open = open;
    o.position = position;
    return o;
}

// Standard tuning at sounding pitch: E2 A2 D3 G3 B3 E4 = 40 45 50 55 59 64.
TEST(PlacePlayable, PlacesWholeChordsAndPassages) {
    using Open = FingeringOptions::Open;
    const struct {
        const char* name;
        std::vector<std::vector<int>> columns;
        FingeringOptions options;
        std::vector<std::string> want;
    } cases[] = {
        {"open C", {{48, 52, 55, 60, 64}}, {}, {"x 3 2 0 1 0"}},
        {"F barre", {{41, 48, 53, 57, 60, 65}}, {}, {"1 3 3 2 1 1"}},
        {"open E", {{40, 47, 52, 56, 59, 64}}, {}, {"0 2 2 1 0 0"}},
        {"open G", {{43, 47, 50, 55, 59, 67}}, {}, {"3 2 0 0 0 3"}},
        {"open D", {{50, 57, 62, 66}}, {}, {"x x 0 2 3 2"}},
        {"open E minor", {{40, 47, 52, 55, 59, 64}}, {}, {"0 2 2 0 0 0"}},
        {"A barre at the fifth fret", {{45, 52, 57, 61, 64, 69}}, {}, {"5 7 7 6 5 5"}},
        {"the open chords in turn",
         {{48, 52, 55, 60, 64},
          {43, 47, 50, 55, 59, 67},
          {50, 57, 62, 66},
          {40, 47, 52, 55, 59, 64}},
         {},
         {"x 3 2 0 1 0", "3 2 0 0 0 3", "x x 0 2 3 2", "0 2 2 0 0 0"}},
        {"D as a C shape behind capo 2", {{50, 54, 57, 62, 66}}, with(2, 21), {"x 3 2 0 1 0"}},
        {"C near the 8th fret, no open strings",
         {{48, 52, 55, 60, 64}},
         with(0, 21, Open::Avoid, 8),
         {"8 7 5 5 5 x"}},
        {"broken chord fingered like the chord",
         {{48}, {52}, {55}, {60}, {64}},
         {},
         {"x 3 x x x x", "x x 2 x x x", "x x x 0 x x", "x x x x 1 x", "x x x x x 0"}},
        {"open top E avoided", {{64}}, with(0, 21, Open::Avoid), {"x x x x 5 x"}},
        {"top E open by default", {{64}}, {}, {"x x x x x 0"}},
        {"E4 inside a phrase at the seventh fret stays fretted",
         {{71}, {72}, {71}, {64}, {71}, {72}, {71}},
         {},
         {"x x x x x 7", "x x x x x 8", "x x x x x 7", "x x x x 5 x", "x x x x x 7", "x x x x x 8",
          "x x x x x 7"}},
        {"F major scale in first position",
         {{53}, {55}, {57}, {58}, {60}, {62}, {64}, {65}},
         {},
         {"x x 3 x x x", "x x x 0 x x", "x x x 2 x x", "x x x 3 x x", "x x x x 1 x", "x x x x 3 x",
          "x x x x x 0", "x x x x x 1"}},
        {"highest fret reached", {{76}}, with(0, 12), {"x x x x x 12"}},
        {"past the highest fret", {{77}}, with(0, 12), {"x x x x x x"}},
        {"below a string's capo pitch", {{49}}, with(5, 21), {"4 x x x x x"}},
        {"A4 near the 9th fret", {{69}}, with(0, 21, Open::Neutral, 9), {"x x x x 10 x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FingeringOptions o = c.options;
        o.ticks_per_quarter = kQuarter;
        EXPECT_EQ(shapes_of(piece(c.columns), o), c.want);
    }
}

// Frets used by the placed notes of the given columns; fret 0 left out.
std::vector<int> fretted(const std::vector<Placement>& placed) {
    std::vector<int> out;
    for (const Placement& p : placed)
        if (p.placed() && p.fret > 0) out.push_back(p.fret);
    return out;
}

int covered(const std::vector<int>& frets) {
    auto [lo, hi] = std::minmax_element(frets.begin(), frets.end());
    return *hi - *lo + 1;
}

TEST(PlacePlayable, ScaleRunsStayInOnePosition) {
    const struct {
        const char* name;
        std::vector<std::vector<int>> columns;
    } cases[] = {
        {"G major from G3", {{55}, {57}, {59}, {60}, {62}, {64}, {66}, {67}}},
        {"C major from C3", {{48}, {50}, {52}, {53}, {55}, {57}, {59}, {60}}},
        {"C5 to G5, high on the neck", {{72}, {74}, {76}, {77}, {79}, {77}, {76}, {74}, {72}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Piece p = piece(c.columns);
        FingeringOptions o = played();
        std::vector<Placement> placed = place_playable(p.notes, p.columns, o);
        EXPECT_LE(covered(fretted(placed)), o.max_span);
        EXPECT_EQ(compute_stats(p.notes, p.columns, placed, o).placed, p.notes.size());
    }
}

TEST(PlacePlayable, PentatonicPhraseStaysInFifthPosition) {
    // A minor pentatonic from A2 to C5 and back: one box, index finger at
    // the fifth fret, two notes a string, as a guitarist learns it.
    const std::vector<int> up = {45, 48, 50, 52, 55, 57, 60, 62, 64, 67, 69, 72};
    std::vector<std::vector<int>> columns;
    for (int p : up) columns.push_back({p});
    for (size_t k = up.size() - 1; k-- > 0;) columns.push_back({up[k]});
    Piece p = piece(columns);
    std::vector<Placement> placed = place_playable(p.notes, p.columns, played());
    for (size_t i = 0; i < p.notes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "pitch " << int(p.notes[i].pitch));
        ASSERT_TRUE(placed[i].placed());
        EXPECT_GE(placed[i].fret, 5);
        EXPECT_LE(placed[i].fret, 8);
    }
}

TEST(PlacePlayable, APhraseOfALineHasTheBoxThatHoldsMostOfIt) {
    // An F major scale, a rest longer than a phrase's gap, A minor pentatonic from A3,
    // a rest, then chords: first position, the fifth-position box, none.
    const std::vector<int> f_major = {53, 55, 57, 58, 60, 62, 64, 65};
    const std::vector<int> a_minor = {57, 60, 62, 64, 67, 69, 72, 74, 76};
    std::vector<std::vector<int>> columns;
    for (int p : f_major) columns.push_back({p});
    for (int p : a_minor) columns.push_back({p});
    for (const std::vector<int>& chord :
         std::vector<std::vector<int>>{{48, 52, 55}, {43, 47, 50}, {45, 52, 57}, {64}})
        columns.push_back(chord);
    const size_t a_starts = f_major.size(), chords_start = a_starts + a_minor.size();
    // With the quarter from one onset to the next, a phrase's gap and a quarter.
    constexpr Tick kRest = Tick(fingering::kPhraseGapQuarters) * kQuarter;
    const struct {
        const char* name;
        Tick rest;  // after each of the first two phrases
        int ticks_per_quarter;
        std::vector<int8_t> want;
    } cases[] = {
        {"rests longer than the gap", kRest, kQuarter, {1, 5, 0}},
        {"no rest: one phrase, mostly a line", 0, kQuarter, {5, 5, 5}},
        {"without musical time", kRest, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Piece p = piece(columns);
        for (size_t k = a_starts; k < p.columns.size(); ++k)
            for (uint32_t i = p.columns[k].first; i < p.columns[k].first + p.columns[k].count; ++i)
                p.notes[i].start += c.rest * (k < chords_start ? 1 : 2);
        FingeringOptions o;
        o.ticks_per_quarter = c.ticks_per_quarter;
        std::vector<int8_t> boxes =
            fingering::phrase_boxes(p.notes, p.columns, o, fingering::Neck(o));
        std::vector<int8_t> want(p.columns.size());
        std::fill(want.begin(), want.begin() + std::ptrdiff_t(a_starts), c.want[0]);
        std::fill(want.begin() + std::ptrdiff_t(a_starts),
                  want.begin() + std::ptrdiff_t(chords_start), c.want[1]);
        std::fill(want.begin() + std::ptrdiff_t(chords_start), want.end(), c.want[2]);
        EXPECT_EQ(boxes, want);
    }
}

// A tune as (pitch, beats held): each note starts as the one before ends,
// columns of one tick held together; a beat is `beat` ticks.
struct TuneNote {
    std::vector<int> pitches;
    int beats = 1;
};

Piece tune(const std::vector<TuneNote>& notes, Tick beat) {
    Piece p;
    Tick tick = 0;
    for (const TuneNote& n : notes) {
        p.columns.push_back(Column{uint32_t(p.notes.size()), uint32_t(n.pitches.size())});
        for (int pitch : n.pitches)
            p.notes.push_back(
                Note{tick, uint32_t(beat * Tick(n.beats) - 1), uint8_t(pitch), 0, 100});
        tick += beat * Tick(n.beats);
    }
    return p;
}

TEST(PlacePlayable, KorvalasOwnTunesSitWhereAGuitaristPlaysThem) {
    // The first four bars of tests/cli/realworld/waltz.mid: chords of C, G7
    // and C under a melody up to C6, which only the twelfth position and up
    // holds. A chord held there does not take an open string.
    const std::vector<TuneNote> waltz = {{{60, 64, 67}}, {{72}}, {{76}}, {{79}},
                                         {{62, 65, 71}}, {{74}}, {{77}}, {{74}},
                                         {{64, 67, 72}}, {{76}}, {{79}}, {{84}}};
    // tests/cli/realworld/reel.mid in eighths, G4 to G5: players keep the
    // hand below the twelfth fret where the notes allow it.
    std::vector<TuneNote> reel;
    const std::vector<TuneNote> a_part = {
        {{67}},    {{69}}, {{71}}, {{72}}, {{74}}, {{71}}, {{67}}, {{71}},   {{72}}, {{76}},
        {{74}},    {{72}}, {{71}}, {{67}}, {{67}}, {{69}}, {{69}}, {{71}},   {{72}}, {{69}},
        {{74}, 2}, {{78}}, {{76}}, {{74}}, {{71}}, {{69}}, {{66}}, {{67}, 4}};
    const std::vector<TuneNote> b_part = {
        {{76}, 2}, {{79}}, {{76}},    {{74}}, {{71}},    {{67}},    {{71}},   {{72}}, {{71}},
        {{72}},    {{74}}, {{76}, 2}, {{74}}, {{71}},    {{72}},    {{71}},   {{69}}, {{67}},
        {{66}},    {{67}}, {{69}},    {{66}}, {{67}, 2}, {{71}, 2}, {{67}, 4}};
    for (const auto* part : {&a_part, &a_part, &b_part, &b_part})
        reel.insert(reel.end(), part->begin(), part->end());

    {
        SCOPED_TRACE("waltz");
        Piece p = tune(waltz, kQuarter);
        std::vector<Placement> placed = place_playable(p.notes, p.columns, played());
        for (size_t c = 0; c < p.columns.size(); ++c) {
            std::vector<int> frets;
            for (uint32_t i = p.columns[c].first; i < p.columns[c].first + p.columns[c].count;
                 ++i) {
                ASSERT_TRUE(placed[i].placed());
                frets.push_back(placed[i].fret);
            }
            bool open = std::find(frets.begin(), frets.end(), 0) != frets.end();
            EXPECT_FALSE(open && *std::max_element(frets.begin(), frets.end()) > 12)
                << shape_of(p, placed, c);
        }
    }
    {
        SCOPED_TRACE("reel");
        Piece p = tune(reel, kQuarter / 2);
        FingeringOptions o = played();
        std::vector<Placement> placed = place_playable(p.notes, p.columns, o);
        PlayabilityStats stats = compute_stats(p.notes, p.columns, placed, o);
        EXPECT_EQ(stats.placed, p.notes.size());
        EXPECT_LE(stats.mean_fret, 12.0);
    }
}

TEST(PlacePlayable, MelodyOverOpenStringBass) {
    // Open A and E under a tune that D5 holds in the seventh position.
    Piece p = piece({{45, 74}, {72}, {40, 71}, {69}, {45, 71}, {72}, {40, 74}});
    FingeringOptions o = played();
    std::vector<Placement> placed = place_playable(p.notes, p.columns, o);
    std::vector<int> melody;
    for (size_t i = 0; i < p.notes.size(); ++i) {
        ASSERT_TRUE(placed[i].placed()) << i;
        if (p.notes[i].pitch <= 45) {
            EXPECT_EQ(placed[i].fret, 0) << "bass note " << i;
        } else {
            EXPECT_GE(placed[i].string, 2) << "melody note " << i;
            melody.push_back(placed[i].fret);
        }
    }
    EXPECT_LE(covered(melody), o.max_span);
}

TEST(PlacePlayable, KeepsHighestAndLowestOfCrowdedColumns) {
    const struct {
        const char* name;
        std::vector<int> pitches;
        std::vector<int> dropped;
    } cases[] = {
        // E3 doubles E4 and is neither the top nor the bass.
        {"C major in seven notes", {48, 52, 55, 60, 64, 67, 72}, {52}},
        // The seventh Bb3 is a pitch class of its own; C4 is the third C.
        {"C7 keeps its seventh over a doubling", {48, 58, 60, 64, 67, 72, 76}, {60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Piece p = piece({c.pitches});
        std::vector<Placement> placed = place_playable(p.notes, p.columns, played());
        for (size_t i = 0; i < p.notes.size(); ++i) {
            bool dropped = std::count(c.dropped.begin(), c.dropped.end(), p.notes[i].pitch) > 0;
            EXPECT_EQ(placed[i].placed(), !dropped) << int(p.notes[i].pitch);
            if (dropped) {
                EXPECT_EQ(placed[i].reason, Unplaced::NoFreeString);
            }
        }
    }
    Piece seven = piece({{48, 52, 55, 60, 64, 67, 72}});
    EXPECT_EQ(shape_of(seven, place_playable(seven.notes, seven.columns, played()), 0),
              "8 10 10 9 8 8");
}

TEST(PlacePlayable, HostileColumnsStayCheap) {
    // Every pitch 20..120 many times over in one column: six placed, one per
    // string, the highest and lowest playable among them; the rest marked.
    std::vector<int> pitches;
    for (int copy = 0; copy < 2000; ++copy)
        for (int pitch = 20; pitch <= 120; ++pitch) pitches.push_back(pitch);
    Piece p = piece({pitches});
    FingeringOptions o = played();
    std::vector<Placement> placed = place_playable(p.notes, p.columns, o);
    PlayabilityStats st = compute_stats(p.notes, p.columns, placed, o);
    EXPECT_EQ(st.placed, 6u);
    EXPECT_EQ(st.below_neck, 2000u * 20);    // 20..39
    EXPECT_EQ(st.beyond_frets, 2000u * 35);  // 86..120
    EXPECT_EQ(st.no_free_string, p.notes.size() - 6 - st.below_neck - st.beyond_frets);
    bool lowest = false, highest = false;
    for (size_t i = 0; i < p.notes.size(); ++i) {
        if (!placed[i].placed()) continue;
        lowest = lowest || p.notes[i].pitch == 40;
        highest = highest || p.notes[i].pitch == 85;
    }
    EXPECT_TRUE(lowest && highest);
}

TEST(OutOfRange, ClassifiesNotesNoStringHolds) {
    const struct {
        int pitch, capo, max_fret;
        std::optional<Unplaced> want;
    } cases[] = {
        {39, 0, 21, Unplaced::BelowNeck}, {40, 0, 21, std::nullopt},
        {85, 0, 21, std::nullopt},        {86, 0, 21, Unplaced::BeyondFrets},
        {41, 2, 21, Unplaced::BelowNeck}, {42, 2, 21, std::nullopt},
        {85, 2, 21, std::nullopt},        {86, 2, 21, Unplaced::BeyondFrets},
        {64, 0, 0, std::nullopt},         {65, 0, 0, Unplaced::BeyondFrets},
        {44, 5, 3, Unplaced::BelowNeck},  {45, 5, 3, Unplaced::BeyondFrets},  // capo past the frets
        {0, 0, 21, Unplaced::BelowNeck},  {255, 0, 21, Unplaced::BeyondFrets},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " capo " << c.capo);
        EXPECT_EQ(out_of_range(c.pitch, with(c.capo, c.max_fret)), c.want);
    }
}

TEST(ComputeStats, CountsWhatAPlacementAsksOfTheHand) {
    // A chord covering frets 1..5, an open string, then fret 17 beside a note
    // too low for the neck.
    Piece p = piece({{41, 50, 60}, {64}, {62, 30}});
    const std::vector<Placement> placed = {
        {0, 1, Unplaced::NoFreeString},  {2, 0, Unplaced::NoFreeString},
        {3, 5, Unplaced::NoFreeString},  {5, 0, Unplaced::NoFreeString},
        {1, 17, Unplaced::NoFreeString}, {-1, -1, Unplaced::BelowNeck}};
    PlayabilityStats st = compute_stats(p.notes, p.columns, placed, FingeringOptions{});
    EXPECT_EQ(st.notes, 6u);
    EXPECT_EQ(st.placed, 5u);
    EXPECT_EQ(st.below_neck, 1u);
    EXPECT_EQ(st.beyond_frets + st.no_free_string, 0u);
    EXPECT_EQ(st.columns, 3u);
    EXPECT_EQ(st.wide_columns, 1u);
    EXPECT_DOUBLE_EQ(st.mean_shift,
                     16.0);  // lowest fretted fret 1, then 17; the open column skipped
    EXPECT_DOUBLE_EQ(st.mean_fret, (1 + 0 + 5 + 0 + 17) / 5.0);
}

// ---- Properties over generated tracks ----------------------------------------

// Melody, chords of two to six notes, crowded columns and notes off the neck,
// under a random tuning, capo, highest fret, span and open-string rule.
struct Generated {
    Piece piece;
    FingeringOptions options;
};

Generated generate(uint64_t seed, int columns) {
    Rng rng{seed};
    Generated g;
    const std::array<std::array<int, kStrings>, 4> tunings = {{{40, 45, 50, 55, 59, 64},
                                                               {38, 45, 50, 55, 59, 64},
                                                               {38, 43, 50, 55, 59, 62},
                                                               {36, 43, 50, 57, 64, 69}}};
    const auto& tuning = tunings[size_t(rng.below(4))];
    g.options.tuning.open.assign(tuning.begin(), tuning.end());
    g.options.capo = rng.below(3) == 0 ? rng.between(1, 7) : 0;
    g.options.max_fret = rng.between(std::max(12, g.options.capo), 24);
    g.options.max_span = rng.between(3, 5);
    g.options.open = FingeringOptions::Open(rng.below(3));
    if (rng.below(4) == 0) g.options.position = rng.between(1, 12);
    std::vector<std::vector<int>> cols;
    int melody = 64;
    for (int c = 0; c < columns; ++c) {
        int kind = rng.below(10);
        std::vector<int> col;
        if (kind < 5) {
            melody = std::clamp(melody + rng.between(-4, 4), 40, 88);
            col.push_back(melody);
        } else if (kind < 9) {
            int root = rng.between(36, 60), n = rng.between(2, 6);
            for (int k = 0; k < n; ++k) col.push_back(root + rng.between(0, 24));
        } else {
            int n = rng.between(7, 12);
            for (int k = 0; k < n; ++k) col.push_back(rng.between(25, 100));
        }
        cols.push_back(col);
    }
    g.piece = piece(cols);
    // Columns a quarter apart, with a rest of a whole note after every 37th so
    // that lines fall into phrases: some notes still sound when the next come.
    g.options.ticks_per_quarter = kQuarter;
    for (const Column& c : g.piece.columns)
        for (uint32_t i = c.first; i < c.first + c.count; ++i)
            g.piece.notes[i].start += Tick(&c - g.piece.columns.data()) / 37 * 4 * kQuarter;
    for (Note& n : g.piece.notes) n.length = uint32_t(rng.between(24, 400));
    return g;
}

int fret_on(int pitch, int s, const FingeringOptions& o) {
    return pitch - o.tuning.open[size_t(s)] - o.capo;
}
bool holds(int pitch, int s, const FingeringOptions& o) {
    int f = fret_on(pitch, s, o);
    return f >= 0 && f <= o.max_fret - o.capo;
}

// Whether the pitches fit on distinct strings with their fretted notes within
// max_span, by trying every assignment.
bool fits_in_span(const std::vector<int>& pitches, const FingeringOptions& o, size_t i = 0,
                  unsigned used = 0, int lo = 1000, int hi = -1) {
    if (i == pitches.size()) return hi < 0 || hi - lo + 1 <= o.max_span;
    for (int s = 0; s < kStrings; ++s) {
        if ((used & (1u << s)) || !holds(pitches[i], s, o)) continue;
        int f = fret_on(pitches[i], s, o);
        int l = f > 0 ? std::min(lo, f) : lo, h = f > 0 ? std::max(hi, f) : hi;
        if (fits_in_span(pitches, o, i + 1, used | (1u << s), l, h)) return true;
    }
    return false;
}

void check_column(const Piece& p, const Column& c, const std::vector<Placement>& placed,
                  const FingeringOptions& o) {
    unsigned taken = 0;
    std::vector<int> kept;
    int lowest = 1000, highest = -1;
    for (uint32_t i = c.first; i < c.first + c.count; ++i) {
        int pitch = p.notes[i].pitch;
        const Placement& pl = placed[i];
        std::optional<Unplaced> off = out_of_range(pitch, o);
        if (!off) lowest = std::min(lowest, pitch), highest = std::max(highest, pitch);
        if (!pl.placed()) {
            EXPECT_EQ(pl.reason, off.value_or(Unplaced::NoFreeString)) << "note " << i;
            continue;
        }
        ASSERT_FALSE(off) << "note " << i;
        ASSERT_TRUE(holds(pitch, pl.string, o)) << "note " << i;
        EXPECT_EQ(pl.fret, fret_on(pitch, pl.string, o)) << "note " << i;
        EXPECT_FALSE(taken & (1u << pl.string)) << "string shared, note " << i;
        taken |= 1u << pl.string;
        kept.push_back(pitch);
    }
    // Nothing left out that a free string could hold.
    for (uint32_t i = c.first; i < c.first + c.count; ++i)
        if (!placed[i].placed() && placed[i].reason == Unplaced::NoFreeString) {
            for (int s = 0; s < kStrings; ++s)
                EXPECT_FALSE(!(taken & (1u << s)) && holds(p.notes[i].pitch, s, o))
                    << "note " << i << " dropped while string " << s << " is free";
        }
    // The top note always; the bass too, unless only the top note's string holds it.
    bool has_low = false, has_high = false, both_fit = false;
    for (int pitch : kept) has_low |= pitch == lowest, has_high |= pitch == highest;
    for (int a = 0; a < kStrings; ++a)
        for (int b = 0; b < kStrings; ++b)
            both_fit |= a != b && holds(highest, a, o) && holds(lowest, b, o);
    EXPECT_TRUE(highest < 0 || (has_high && (has_low || !both_fit)))
        << "column at note " << c.first << ": " << testing::PrintToString(kept) << " kept of "
        << lowest << ".." << highest;
    // Within the span wherever the kept notes can be.
    std::vector<int> frets;
    for (uint32_t i = c.first; i < c.first + c.count; ++i)
        if (placed[i].placed() && placed[i].fret > 0) frets.push_back(placed[i].fret);
    if (!frets.empty() && fits_in_span(kept, o)) {
        EXPECT_LE(covered(frets), o.max_span) << "column at note " << c.first;
    }
}

TEST(PlacePlayableProperties, HoldOnGeneratedTracks) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Generated g = generate(seed, 400);
        std::vector<Placement> placed = place_playable(g.piece.notes, g.piece.columns, g.options);
        ASSERT_EQ(placed.size(), g.piece.notes.size());
        for (const Column& c : g.piece.columns) check_column(g.piece, c, placed, g.options);
        // Same input, same tab, however often it runs.
        std::vector<Placement> again = place_playable(g.piece.notes, g.piece.columns, g.options);
        for (size_t i = 0; i < placed.size(); ++i) {
            ASSERT_EQ(again[i].string, placed[i].string) << i;
            ASSERT_EQ(again[i].fret, placed[i].fret) << i;
        }
    }
}

TEST(PlacePlayableProperties, LongTracksAcrossSettledStretches) {
    // Long enough that many stretches of the path are settled and written
    // while later columns are still open; one column repeated across a
    // stretch of open strings keeps several hand positions alive at once.
    Generated g = generate(2024, 60000);
    g.options.tuning = Tuning{};
    g.options.capo = 0;
    std::vector<std::vector<int>> drone(20000, std::vector<int>{40});
    Piece tail = piece(drone);
    for (Column c : tail.columns) {
        c.first += uint32_t(g.piece.notes.size());
        g.piece.columns.push_back(c);
    }
    for (Note n : tail.notes) g.piece.notes.push_back(n);
    std::vector<Placement> placed = place_playable(g.piece.notes, g.piece.columns, g.options);
    ASSERT_EQ(placed.size(), g.piece.notes.size());
    for (const Column& c : g.piece.columns) check_column(g.piece, c, placed, g.options);
}

TEST(PlacePlayableProperties, NotesOutsideColumnsStayUnplaced) {
    Piece p = piece({{48}, {52}, {55}});
    p.columns = {p.columns[0],
                 Column{2, 5}};  // the second note in no column, the last past the end
    std::vector<Placement> placed = place_playable(p.notes, p.columns, played());
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_TRUE(placed[0].placed());
    EXPECT_FALSE(placed[1].placed());
    EXPECT_TRUE(placed[2].placed());
}

// ---- Long tracks searched in segments ------------------------------------------

// Puts the process's budget back, so other tests run as they would alone.
struct Budget {
    explicit Budget(unsigned n) { set_thread_budget(n); }
    ~Budget() { set_thread_budget(0); }
};

// A generated track with stretches of open low E between its passages: the
// search keeps every hand it had at a stretch's start alive through it, so a
// segment that starts inside one begins from the wrong hands and cannot meet
// the true search before the stretch ends.
Generated with_drones(uint64_t seed, int passages, int passage, int drone) {
    Generated g = generate(seed, passage);
    g.options.tuning = Tuning{};
    g.options.capo = 0;
    for (int k = 1; k < passages; ++k) {
        std::vector<std::vector<int>> stretch(size_t(drone), std::vector<int>{40});
        stretch[0] = {47};  // B2: fret 7 or fret 2, so several hands enter the stretch
        Piece more = piece(stretch);
        Piece next = generate(seed + uint64_t(k), passage).piece;
        more.columns.insert(more.columns.end(), next.columns.begin(), next.columns.end());
        for (Column& c : more.columns) c.first += uint32_t(g.piece.notes.size());
        for (size_t i = 0; i < next.columns.size(); ++i)
            more.columns[size_t(drone) + i].first += uint32_t(drone);
        g.piece.notes.insert(g.piece.notes.end(), more.notes.begin(), more.notes.end());
        g.piece.notes.insert(g.piece.notes.end(), next.notes.begin(), next.notes.end());
        g.piece.columns.insert(g.piece.columns.end(), more.columns.begin(), more.columns.end());
    }
    return g;
}

void expect_same_placements(const std::vector<Placement>& want, const std::vector<Placement>& got) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].string, want[i].string) << "note " << i;
        ASSERT_EQ(got[i].fret, want[i].fret) << "note " << i;
        ASSERT_EQ(got[i].reason, want[i].reason) << "note " << i;
    }
}

std::vector<Placement> on_one_thread(const Piece& p, const FingeringOptions& o) {
    Budget one(1);
    return place_playable(p.notes, p.columns, o);
}

TEST(PlacePlayableSplit, SameAsOneThreadWhateverTheCut) {
    const struct {
        size_t segment, warmup;
        unsigned threads;
    } cuts[] = {
        {1, 0, 3},   // every column a segment of its own
        {37, 0, 4},  // guessed from nothing: most segments searched again part way
        {64, 5, 2}, {250, 40, 7}, {1000, 300, 4},  // warm-up longer than some stretches
    };
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        Generated g = with_drones(seed, 4, 400, seed % 2 ? 120 : 500);
        std::vector<Placement> want = on_one_thread(g.piece, g.options);
        for (const auto& cut : cuts) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << ", segments of " << cut.segment << ", warm-up "
                         << cut.warmup << ", threads " << cut.threads);
            Budget budget(cut.threads);
            detail::SplitCounts counts;
            detail::PlayableSplit split{0, cut.segment, cut.warmup, &counts};
            expect_same_placements(
                want, detail::place_playable(g.piece.notes, g.piece.columns, g.options, split));
            EXPECT_GT(counts.segments, 1u);
            EXPECT_FALSE(counts.in_order);
        }
    }
}

TEST(PlacePlayableSplit, LongTrackCutAsKorvalaCutsIt) {
    Generated g = generate(11, 30000);
    std::vector<Placement> want = on_one_thread(g.piece, g.options);
    Budget budget(5);
    expect_same_placements(want, place_playable(g.piece.notes, g.piece.columns, g.options));
    detail::SplitCounts counts;
    detail::PlayableSplit split;
    split.counts = &counts;
    detail::place_playable(g.piece.notes, g.piece.columns, g.options, split);
    EXPECT_GT(counts.segments, 1u);
}

TEST(PlacePlayableSplit, EveryWayThroughTheFixUpRuns) {
    // Segments of 50 inside drones of 500: guessed starts that are right,
    // wrong until a few columns in, and wrong through a whole segment.
    Generated g = with_drones(7, 5, 300, 500);
    std::vector<Placement> want = on_one_thread(g.piece, g.options);
    Budget budget(4);
    detail::SplitCounts counts;
    expect_same_placements(want, detail::place_playable(g.piece.notes, g.piece.columns, g.options,
                                                        {0, 50, 16, &counts}));
    EXPECT_GT(counts.met_at_entry, 0u);
    EXPECT_GT(counts.met_later, 0u);
    EXPECT_GT(counts.never_met, 0u);
}

TEST(PlacePlayableSplit, TracksOnlyOneThreadPlacesAlikeAreSearchedInOrder) {
    // B2 at fret 2 or 7, open low E for longer than the one-thread search
    // holds undecided columns, then B4 at fret 7: that search takes the
    // cheaper hand at fret 1 as decided before B4 comes, the segments would
    // not.
    std::vector<std::vector<int>> stretch(17000, std::vector<int>{40});
    stretch.insert(stretch.begin(), {47});
    stretch.insert(stretch.end(), 4, {71});
    Generated drone{piece(stretch), played()};
    // Columns that share notes are written in the order the search meets them.
    Generated shared = generate(5, 3000);
    shared.piece.columns[100].count += 3;
    for (const Generated* g : {&drone, &shared}) {
        std::vector<Placement> want = on_one_thread(g->piece, g->options);
        Budget budget(4);
        detail::SplitCounts counts;
        expect_same_placements(want, detail::place_playable(g->piece.notes, g->piece.columns,
                                                            g->options, {0, 500, 64, &counts}));
        EXPECT_TRUE(counts.in_order || counts.segments == 0);
    }
}

}  // namespace
}  // namespace tabkit
