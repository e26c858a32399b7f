/*
 * Checks chord naming from pitches alone. The cases go through named, where identify_chord finds a
 * chord and chord_text spells it in a key, so a wrong chord and a wrong spelling both show up as a
 * wrong string. The tables cover the qualities on one root, the twelve roots in keys that spell
 * them, voicings told apart by their bass, and sets of notes that make no chord.
 */
#include "tabkit/model/harmony.h"

#include <gtest/gtest.h>

#include <vector>

#include "tabkit/model/key.h"

namespace tabkit {
namespace {

// Pitches as MIDI numbers sounding together, the lowest the bass.
std::string named(std::vector<uint8_t> pitches, Key key = {}) {
    const std::optional<ChordSymbol> chord = identify_chord(pitches);
    // No chord becomes an empty string, so the test for nothing found compares text like the
    // others. The key comes in here, at the spelling; identify_chord is not given it.
    return chord ? chord_text(*chord, key) : "";
}

// Notes without a constant are written as semitone offsets: E3 - 1 is 51, E flat, and A3 + 1 is
// 58, B flat.
constexpr uint8_t C3 = 48, D3 = 50, E3 = 52, F3 = 53, G3 = 55, A3 = 57, B3 = 59;
constexpr uint8_t C4 = 60, D4 = 62, E4 = 64, F4 = 65, G4 = 67, A4 = 69;

TEST(ChordNamer, NamesEveryQualityOnC) {
    const struct {
        std::vector<uint8_t> pitches;
        const char* want;
    } cases[] = {
        {{C3, E3, G3}, "C"},
        {{C3, G3 - 4, G3}, "Cm"},  // C Eb G
        {{C3, G3}, "C5"},
        {{C3, E3, G3, A3}, "C6"},
        {{C3, E3 - 1, G3, A3}, "Cm6"},
        {{C3, E3, G3, A3 + 1}, "C7"},  // Bb
        {{C3, E3, G3, B3}, "Cmaj7"},
        {{C3, E3 - 1, G3, A3 + 1}, "Cm7"},
        {{C3, E3 - 1, G3, B3}, "CmMaj7"},
        {{C3, E3 - 1, G3 - 1}, "Cdim"},
        {{C3, E3 - 1, G3 - 1, A3}, "Cdim7"},
        {{C3, E3 - 1, G3 - 1, A3 + 1}, "Cm7b5"},
        {{C3, E3, G3 + 1}, "Caug"},
        {{C3, D3, G3}, "Csus2"},
        {{C3, F3, G3}, "Csus4"},
        {{C3, F3, G3, A3 + 1}, "C7sus4"},
        {{C3, E3, G3, D4}, "Cadd9"},
        {{C3, E3, G3, A3 + 1, D4}, "C9"},
        {{C3, E3 - 1, G3, A3 + 1, D4}, "Cm9"},
        {{C3, E3, G3, B3, D4}, "Cmaj9"},
        {{C3, G3, A3 + 1, D4, F4}, "C11"},
        {{C3, E3, G3, A3 + 1, D4, A4}, "C13"},
    };
    for (const auto& c : cases) EXPECT_EQ(named(c.pitches), c.want) << c.want;
}

TEST(ChordNamer, SpellsEveryRootInItsKey) {
    // A major triad and a minor seventh on each of the twelve roots, in a
    // key where the root is diatonic.
    const struct {
        // The root counts semitones above C. Roots 1, 6 and 8 come twice, once in a flat key and
        // once in a sharp one: 49 is Db under four flats and C# under four sharps.
        int root;
        Key key;
        const char* major;
        const char* m7;
    } cases[] = {
        {0, {0, false}, "C", "Cm7"},    {1, {-4, false}, "Db", "Dbm7"},
        {1, {4, false}, "C#", "C#m7"},  {2, {2, false}, "D", "Dm7"},
        {3, {-3, false}, "Eb", "Ebm7"}, {4, {4, false}, "E", "Em7"},
        {5, {-1, false}, "F", "Fm7"},   {6, {2, false}, "F#", "F#m7"},
        {6, {-6, false}, "Gb", "Gbm7"}, {7, {1, false}, "G", "Gm7"},
        {8, {-4, false}, "Ab", "Abm7"}, {8, {4, false}, "G#", "G#m7"},
        {9, {0, false}, "A", "Am7"},    {10, {-1, false}, "Bb", "Bbm7"},
        {11, {2, false}, "B", "Bm7"},
    };
    for (const auto& c : cases) {
        // For root 10, r is 58 and the minor seventh is 58, 61, 65, 68. The sums are ints, so the
        // casts are needed for the braces to compile.
        const uint8_t r = uint8_t(C3 + c.root);
        EXPECT_EQ(named({r, uint8_t(r + 4), uint8_t(r + 7)}, c.key), c.major) << c.major;
        EXPECT_EQ(named({r, uint8_t(r + 3), uint8_t(r + 7), uint8_t(r + 10)}, c.key), c.m7) << c.m7;
    }
}

TEST(ChordNamer, ReadsInversionsGapsAndDoublingsByTheBass) {
    const struct {
        // The bass is the first pitch of a row. Subtracting 12 drops a note an octave, so E3 - 12
        // is 40, a guitar's low E.
        std::vector<uint8_t> pitches;
        Key key;
        const char* want;
    } cases[] = {
        {{E3, G3, C4}, {}, "C/E"},  // first inversion
        {{G3, C4, E4}, {}, "C/G"},  // second inversion
        {{A3 + 1, D4, F4, A4}, {-1, false}, "Bbmaj7"},
        {{C3, E3, A3 + 1}, {}, "C7"},              // no fifth
        {{C3, E3 - 1, A3 + 1}, {}, "Cm7"},         // no fifth
        {{C3, E3, B3}, {}, "Cmaj7"},               // no fifth
        {{C3, G3, C4, E4, G4, C4 + 12}, {}, "C"},  // an open C shape, notes doubled
        {{E3 - 12, B3 - 12, E3, G3 + 1, B3, E4}, {4, false}, "E"},
        {{C3, E3, G3, A3}, {}, "C6"},        // C E G A over C
        {{A3 - 12, C3, E3, G3}, {}, "Am7"},  // the same notes over A
        {{F3 + 1 - 12, A3 - 12, C4 + 1, E4}, {3, false}, "F#m7"},
        {{B3 - 12, F3, A3, D4}, {2, false}, "Bm7b5"},
        {{D3, A3, C4 + 1, F4 + 1}, {2, false}, "Dmaj7"},
        {{A3 - 12, E3, G3, C4 + 1}, {0, false}, "A7"},
        {{G3 - 12, B3 - 12, D3, F3}, {}, "G7"},
        {{E3 - 12, B3 - 12, E3, A3, B3, E4}, {1, false}, "Esus4"},
        {{C3, E3, G3, D4, E4}, {}, "Cadd9"},
        {{G3 - 12 + 1, D3 + 1, F3 + 1, B3}, {4, false}, "G#m7"},
        {{E3 - 12, B3 - 12, D3, G3, B3, E4}, {1, false}, "Em7"},
    };
    for (const auto& c : cases) EXPECT_EQ(named(c.pitches, c.key), c.want) << c.want;
}

TEST(ChordNamer, NamesNothingWithoutAChord) {
    // C with E stays unnamed although C with G is C5 in the first table. The last row is out of
    // ascending order: 48, 61, 55.
    const std::vector<std::vector<uint8_t>> cases = {
        {}, {C3}, {C3, C4}, {C3, E3}, {C3, D3}, {C3, C4 + 1, D4}, {C3, C4 + 1, G3},
    };
    for (const auto& pitches : cases) EXPECT_EQ(named(pitches), "") << pitches.size() << " notes";
}

}  // namespace
}  // namespace tabkit
