// The techniques of a track read by stretches side by side: whatever the cut,
// the list is the one the whole track read as one stretch gives. Runs of
// chugs, legato runs and a wheel's curve crossing a cut are where a stretch
// must look past its own notes.

#include "tabkit/model/techniques.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tabkit/model/columns.h"
#include "tabkit/model/song.h"

namespace tabkit {
namespace {

constexpr int kDivision = 480;

// A guitar track of phrases that give every rule something to find: chugs
// (short repeats of one pitch), legato steps and slides softer than the
// picked note, chords, a second channel, the muted and harmonics programs,
// bends and wobbles on the wheel, the modulation wheel.
Song busy_song(uint32_t seed, std::size_t phrases) {
    std::mt19937 random(seed);
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    Song song;
    song.division = kDivision;
    song.tempo_map = {TempoChange{}};
    Track track;
    track.number = 1;
    track.program = 29;
    Tick at = 0;
    auto note = [&](Tick start, int pitch, uint32_t length, int velocity, int channel = 0) {
        track.notes.push_back({start, length, uint8_t(pitch), uint8_t(channel), uint8_t(velocity)});
    };
    auto control = [&](Tick tick, Control::Kind kind, int number, int value, int channel = 0) {
        track.controls.push_back({tick, uint8_t(channel), kind, uint8_t(number), uint16_t(value)});
    };
    for (std::size_t p = 0; p < phrases; ++p) {
        const int pitch = 52 + int(below(12));
        switch (below(8)) {
        case 0:  // chugs, runs of 2 to 9
            for (uint32_t k = 0, n = 2 + below(8); k < n; ++k, at += kDivision / 4)
                note(at, pitch, kDivision / 16, 90);
            break;
        case 1:  // the muted program, low, with a quiet dead note
            control(at, Control::Kind::Program, 0, 28);
            for (uint32_t k = 0; k < 3; ++k, at += kDivision / 2)
                note(at, 40 + int(below(6)), kDivision / 16, k == 1 ? 10 : 90);
            control(at, Control::Kind::Program, 0, 29);
            break;
        case 2:  // a legato run: picked, then softer steps, some a slide away
            for (uint32_t k = 0, n = 2 + below(6); k < n; ++k, at += kDivision / 4)
                note(at, pitch + int(below(9)) - 4 + (below(4) == 0 ? 8 : 0), kDivision / 4,
                     k == 0 ? 100 : 60 + int(below(40)));
            break;
        case 3:  // a chord, then a note alone
            for (int s = 0; s < 3; ++s) note(at, pitch + 4 * s, kDivision, 80);
            at += kDivision;
            note(at, pitch, kDivision / 2, 80);
            at += kDivision / 2;
            break;
        case 4:  // a bend, a wobble or a glide on the wheel
            control(at - 1, Control::Kind::Wheel, 0, 8192);
            for (uint32_t k = 1, n = 1 + below(8); k <= n; ++k)
                control(at + k * kDivision / 8, Control::Kind::Wheel, 0,
                        8192 + (k % 2 == 1 ? 1 : -1) * int(below(3000)));
            note(at, pitch, kDivision + kDivision / 2, 90);
            at += kDivision + kDivision / 2;
            control(at, Control::Kind::Wheel, 0, 8192);
            note(at, pitch + 2, kDivision / 2, 90);
            at += kDivision / 2;
            break;
        case 5:  // harmonics
            control(at, Control::Kind::Program, 0, 31);
            note(at, pitch + 12, kDivision, 80);
            at += kDivision;
            control(at, Control::Kind::Program, 0, 29);
            break;
        case 6:  // the modulation wheel over a held note, a second channel beside it
            control(at, Control::Kind::Controller, 1, 64);
            note(at, pitch, kDivision * 2, 80);
            note(at + kDivision / 2, pitch + 7, kDivision / 4, 70, 1);
            note(at + kDivision, pitch + 9, kDivision / 4, 60, 1);
            control(at + kDivision * 2, Control::Kind::Controller, 1, 0);
            at += kDivision * 2;
            break;
        default:  // repeats just too long to chug, and a rest
            for (uint32_t k = 0; k < 4; ++k, at += kDivision / 4)
                note(at, pitch, kDivision / 5, 80);
            at += kDivision;
            break;
        }
    }
    std::stable_sort(track.notes.begin(), track.notes.end(),
                     [](const Note& a, const Note& b) { return a.start < b.start; });
    std::stable_sort(track.controls.begin(), track.controls.end(),
                     [](const Control& a, const Control& b) { return a.tick < b.tick; });
    song.tracks.push_back(std::move(track));
    return song;
}

// An entry with its curve, for comparing lists made from different pools.
struct Read {
    NoteTechniques entry;
    std::vector<BendPoint> curve;
};

void expect_same(const Read& a, const Read& b) {
    const NoteTechniques& x = a.entry;
    const NoteTechniques& y = b.entry;
    EXPECT_EQ(x.note, y.note);
    EXPECT_EQ(x.from, y.from);
    EXPECT_EQ(x.to, y.to);
    EXPECT_EQ(x.legato_to, y.legato_to);
    EXPECT_EQ(x.bend_cents, y.bend_cents);
    EXPECT_EQ(x.bend, y.bend);
    EXPECT_EQ(x.legato, y.legato);
    EXPECT_EQ(x.slide_in, y.slide_in);
    EXPECT_EQ(x.slide_out, y.slide_out);
    EXPECT_EQ(x.harmonic, y.harmonic);
    EXPECT_EQ(x.vibrato, y.vibrato);
    EXPECT_EQ(x.slide_to_next, y.slide_to_next);
    EXPECT_EQ(x.slid_into, y.slid_into);
    EXPECT_EQ(x.palm_mute, y.palm_mute);
    EXPECT_EQ(x.let_ring, y.let_ring);
    EXPECT_EQ(x.dead, y.dead);
    ASSERT_EQ(a.curve.size(), b.curve.size());
    for (std::size_t k = 0; k < a.curve.size(); ++k) {
        EXPECT_EQ(a.curve[k].offset, b.curve[k].offset);
        EXPECT_EQ(a.curve[k].cents, b.curve[k].cents);
    }
}

std::vector<Read> read_by_stretches(const Song& song, const TabTrack& tab, std::size_t length,
                                    bool accented) {
    const TrackControls controls(*tab.track);
    std::vector<StretchTechniques> parts;
    for (std::size_t first = 0; first < tab.track->notes.size(); first += length)
        parts.push_back(note_techniques(song, tab, controls, first, first + length));
    const TechniqueList list = detect_techniques(tab, parts, accented);
    std::vector<Read> out;
    for (const NoteTechniques& t : list) {
        Read r{t, {}};
        for (const BendPoint& p : list.curve(t)) r.curve.push_back(p);
        out.push_back(r);
    }
    return out;
}

TEST(TechniqueStretches, AnyCutReadsAsTheWholeTrack) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const Song song = busy_song(seed, 400);
        TabTrack tab;
        tab.track = &song.tracks[0];
        tab.columns = make_columns(song, *tab.track, 0, 6);
        for (bool accented : {false, true}) {
            const std::vector<Read> whole =
                read_by_stretches(song, tab, tab.track->notes.size(), accented);
            ASSERT_GT(whole.size(), 100u);
            for (std::size_t length : {1, 2, 3, 5, 16, 333}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", stretches of " +
                             std::to_string(length) + (accented ? ", accented" : ""));
                const std::vector<Read> cut = read_by_stretches(song, tab, length, accented);
                ASSERT_EQ(cut.size(), whole.size());
                for (std::size_t i = 0; i < cut.size(); ++i) {
                    SCOPED_TRACE("entry " + std::to_string(i));
                    expect_same(cut[i], whole[i]);
                }
            }
        }
    }
}

