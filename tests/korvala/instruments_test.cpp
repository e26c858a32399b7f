// korvala's instruments as users meet them: the tab of each on a small song
// checked whole, the banjo's short fifth string, the re-entrant ukulele, the
// automatic choice by program, the octave per track and the errors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "run_program.h"

namespace {

const std::string kScratch = SCRATCH_ROOT;

struct Onset {
    std::vector<uint8_t> pitches;  // sounding together, a quarter note long
};

// One track of quarter-note columns on channel 1, after a program change
// when program >= 0.
Bytes one_track_song(const std::vector<Onset>& onsets, int program = -1) {
    Bytes events;
    if (program >= 0) append(events, {{0x00, 0xC0, uint8_t(program)}});
    for (const Onset& o : onsets) {
        for (uint8_t p : o.pitches) append(events, {note_on(0, p)});
        for (std::size_t i = 0; i < o.pitches.size(); ++i)
            append(events, {note_off(i == 0 ? 96 : 0, o.pitches[i])});
    }
    append(events, {end_of_track()});
    return smf(0, 96, {track(events)});
}

// The instrument's open strings as one chord, its highest open string two
// frets up, its lowest three frets up.
TEST(KorvalaInstruments, EachInstrumentsTabWhole) {
    const struct {
        const char* name;
        std::vector<uint8_t> open;  // the standard tuning, as the strings lie
    } cases[] = {
        {"guitar", {40, 45, 50, 55, 59, 64}},
        {"guitar7", {35, 40, 45, 50, 55, 59, 64}},
        {"guitar8", {30, 35, 40, 45, 50, 55, 59, 64}},
        {"baritone", {35, 40, 45, 50, 54, 59}},
        {"12-string", {40, 45, 50, 55, 59, 64}},
        {"bass", {28, 33, 38, 43}},
        {"bass5", {23, 28, 33, 38, 43}},
        {"bass6", {23, 28, 33, 38, 43, 48}},
        {"ukulele", {67, 60, 64, 69}},
        {"mandolin", {55, 62, 69, 76}},
        {"tenor-banjo", {48, 55, 62, 69}},
        {"banjo", {67, 50, 55, 59, 62}},
    };
    ScratchDir dir(kScratch + "/instruments");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t highest = *std::max_element(c.open.begin(), c.open.end());
        const uint8_t lowest = *std::min_element(c.open.begin(), c.open.end());
        const std::string file = std::string(c.name) + ".mid";
        dir.write(file,
                  one_track_song({{c.open}, {{uint8_t(highest + 2)}}, {{uint8_t(lowest + 3)}}}));
        auto r = run_program(KORVALA, {"--instrument", c.name, file}, "", dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, read_file(std::string(EXPECTED_DIR) + "/instruments/" + c.name + ".txt"));
    }
}

// The classic placement on other string counts: the open strings as a
// chord, a run up from the lowest string by fifths and fourths (the hand
// follows, the higher string wins a tie), a note below the lowest string and
// one beyond the instrument's frets.
TEST(KorvalaInstruments, ClassicPlacementTabWhole) {
    const struct {
        const char* name;
        std::vector<uint8_t> open;
        uint8_t beyond;  // one above the highest fret of the highest string
    } cases[] = {
        {"bass", {28, 33, 38, 43}, 64},
        {"guitar7", {35, 40, 45, 50, 55, 59, 64}, 86},
        {"ukulele", {67, 60, 64, 69}, 85},
        {"banjo", {67, 50, 55, 59, 62}, 85},
    };
    ScratchDir dir(kScratch + "/classic-instruments");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t lowest = *std::min_element(c.open.begin(), c.open.end());
        std::vector<Onset> onsets = {{c.open}};
        for (int step : {0, 7, 12, 17, 19, 24, 29, 31})
            onsets.push_back({{uint8_t(lowest + step)}});
        onsets.push_back({{uint8_t(lowest - 1)}});
        onsets.push_back({{c.beyond}});
        const std::string file = std::string("classic-") + c.name + ".mid";
        dir.write(file, one_track_song(onsets));
        auto r =
            run_program(KORVALA, {"--instrument", c.name, "--fingering", "classic", file}, "", dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out,
                  read_file(std::string(EXPECTED_DIR) + "/instruments/classic-" + c.name + ".txt"));
    }
}

