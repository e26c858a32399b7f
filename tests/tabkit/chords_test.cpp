#include "tabkit/bridge/chords.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tab.h"
#include "tabkit/model/tuning.h"

namespace tabkit {
namespace {

// One column of frets, lowest string first, -1 for a string not played.
struct Shape {
    Track track;
    TabTrack tab;
    explicit Shape(std::array<int, 6> frets) {
        for (std::size_t s = 0; s < 6; s++) {
            if (frets[s] < 0) continue;
            track.notes.push_back({0, 96, 0, 0, 100});
            tab.placements.push_back({int8_t(s), int8_t(frets[s]), Unplaced::NoFreeString});
        }
        tab.track = &track;
        tab.columns.push_back({0, uint32_t(track.notes.size())});
    }
};

TEST(ChordName, NamesTheSoundingChordInTuningAndCapo) {
    const struct {
        std::array<int, 6> frets;
        const char* tuning;
        int capo;
        const char* want;
    } cases[] = {
        {{0, 2, 2, 0, 0, 0}, "standard", 0, "Em"},     {{-1, 3, 2, 0, 1, 0}, "standard", 0, "C"},
        {{3, 2, 0, 0, 0, 2}, "standard", 0, "G7"},     // the namer's "seventh" is the major seventh
        {{0, 2, 2, 0, 0, 0}, "standard", 2, "Fm#"},    // the namer's spelling of F sharp minor
        {{0, 0, 0, 2, 3, 2}, "standard", 0, ""},       // E A D A D F#: no chord
        {{0, 0, 0, 2, 3, 2}, "drop-d", 0, "D"},        // D A D A D F#
        {{-1, -1, -1, -1, -1, 3}, "standard", 0, ""},  // a single note
        {{-1, -1, -1, -1, -1, -1}, "standard", 0, ""},
    };
    for (const auto& c : cases) {
        Shape shape(c.frets);
        EXPECT_EQ(chord_name(shape.tab, shape.tab.columns[0], parse_tuning(c.tuning), c.capo),
                  c.want)
            << c.tuning << " capo " << c.capo << " want " << c.want;
    }
}

TEST(ChordName, LeavesTheCoreStateAsItWas) {
    reset_globals();
    tune_dropd();
    int16_t strings[6], found[48];
    std::memcpy(strings, note_vect, sizeof strings);
    std::memcpy(found, found_chords, sizeof found);
    Shape em({0, 2, 2, 0, 0, 0});
    EXPECT_EQ(chord_name(em.tab, em.tab.columns[0], parse_tuning("standard"), 0), "Em");
    EXPECT_EQ(std::memcmp(strings, note_vect, sizeof strings), 0);
    EXPECT_EQ(std::memcmp(found, found_chords, sizeof found), 0);
    reset_globals();
}

}  // namespace
}  // namespace tabkit