// Every rule the busy song is made to exercise fires, so the comparison
// above covers each path across a cut.
TEST(TechniqueStretches, TheBusySongShowsEveryRule) {
    const Song song = busy_song(7, 400);
    TabTrack tab;
    tab.track = &song.tracks[0];
    tab.columns = make_columns(song, *tab.track, 0, 6);
    const TechniqueList list = detect_techniques(song, tab, false);
    bool chug = false, legato = false, slide = false, bend = false, vibrato = false,
         harmonic = false, dead = false, ring = false;
    for (const NoteTechniques& t : list) {
        chug = chug || (t.palm_mute && song.tracks[0].notes[t.note].pitch >= 52);
        legato = legato || t.legato != Legato::None;
        slide = slide || t.slid_into;
        bend = bend || t.bend != BendKind::None;
        vibrato = vibrato || t.vibrato;
        harmonic = harmonic || t.harmonic != Harmonic::None;
        dead = dead || t.dead;
        ring = ring || t.let_ring;
    }
    EXPECT_TRUE(chug);
    EXPECT_TRUE(legato);
    EXPECT_TRUE(slide);
    EXPECT_TRUE(bend);
    EXPECT_TRUE(vibrato);
    EXPECT_TRUE(harmonic);
    EXPECT_TRUE(dead);
    EXPECT_TRUE(ring);
}

}  // namespace
}  // namespace tabkit