struct Placed {
    int pitch, string, fret;  // string 1 the tab's top line
    bool operator==(const Placed&) const = default;
};

void PrintTo(const Placed& p, std::ostream* out) {
    *out << "pitch " << p.pitch << " string " << p.string << " fret " << p.fret;
}

// Every note of the first track as the JSON places it; string 0 when unplaced.
std::vector<Placed> placed(const std::string& document) {
    std::vector<Placed> out;
    const nlohmann::json doc = nlohmann::json::parse(document);
    for (const auto& column : doc.at("tracks").at(0).at("columns"))
        for (const auto& n : column.at("notes"))
            out.push_back({n.at("pitch").get<int>(), n.value("string", 0), n.value("fret", -1)});
    return out;
}

// The fifth string lies on the tab's bottom line (string 5), starts at the
// fifth fret and holds nothing below its open G4; a capo below the fifth
// fret leaves it open, one above holds it too.
TEST(KorvalaInstruments, BanjosShortFifthString) {
    const struct {
        const char* what;
        std::vector<Onset> onsets;
        std::vector<std::string> options;
        std::vector<Placed> want;
        int capo = 0;
    } cases[] = {
        {"the open G chord, every string open",
         {{{67, 50, 55, 59, 62}}},
         {},
         {{67, 5, 0}, {50, 4, 0}, {55, 3, 0}, {59, 2, 0}, {62, 1, 0}}},
        {"A4 over the four long strings open: the fifth string's seventh fret",
         {{{50, 55, 59, 62, 69}}},
         {},
         {{50, 4, 0}, {55, 3, 0}, {59, 2, 0}, {62, 1, 0}, {69, 5, 7}}},
        {"F#4 lies below the fifth string: with the first string taken by A4 it goes elsewhere",
         {{{66, 69}}},
         {},
         {}},
        {"a capo on 2 raises the long strings and leaves the fifth",
         {{{67, 52, 57, 61, 64}}},
         {"--capo", "2"},
         {{67, 5, 0}, {52, 4, 0}, {57, 3, 0}, {61, 2, 0}, {64, 1, 0}},
         2},
        {"a capo on 7 holds the fifth string too: open, it sounds A4",
         {{{57, 62, 66, 69, 71}}},
         {"--capo", "7"},
         {{57, 4, 0}, {62, 3, 0}, {66, 2, 0}, {69, 5, 0}, {71, 1, 2}},
         7},
    };
    ScratchDir dir(kScratch + "/banjo");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = "banjo" + std::to_string(n++) + ".mid";
        dir.write(file, one_track_song(c.onsets));
        std::vector<std::string> args{"--instrument", "banjo", "-f", "json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(file);
        auto r = run_program(KORVALA, args, "", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Placed> got = placed(r.out);
        if (!c.want.empty()) {
            EXPECT_EQ(got, c.want);
        }
        // Frets count from the capo: the neck's fret is fret + capo.
        const int open = 67 + std::max(c.capo - 5, 0);
        for (const Placed& p : got) {
            if (p.string != 5) continue;
            EXPECT_GE(p.pitch, open) << "below the fifth string's open note";
            EXPECT_TRUE(p.fret == 0 || p.fret + c.capo >= 6)
                << "the fifth string has no frets 1 to 5";
            EXPECT_EQ(p.fret == 0 ? open : 67 + p.fret + c.capo - 5, p.pitch)
                << "its frets are the neck's";
        }
    }
}

// G4 C4 E4 A4: the G string lies above the C, so a note below G4 never goes
// on it and two notes that only the C string holds cannot both be placed.
TEST(KorvalaInstruments, ReEntrantUkulele) {
    const struct {
        const char* tuning;
        std::vector<uint8_t> chord;
        std::vector<Placed> want;
    } cases[] = {
        {"standard", {60, 64, 67, 69}, {{60, 3, 0}, {64, 2, 0}, {67, 4, 0}, {69, 1, 0}}},
        {"standard",
         {60, 62},
         {{60, 0, -1}, {62, 3, 2}}},  // both only on the C string: the higher is kept
        {"low-g", {60, 62}, {{60, 3, 0}, {62, 4, 7}}},  // the low G string holds D4
        {"standard", {59}, {{59, 0, -1}}},              // B3 lies below the neck
    };
    ScratchDir dir(kScratch + "/ukulele");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tuning) + " " + testing::PrintToString(c.chord));
        const std::string file = "uke" + std::to_string(n++) + ".mid";
        dir.write(file, one_track_song({{c.chord}}));
        auto r = run_program(KORVALA,
                             {"--instrument", "ukulele", "--tuning", c.tuning, "-f", "json", file},
                             "", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(placed(r.out), c.want);
    }
    // Every note from C4 to G4 in the re-entrant tuning: none on the G string.
    std::vector<Onset> scale;
    for (uint8_t p = 60; p < 67; ++p) scale.push_back({{p}});
    dir.write("scale.mid", one_track_song(scale));
    auto r = run_program(KORVALA, {"--instrument", "ukulele", "-f", "json", "scale.mid"}, "", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Placed& p : placed(r.out)) EXPECT_NE(p.string, 4) << p.pitch;
}

// Each track's instrument by its program, as its tab's tuning says.
TEST(KorvalaInstruments, ChosenFromTheProgram) {
    const struct {
        int program;  // -1: none
        std::vector<uint8_t> notes;
        const char* want;  // the instrument of the track's tab
    } cases[] = {
        {24, {52}, "guitar"},     {29, {52}, "guitar"}, {32, {40}, "bass"},   {33, {40}, "bass"},
        {39, {40}, "bass"},       {40, {52}, "guitar"}, {105, {67}, "banjo"}, {0, {40}, "guitar"},
        {-1, {52, 64}, "guitar"}, {-1, {33}, "bass"},  // no program, a line only a bass holds
    };
    ScratchDir dir(kScratch + "/programs");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("program " + std::to_string(c.program));
        const std::string file = "p" + std::to_string(n++) + ".mid";
        std::vector<Onset> onsets;
        for (uint8_t p : c.notes) onsets.push_back({{p}});
        dir.write(file, one_track_song(onsets, c.program));
        auto r = run_program(KORVALA, {"-f", "json", file}, "", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // The document's tuning is the guitar's; a track of another instrument names its own.
        const auto doc = nlohmann::json::parse(r.out);
        EXPECT_FALSE(doc.at("tuning").contains("instrument"));
        const auto& track = doc.at("tracks").at(0);
        EXPECT_EQ(track.contains("tuning") ? track.at("tuning").at("instrument").get<std::string>()
                                           : "guitar",
                  c.want);
    }
    // A bass track is the same object with a guitar beside it.
    Bytes guitar = cat({{0x00, 0xC0, 25}, note_on(0, 52), note_off(96, 52), end_of_track()});
    Bytes bass =
        cat({{0x00, 0xC1, 33}, note_on(0, 40, 0x40, 1), note_off(96, 40, 1), end_of_track()});
    dir.write("band.mid", smf(1, 96, {track(guitar), track(bass)}));
    auto r = run_program(KORVALA, {"-f", "json", "band.mid"}, "", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_FALSE(doc.at("tuning").contains("instrument"));
    EXPECT_FALSE(doc.at("tracks").at(0).contains("tuning"));
    EXPECT_EQ(doc.at("tracks").at(1).at("tuning").at("instrument"), "bass");
}

// --transpose auto picks each track's octave for its own instrument: a bass
// line at bass pitch stays, a guitar part an octave low goes up, where one
// shift for both would move them together.
TEST(KorvalaInstruments, OctavePerTrack) {
    Bytes guitar = cat({{0x00, 0xC0, 25},
                        note_on(0, 28),
                        note_off(96, 28),
                        note_on(0, 35),
                        note_off(96, 35),
                        end_of_track()});
    Bytes bass = cat({{0x00, 0xC1, 33},
                      note_on(0, 28, 0x40, 1),
                      note_off(96, 28, 1),
                      note_on(0, 33, 0x40, 1),
                      note_off(96, 33, 1),
                      end_of_track()});
    ScratchDir dir(kScratch + "/octaves");
    dir.write("band.mid", smf(1, 96, {track(guitar), track(bass)}));
    auto r = run_program(KORVALA, {"--transpose", "auto", "-f", "json", "band.mid"}, "", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.err,
        "korvala: --transpose auto: track 1 (guitar): +12 semitones (2 of 2 notes on the neck)\n"
        "korvala: --transpose auto: track 2 (bass): 0 semitones (2 of 2 notes on the neck)\n");
    const auto tracks = nlohmann::json::parse(r.out).at("tracks");
    EXPECT_EQ(tracks.at(0).at("columns").at(0).at("notes").at(0).at("pitch"), 40);
    EXPECT_EQ(tracks.at(1).at("columns").at(0).at("notes").at(0).at("pitch"), 28);
    // One instrument for both: one shift, as ever.
    auto one = run_program(KORVALA, {"--transpose", "auto", "--instrument", "guitar", "band.mid"},
                           "", dir);
    EXPECT_EQ(one.err, "korvala: --transpose auto: +12 semitones (4 of 4 notes on the neck)\n");
}

// The banjo's short fifth string reaches no higher than the first string's
// fret 22 (C6): D#6 to F6 lie beyond the neck, so an octave down puts three
// of the four notes on it, where counting the fifth string from its open G4
// with the neck's 22 frets put them all on at 0.
TEST(KorvalaInstruments, OctaveOfTheBanjosShortString) {
    ScratchDir dir(kScratch + "/banjo-octave");
    dir.write("high.mid", one_track_song({{{87}}, {{88}}, {{89}}, {{60}}}, 105));
    auto r = run_program(KORVALA, {"--transpose", "auto", "high.mid"}, "", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "korvala: --transpose auto: track 1 (banjo): -12 semitones (3 of 4 notes on the "
              "neck)\n");
}

// A bass hand holds three frets unless --max-span says more: F1 and F#2
// need frets 1 and 4 wherever they go, wider than the bass's span and
// within the guitar's.
TEST(KorvalaInstruments, SpanOfTheInstrument) {
    const struct {
        std::vector<std::string> options;
        const char* wide;
    } cases[] = {
        {{"--instrument", "bass"}, "; 1 of 1 columns wider than the span"},
        {{"--instrument", "bass", "--max-span", "4"}, "; 0 of 1 columns wider than the span"},
    };
    ScratchDir dir(kScratch + "/spans");
    dir.write("wide.mid", one_track_song({{{29, 42}}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--stats", "wide.mid"});
        auto r = run_program(KORVALA, args, "", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, testing::HasSubstr(c.wide));
        EXPECT_THAT(r.out, testing::HasSubstr("D|-4-"));
        EXPECT_THAT(r.out, testing::HasSubstr("E|-1-"));
    }
}

TEST(KorvalaInstruments, ErrorsNameTheChoices) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--instrument", "sitar"},
         "korvala: --instrument: unknown instrument 'sitar': give one of guitar, guitar7, guitar8, "
         "baritone, "
         "12-string, bass, bass5, bass6, ukulele, mandolin, tenor-banjo, banjo\n"},
        {{"--instrument", "bass", "--tuning", "E1,A1,D2,G2,C3"},
         "korvala: --tuning: tuning 'E1,A1,D2,G2,C3': 5 notes, but the bass has 4 strings\n"},
        {{"--tuning", "E1,A1,D2"},
         "korvala: --tuning: tuning 'E1,A1,D2': 3 notes, expected 4 to 8 low to high\n"},
        {{"--instrument", "bass", "-f", "classic"},
         "korvala: --instrument: not with --format classic, tabcli's six-string report\n"},
        {{"-f", "classic", "--tuning", "E1,A1,D2,G2"},
         "korvala: --tuning: tuning 'E1,A1,D2,G2': 4 notes, expected six low to high\n"},
    };
    ScratchDir dir(kScratch + "/instrument-errors");
    dir.write("song.mid", one_track_song({{{40}}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.push_back("song.mid");
        auto r = run_program(KORVALA, args, "", dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
