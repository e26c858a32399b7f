// The MusicXML writer over songs built in code, read back with pugixml.

#include "tabkit/writers/musicxml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "first_difference.h"
#include "score_reader.h"
#include "seeded_rng.h"
#include "song_fixtures.h"
#include "tabkit/model/tuning.h"
#include "tabkit/runtime/parallel.h"

namespace {

using fixtures::Fixture;
using fixtures::kBar;
using fixtures::kQ;
using fixtures::SongRecipe;
using tabkit::MusicXmlOptions;

std::string write(const Fixture& f, const MusicXmlOptions& options) {
    std::ostringstream out;
    tabkit::write_musicxml(out, f.song(), f.tabs(), options);
    return out.str();
}

const SongRecipe& song_named(const std::string& name) {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. A misspelt name throws instead of giving an empty song.
    static const std::vector<SongRecipe> songs = fixtures::rhythm_songs();
    for (const SongRecipe& s : songs) {
        if (s.name == name) return s;
    }
    throw std::runtime_error("no fixture " + name);
}

score::Event ev(fixtures::Tick start, fixtures::Tick length, std::vector<int> pitches) {
    return {int64_t(start), int64_t(length),
            std::move(pitches)};  // fixtures' division equals the divisions
}

// Every fixture, with the automatic grid, a sixteenth grid and the notation
// staff: measures complete, ties and tuplets closed, every placed note on the
// tab staff with its pitch, string and fret.
TEST(WriteMusicxml, EveryLayoutAddsUpAndKeepsThePlacements) {
    for (const SongRecipe& recipe : fixtures::rhythm_songs()) {
        const Fixture f(recipe);
        for (const auto& [grid, notation] : {std::pair{0, false}, {16, false}, {0, true}}) {
            SCOPED_TRACE(recipe.name + " grid " + std::to_string(grid) +
                         (notation ? " with notation" : ""));
            MusicXmlOptions o = f.options();
            o.grid = grid;
            o.notation = notation;
            const std::string xml = write(f, o);
            EXPECT_THAT(
                xml, testing::StartsWith(
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE score-partwise"));
            const score::Score s = score::read_score(xml);
            EXPECT_THAT(s.problems, testing::IsEmpty());
            const std::vector<TabNotes> expected = f.expected();
            ASSERT_EQ(s.parts.size(), expected.size());
            const int tab_staff = notation ? 2 : 1;
            for (size_t p = 0; p < expected.size(); ++p) {
                if (notation) {
                    EXPECT_EQ(s.parts[p].tab_notes.count(1), 0u) << "frets on the standard staff";
                }
                EXPECT_EQ(s.parts[p].tab_notes.at(tab_staff), expected[p]) << "part " << p + 1;
            }
        }
    }
}

// Onsets, lengths after joining ties, and chords, in file ticks.
TEST(WriteMusicxml, NoteValuesFollowTheTiming) {
    const struct {
        const char* song;
        std::vector<score::Event> want;
    } cases[] = {
        {"cut_by_onset", {ev(0, kQ, {64}), ev(kQ, kQ / 2, {67}), ev(2 * kQ, kQ, {69})}},
        {"long_note", {ev(kQ, 3 * kBar, {40}), ev(13 * kQ, kQ, {64})}},
        {"ties_over_bars",
         {ev(0, kQ, {52}), ev(kQ, kQ, {55}), ev(2 * kQ, kQ, {57}), ev(3 * kQ, 2 * kQ, {59}),
          ev(5 * kQ, 2 * kQ, {60}), ev(7 * kQ, 2 * kQ, {62}), ev(9 * kQ, kQ, {64}),
          ev(10 * kQ, kQ, {65}), ev(11 * kQ, kQ, {67})}},
        {"triplets",
         {ev(0, 32, {64}), ev(32, 32, {65}), ev(64, 32, {66}), ev(96, 32, {67}), ev(128, 32, {68}),
          ev(160, 32, {69}), ev(192, 64, {60}), ev(256, 64, {62}), ev(320, 64, {64}),
          ev(kBar, kQ, {55}), ev(kBar + kQ, kQ, {57}), ev(kBar + 2 * kQ, kQ, {59}),
          ev(kBar + 3 * kQ, kQ, {60})}},
        {"six_eight",
         {ev(0, 48, {64}), ev(48, 48, {62}), ev(96, 48, {60}), ev(144, 48, {59}), ev(192, 48, {57}),
          ev(240, 48, {55}), ev(288, 144, {52}), ev(432, 144, {57}), ev(576, 48, {60}),
          ev(672, 48, {62}), ev(768, 48, {64})}},
        {"chord_every_beat",
         {ev(0, kQ, {40, 47, 52, 55, 59, 64}), ev(kQ, kQ, {45, 52, 57, 61, 64}),
          ev(2 * kQ, kQ, {40, 47, 52, 55, 59, 64}), ev(3 * kQ, kQ, {45, 52, 57, 61, 64}),
          ev(4 * kQ, kQ, {40, 47, 52, 55, 59, 64}), ev(5 * kQ, kQ, {45, 52, 57, 61, 64}),
          ev(6 * kQ, kQ, {40, 47, 52, 55, 59, 64}), ev(7 * kQ, kQ, {45, 52, 57, 61, 64})}},
        {"pickup",
         {ev(3 * kQ, kQ / 2, {59}), ev(3 * kQ + kQ / 2, kQ / 2, {62}), ev(kBar, kQ, {64}),
          ev(kBar + kQ, kQ, {62}), ev(kBar + 2 * kQ, kQ, {60}), ev(kBar + 3 * kQ, kQ, {59}),
          ev(2 * kBar, kQ, {57})}},
        {"tempo_change",
         {ev(0, kQ, {52}), ev(kQ, kQ, {55}), ev(2 * kQ, kQ, {57}), ev(3 * kQ, kQ, {59}),
          ev(kBar, 2 * kQ, {60}), ev(kBar + 2 * kQ, 2 * kQ, {62})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.song);
        const Fixture f(song_named(c.song));
        const score::Score s = score::read_score(write(f, f.options()));
        ASSERT_EQ(s.parts.size(), 1u);
        EXPECT_EQ(s.parts[0].divisions, f.song().division);
        EXPECT_EQ(s.parts[0].events.at(1), c.want);
    }
}

TEST(WriteMusicxml, TripletsNeedAGridThatHoldsThem) {
    const Fixture f(song_named("triplets"));
    // Six eighth triplets, and three quarter triplets of which the middle one
    // is tied across the beat: ten triplet values.
    constexpr int kTripletValues = 10;
    MusicXmlOptions o = f.options();
    for (int grid : {0, 12, 24, 96, 192}) {
        o.grid = grid;
        const score::Score s = score::read_score(write(f, o));
        EXPECT_THAT(s.problems, testing::IsEmpty()) << grid;
        EXPECT_EQ(s.parts[0].triplet_notes, kTripletValues) << grid;
    }
    o.grid = 16;  // rounds the triplets onto sixteenths
    const score::Score s = score::read_score(write(f, o));
    EXPECT_EQ(s.parts[0].triplet_notes, 0);
    ASSERT_EQ(s.parts[0].divisions, 96);
    EXPECT_EQ(s.parts[0].events.at(1).front(), (score::Event{0, 24, {64}}));
}

// Each beat is straight or a triplet on its own: a triplet fill and a
// swung bar among straight eighths, and timing by hand that stays straight.
TEST(WriteMusicxml, BeatsAreStraightOrTripletsOnTheirOwn) {
    std::vector<score::Event> fill;
    const std::vector<int> pitches{60, 62, 64, 65, 67, 65, 64, 62, 60,
                                   64, 62, 60, 62, 64, 65, 67, 69};
    const std::vector<fixtures::Tick> onsets{0, 48, 96, 144, 192, 224, 256, 288, 336};
    for (size_t i = 0; i < onsets.size(); ++i) {
        const fixtures::Tick end = i + 1 < onsets.size() ? onsets[i + 1] : kBar;
        fill.push_back(ev(onsets[i], end - onsets[i], {pitches[i]}));
    }
    for (size_t i = 0; i < 8; ++i)
        fill.push_back(ev(kBar + i / 2 * kQ + (i % 2 ? 64 : 0), i % 2 ? 32 : 64,
                          {pitches[onsets.size() + i]}));
    std::vector<score::Event> by_hand;
    for (int i = 0; i < 24; ++i) {
        const fixtures::Tick step = i < 8 ? kQ / 2 : kQ / 4;
        by_hand.push_back(ev(i < 8 ? i * step : kBar + (i - 8) * step, step, {60 + i % 12}));
    }
    const struct {
        const char* song;
        int triplet_notes;
        std::vector<score::Event> want;
    } cases[] = {
        {"triplet_fill", 3 + 8, fill},
        {"by_hand", 0, by_hand},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.song);
        const Fixture f(song_named(c.song));
        const score::Score s = score::read_score(write(f, f.options()));
        EXPECT_THAT(s.problems, testing::IsEmpty());
        ASSERT_EQ(s.parts.size(), 1u);
        EXPECT_EQ(s.parts[0].triplet_notes, c.triplet_notes);
        EXPECT_EQ(s.parts[0].events.at(1), c.want);
    }
}

// A first onset in the second half of the first measure makes it a pickup,
// measure 0, holding only its last beats; one earlier leaves a full measure.
TEST(WriteMusicxml, ALateFirstOnsetMakesAPickupMeasure) {
    const struct {
        fixtures::Tick first;
        const char* opening;
        const char* then;
    } cases[] = {
        {3 * kQ + kQ / 2, "<measure number=\"0\" implicit=\"yes\">",
         "<measure number=\"1\">"},  // from the last beat
        {2 * kQ, "<measure number=\"0\" implicit=\"yes\">", "<measure number=\"1\">"},
        {kQ, "<measure number=\"1\">", "<measure number=\"2\">"},
        {0, "<measure number=\"1\">", "<measure number=\"2\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const Fixture f({"late",
                         96,
                         {{0, 4, 4}},
                         {{0, 500000}},
                         {{"Late", 24,
                           fixtures::run(c.first, kQ / 2, kQ / 2, {64, 65}) +
                               fixtures::run(kBar, kQ, kQ, {67, 69})}}});
        const std::string xml = write(f, f.options());
        ASSERT_NE(xml.find(c.opening), std::string::npos);
        EXPECT_EQ(xml.find("<measure "), xml.find(c.opening)) << "the first measure";
        EXPECT_NE(xml.find(c.then), std::string::npos);
        const score::Score s = score::read_score(xml);
        EXPECT_THAT(s.problems, testing::IsEmpty());
        EXPECT_EQ(s.parts.at(0).events.at(1).front(), ev(c.first, kQ / 2, {64}));
    }
}

// Columns that round onto one grid step become one chord, so no two chords overlap.
TEST(WriteMusicxml, OnsetsWithinAStepShareAChord) {
    const Fixture f(
        {"near_onsets",
         96,
         {{0, 4, 4}},
         {{0, 500000}},
         {{"Strum", 24,
           std::vector<fixtures::NoteSpec>{{0, 96, 40}, {2, 94, 47}, {3, 93, 52}, {96, 96, 64}}}}});
    const score::Score s = score::read_score(write(f, f.options()));
    EXPECT_THAT(s.problems, testing::IsEmpty());
    EXPECT_EQ(s.parts[0].events.at(1),
              (std::vector<score::Event>{ev(0, kQ, {40, 47, 52}), ev(kQ, kQ, {64})}));
}

// A repeated note is copied from its first print; a song with more distinct
// notes than are kept (two-note chords of every value up to a whole note and
// a half, on both staves) must come out whole after the copies start over.
TEST(WriteMusicxml, ManyDistinctNotesKeepTheirValues) {
    fixtures::TrackSpec track{"Walk", 24, {}};
    std::vector<score::Event> want;
    fixtures::Tick at = 0;
    for (int pitch = 40; pitch <= 78; ++pitch) {
        for (uint32_t steps = 1; steps <= 48; ++steps) {
            track.notes.push_back({at, 8 * steps, pitch});
            track.notes.push_back({at, 8 * steps, pitch + 5});
            want.push_back(ev(at, 8 * steps, {pitch, pitch + 5}));
            at += 8 * steps;
        }
    }
    const Fixture f({"many_values", 96, {{0, 4, 4}}, {{0, 500000}}, {track}});
    MusicXmlOptions o = f.options();
    o.notation = true;
    o.grid = 48;  // every value here is a multiple of a 48th
    const score::Score s = score::read_score(write(f, o));
    EXPECT_THAT(s.problems, testing::IsEmpty());
    EXPECT_EQ(s.parts.at(0).events.at(1), want);
    EXPECT_EQ(s.parts.at(0).tab_notes.at(2), f.expected().at(0));
}

// Each measure's key and its notes' steps, and the chord symbols, read back.
struct KeyedScore {
    std::vector<std::pair<int, std::string>> keys;  // measure number, "fifths mode"
    std::vector<std::string> steps;                 // each note as step and alter: "B-1", "F1", "C"
    std::vector<std::string> chords;                // root, kind text, bass: "B-1 m7 /D"
};

KeyedScore read_keys(const std::string& xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    KeyedScore k;
    for (pugi::xml_node m : doc.child("score-partwise").child("part").children("measure")) {
        if (pugi::xml_node key = m.child("attributes").child("key"))
            k.keys.push_back(
                {m.attribute("number").as_int(),
                 std::string(key.child_value("fifths")) + " " + key.child_value("mode")});
        for (pugi::xml_node n : m.children("note")) {
            if (n.child("rest")) continue;
            pugi::xml_node p = n.child("pitch");
            k.steps.push_back(std::string(p.child_value("step")) + p.child_value("alter"));
        }
        for (pugi::xml_node h : m.children("harmony")) {
            std::string text = std::string(h.child("root").child_value("root-step")) +
                               h.child("root").child_value("root-alter") + " " +
                               h.child("kind").attribute("text").value();
            if (h.child("bass"))
                text += std::string(" /") + h.child("bass").child_value("bass-step") +
                        h.child("bass").child_value("bass-alter");
            k.chords.push_back(text + " " + h.child_value("kind"));
        }
    }
    return k;
}

// An F major scale with its B flat, then, where asked, a bar of D major
// with F sharp.
fixtures::SongRecipe keyed_song(bool d_major_bar) {
    std::vector<fixtures::NoteSpec> notes;
    fixtures::Tick at = 0;
    for (int pitch : {53, 55, 57, 58, 60, 62, 64, 65})
        notes.push_back({(at += kQ) - kQ, kQ, pitch});
    if (d_major_bar)
        for (int pitch : {62, 66, 69, 74}) notes.push_back({(at += kQ) - kQ, kQ, pitch});
    return {"keyed", 96, {{0, 4, 4}}, {{0, 500000}}, {{"Tune", 24, notes}}};
}

TEST(WriteMusicxml, KeysFromSignaturesOrEstimatedSpellTheNotes) {
    {
        const Fixture f(keyed_song(false));
        const KeyedScore k = read_keys(write(f, f.options()));
        EXPECT_EQ(k.keys, (std::vector<std::pair<int, std::string>>{{1, "-1 major"}}))
            << "estimated";
        EXPECT_EQ(k.steps[3], "B-1");
    }
    Fixture f(keyed_song(true));
    f.set_key_signatures({{0, {-1, false}}, {2 * kBar, {2, false}}});
    const KeyedScore k = read_keys(write(f, f.options()));
    EXPECT_EQ(k.keys, (std::vector<std::pair<int, std::string>>{{1, "-1 major"}, {3, "2 major"}}));
    EXPECT_EQ(k.steps, (std::vector<std::string>{"F", "G", "A", "B-1", "C", "D", "E", "F", "D",
                                                 "F1", "A", "D"}));
}

// Chord symbols where the chord changes within a measure, spelled in the key;
// a slash chord over its bass.
TEST(WriteMusicxml, ChordSymbolsWithChordNames) {
    fixtures::TrackSpec track{"Chords", 24, {}};
    const std::vector<std::vector<int>> chords = {
        {46, 50, 53}, {46, 50, 53}, {52, 55, 60}, {50, 53, 57, 60}, {53, 57, 60, 64}};
    for (std::size_t c = 0; c < chords.size(); c++)
        for (int pitch : chords[c]) track.notes.push_back({fixtures::Tick(c) * kQ, kQ, pitch});
    Fixture f({"chords", 96, {{0, 4, 4}}, {{0, 500000}}, {track}});
    f.set_key_signatures({{0, {-1, false}}});
    MusicXmlOptions o = f.options();
    EXPECT_THAT(read_keys(write(f, o)).chords, testing::IsEmpty()) << "none without chord names";
    o.chord_names = true;
    const score::Score s = score::read_score(write(f, o));
    EXPECT_THAT(s.problems, testing::IsEmpty());
    EXPECT_EQ(read_keys(write(f, o)).chords,
              (std::vector<std::string>{"B-1  major", "C  /E major", "D m7 minor-seventh",
                                        "F maj7 major-seventh"}));
}

// Markers as words above the first part where they fall, lyrics on the
// first note of the chord they fall in, both as the file has them.
TEST(WriteMusicxml, MarkersAndLyricsAsWritten) {
    Fixture f(keyed_song(true));
    f.set_texts({{0, "Intro"}, {kBar + kQ, "Vers \xC3\xBC"}, {uint64_t(1) << 62, "far away"}},
                {{0, "Ein"},
                 {kQ, "Lied"},
                 {kQ + 2, "noch"},
                 {5 * kQ,
                  "\xC3\xBC"
                  "ber"}});
    for (bool notation : {false, true}) {
        MusicXmlOptions o = f.options();
        o.notation = notation;
        const std::string xml = write(f, o);
        EXPECT_THAT(score::read_score(xml).problems, testing::IsEmpty());
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(xml.c_str()));
        std::vector<std::string> words, lyrics;
        for (pugi::xpath_node w : doc.select_nodes("//measure/direction[direction-type/words]")) {
            const pugi::xml_node d = w.node();
            words.push_back(std::string(d.parent().attribute("number").value()) + ":" +
                            d.child_value("offset") + ":" +
                            d.child("direction-type").child_value("words"));
        }
        for (pugi::xpath_node l : doc.select_nodes("//note/lyric/text"))
            lyrics.push_back(l.node().text().get());
        EXPECT_EQ(words, (std::vector<std::string>{"1::Intro", "2:96:Vers \xC3\xBC"}));
        EXPECT_EQ(lyrics, (std::vector<std::string>{"Ein", "Lied noch",
                                                    "\xC3\xBC"
                                                    "ber"}));
    }
}

TEST(WriteMusicxml, TempoAtTheStartAndAtEachChangeInTheFirstPartOnly) {
    const Fixture f(song_named("tempo_change"));
    const score::Score s = score::read_score(write(f, f.options()));
    EXPECT_EQ(s.parts[0].tempi,
              (std::vector<score::Tempo>{{1, 0, "120"}, {2, 0, "90"}, {2, 144, "150"}}));

    const Fixture two(song_named("two_tracks"));
    const score::Score t = score::read_score(write(two, two.options()));
    ASSERT_EQ(t.parts.size(), 2u);
    EXPECT_EQ(t.parts[0].tempi, (std::vector<score::Tempo>{{1, 0, "120"}}));
    EXPECT_THAT(t.parts[1].tempi, testing::IsEmpty());
}

// A signature that starts inside a measure waits for the next bar line.
TEST(WriteMusicxml, MeasuresFollowTheTimeSignatures) {
    // One entry is wanted for each measure, including those that only carry a signature on. The
    // long note's song ends at quarter 14, which takes four 4/4 measures.
    const struct {
        const char* song;
        std::vector<std::string> want;
    } cases[] = {
        {"signature_change", {"4/4", "4/4", "3/4", "3/4", "6/8"}},
        {"three_four", {"3/4", "3/4", "3/4"}},
        {"long_note", {"4/4", "4/4", "4/4", "4/4"}},  // none in the file
    };
    for (const auto& c : cases) {
        const Fixture f(song_named(c.song));
        EXPECT_EQ(score::read_score(write(f, f.options())).parts[0].signatures, c.want) << c.song;
    }
}

TEST(WriteMusicxml, PartsCarryNameInstrumentAndChannel) {
    const Fixture f(song_named("two_tracks"));
    const score::Score s = score::read_score(write(f, f.options()));
    ASSERT_EQ(s.parts.size(), 2u);
    EXPECT_EQ(s.title, "two_tracks");
    EXPECT_EQ(s.parts[0].name, "Melody");
    EXPECT_EQ(s.parts[0].instrument, "Electric Guitar (clean)");
    // MusicXML counts MIDI programs and channels from one, so the clean electric guitar, 27 when
    // counted from zero, is 28 here.
    EXPECT_EQ(s.parts[0].program, 28);
    EXPECT_EQ(s.parts[0].channel, 1);
    EXPECT_EQ(s.parts[1].id, "P2");
    EXPECT_EQ(s.parts[1].instrument, "Electric Bass (finger)");
    EXPECT_EQ(s.parts[1].channel, 2);
}

TEST(WriteMusicxml, TextIsEscaped) {
    const Fixture f(song_named("escaped_name"));
    MusicXmlOptions o = f.options();
    o.title = "Rock & <Roll> \"live\"";
    const std::string xml = write(f, o);
    // Looks at the raw text, because parsing turns entities back into characters and would hide
    // which ones were escaped. The apostrophes stay as they are.
    EXPECT_THAT(xml, testing::HasSubstr("Lead &lt;&amp;\"&gt; 'solo'"));
    const score::Score s = score::read_score(xml);
    EXPECT_EQ(s.parts[0].name, "Lead <&\"> 'solo'");
    EXPECT_EQ(s.title, o.title);
}

TEST(WriteMusicxml, TabStaffHoldsTuningAndCapo) {
    const Fixture f(song_named("capo"));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(write(f, f.options()).c_str()));
    pugi::xml_node attributes = doc.select_node("//part/measure[1]/attributes").node();
    EXPECT_STREQ(attributes.child("clef").child_value("sign"), "TAB");
    pugi::xml_node details = attributes.child("staff-details");
    EXPECT_EQ(details.child("staff-lines").text().as_int(), 6);
    EXPECT_EQ(details.child("capo").text().as_int(), 2);
    std::vector<std::string> tuning;
    for (pugi::xml_node t : details.children("staff-tuning")) {
        // The middle term is made a std::string so that + joins text; adding bare character
        // pointers would not compile. The result reads line, step, octave, as in "1E2".
        tuning.push_back(t.attribute("line").value() + std::string(t.child_value("tuning-step")) +
                         t.child_value("tuning-octave"));
    }
    EXPECT_EQ(tuning, (std::vector<std::string>{"1E2", "2A2", "3D3", "4G3", "5B3", "6E4"}));
    // 42 with the capo at 2 is the low string's open position.
    EXPECT_EQ(f.expected()[0].front(), (TabNote{42, 0, 0}));
}

struct StaffFacts {
    int lines = 0;
    std::vector<std::string> tuning;  // "1E1": line, step, octave
    std::vector<std::string> clefs;   // "G2-1": sign, line, octave change
};

StaffFacts staff_facts(pugi::xml_node attributes) {
    StaffFacts f;
    pugi::xml_node details = attributes.child("staff-details");
    f.lines = details.child("staff-lines").text().as_int();
    for (pugi::xml_node t : details.children("staff-tuning"))
        f.tuning.push_back(t.attribute("line").value() +
                           std::string(t.child_value("tuning-alter")[0] ? "#" : "") +
                           t.child_value("tuning-step") + t.child_value("tuning-octave"));
    for (pugi::xml_node c : attributes.children("clef"))
        f.clefs.push_back(std::string(c.child_value("sign")) + c.child_value("line") +
                          c.child_value("clef-octave-change"));
    return f;
}

// A tab staff of a line a string, tuned line by line from the lowest; the
// standard staff above a bass in the bass clef an octave down, above a
// ukulele in the treble clef as it sounds. The notes read back on the strings
// and frets placed.
TEST(WriteMusicxml, StaffOfTheInstrumentsStrings) {
    const struct {
        const char* instrument;
        std::vector<int> open;
        std::vector<fixtures::NoteSpec> notes;
        int lines;
        std::vector<std::string> tuning;
        std::vector<std::string> clefs;
    } cases[] = {
        {"bass",
         {28, 33, 38, 43},
         {{0, 96, 28}, {96, 96, 36}, {192, 96, 45}},
         4,
         {"1E1", "2A1", "3D2", "4G2"},
         {"F4-1", "TAB5"}},
        {"guitar7",
         {35, 40, 45, 50, 55, 59, 64},
         {{0, 96, 35}, {96, 96, 64}, {96, 96, 47}},
         7,
         {"1B1", "2E2", "3A2", "4D3", "5G3", "6B3", "7E4"},
         {"G2-1", "TAB5"}},
        {"guitar8",
         {30, 35, 40, 45, 50, 55, 59, 64},
         {{0, 96, 30}, {96, 96, 31}},
         8,
         {"1#F1", "2B1", "3E2", "4A2", "5D3", "6G3", "7B3", "8E4"},
         {"G2-1", "TAB5"}},
        {"ukulele",
         {67, 60, 64, 69},
         {{0, 96, 60}, {96, 96, 67}, {96, 96, 72}},
         4,
         {"1G4", "2C4", "3E4", "4A4"},
         {"G2", "TAB5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instrument);
        fixtures::SongRecipe recipe{std::string("staff_") + c.instrument,
                                    96,
                                    {{0, 4, 4}},
                                    {{0, 500000}},
                                    {{"Part", 24, c.notes}}};
        recipe.open = c.open;
        recipe.instrument = c.instrument;
        const Fixture f(recipe);
        MusicXmlOptions o = f.options();
        o.notation = true;
        const std::string xml = write(f, o);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(xml.c_str()));
        const StaffFacts facts =
            staff_facts(doc.select_node("//part/measure[1]/attributes").node());
        EXPECT_EQ(facts.lines, c.lines);
        EXPECT_EQ(facts.tuning, c.tuning);
        EXPECT_EQ(facts.clefs, c.clefs);
        const score::Score s = score::read_score(xml);
        EXPECT_THAT(s.problems, testing::IsEmpty());
        ASSERT_EQ(s.parts.size(), 1u);
        EXPECT_EQ(s.parts[0].tab_notes.at(2), f.expected()[0]);
    }
}

// Each part keeps its own tuning: a guitar part and a bass part in one score.
TEST(WriteMusicxml, PartsOfTwoInstruments) {
    const Fixture f({"band",
                     96,
                     {{0, 4, 4}},
                     {{0, 500000}},
                     {{"Guitar", 24, std::vector<fixtures::NoteSpec>{{0, 96, 52}}},
                      {"Bass", 33, std::vector<fixtures::NoteSpec>{{0, 96, 40}}}}});
    std::vector<tabkit::TabTrack> tabs = f.tabs();
    tabs[1].tuning = tabkit::instrument_named("bass").tunings.front();
    tabs[1].placements[0] = {2, 2,
                             tabkit::Unplaced::NoFreeString};  // E2 on the D string's second fret
    std::ostringstream out;
    tabkit::write_musicxml(out, f.song(), tabs, f.options());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(out.str().c_str()));
    const StaffFacts guitar =
        staff_facts(doc.select_node("//part[@id='P1']/measure[1]/attributes").node());
    const StaffFacts four =
        staff_facts(doc.select_node("//part[@id='P2']/measure[1]/attributes").node());
    EXPECT_EQ(guitar.lines, 6);
    EXPECT_EQ(four.lines, 4);
    EXPECT_EQ(four.tuning, (std::vector<std::string>{"1E1", "2A1", "3D2", "4G2"}));
    const score::Score s = score::read_score(out.str());
    ASSERT_EQ(s.parts.size(), 2u);
    EXPECT_EQ(s.parts[1].tab_notes.at(1), (TabNotes{{40, 2, 2}}));
    // A placement the part's own tuning does not sound is refused, naming the track.
    tabs[1].placements[0] = {2, 3, tabkit::Unplaced::NoFreeString};
    std::ostringstream bad;
    EXPECT_THAT([&] { tabkit::write_musicxml(bad, f.song(), tabs, f.options()); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("track 2 (Bass)")));
}

// The MIDI number of a pitch element's children: "tuning-step" and so on
// with prefix "tuning-".
int midi_of(pugi::xml_node n, const std::string& prefix = "") {
    static const std::map<std::string, int> kStep = {{"C", 0}, {"D", 2}, {"E", 4}, {"F", 5},
                                                     {"G", 7}, {"A", 9}, {"B", 11}};
    return 12 * (n.child((prefix + "octave").c_str()).text().as_int() + 1) +
           kStep.at(n.child_value((prefix + "step").c_str())) +
           n.child((prefix + "alter").c_str()).text().as_int();
}

// The banjo's short fifth string on line 1: its frets written by its own
// length (A4 its second, not the neck's seventh), so that a reader adding the
// fret and the capo to the line's tuning sounds every note; a capo, which
// does not reach the fifth string, lowers that line's tuning by as much.
TEST(WriteMusicxml, BanjosFifthStringSoundsAsWritten) {
    const struct {
        int capo;
        std::vector<tabkit::Placement> placements;  // G4 and A4 on the fifth, the first open
        std::string fifth_tuning;
        std::vector<int> frets;  // as written, in note order
    } cases[] = {
        {0, {{0, 0}, {0, 7}, {4, 0}}, "1G4", {0, 2, 0}},
        {2, {{0, 0}, {0, 5}, {4, 0}}, "1F4", {0, 2, 0}},  // frets counted from the capo
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "capo " << c.capo);
        fixtures::SongRecipe recipe{
            "banjo",
            96,
            {{0, 4, 4}},
            {{0, 500000}},
            {{"Banjo", 105, {{0, 96, 67}, {96, 96, 69}, {192, 96, 62 + c.capo}}}}};
        recipe.open = {67, 50, 55, 59, 62};
        recipe.instrument = "banjo";
        recipe.capo = c.capo;
        const Fixture f(recipe);
        std::vector<tabkit::TabTrack> tabs = f.tabs();
        tabs[0].placements = c.placements;
        MusicXmlOptions o = f.options();
        o.tuning.starts = {5, 0, 0, 0, 0};
        std::ostringstream out;
        tabkit::write_musicxml(out, f.song(), tabs, o);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(out.str().c_str()));
        pugi::xml_node attributes = doc.select_node("//part/measure[1]/attributes").node();
        const StaffFacts facts = staff_facts(attributes);
        ASSERT_EQ(facts.tuning.size(), 5u);
        EXPECT_EQ(facts.tuning[0], c.fifth_tuning);
        std::map<int, int> tuned;  // MusicXML's string (1 the top line): the line's tuning
        for (pugi::xml_node t : attributes.child("staff-details").children("staff-tuning"))
            tuned[6 - t.attribute("line").as_int()] = midi_of(t, "tuning-");
        std::vector<int> frets;
        for (pugi::xpath_node n : doc.select_nodes("//note[notations/technical/fret]")) {
            pugi::xml_node technical = n.node().child("notations").child("technical");
            const int fret = technical.child("fret").text().as_int();
            frets.push_back(fret);
            EXPECT_EQ(tuned.at(technical.child("string").text().as_int()) + c.capo + fret,
                      midi_of(n.node().child("pitch")));
        }
        EXPECT_EQ(frets, c.frets);
    }
}

// The standard staff shows every note, the tab staff only the placed ones.
TEST(WriteMusicxml, NotationStaffAboveShowsUnplacedNotesToo) {
    const Fixture f(
        {"unplaced",
         96,
         {{0, 4, 4}},
         {{0, 500000}},
         {{"Low", 24, std::vector<fixtures::NoteSpec>{{0, 96, 30}, {96, 96, 64}, {96, 96, 35}}}}});
    MusicXmlOptions o = f.options();
    o.notation = true;
    const std::string xml = write(f, o);
    const score::Score s = score::read_score(xml);
    EXPECT_THAT(s.problems, testing::IsEmpty());
    EXPECT_EQ(s.parts[0].events.at(1),
              (std::vector<score::Event>{ev(0, kQ, {30}), ev(kQ, kQ, {64, 35})}));
    EXPECT_EQ(s.parts[0].events.at(2), (std::vector<score::Event>{ev(kQ, kQ, {64})}));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    pugi::xml_node treble = doc.select_node("//attributes/clef[@number='1']").node();
    EXPECT_STREQ(treble.child_value("sign"), "G");
    EXPECT_EQ(treble.child("clef-octave-change").text().as_int(), -1);
    EXPECT_STREQ(doc.select_node("//attributes/clef[@number='2']").node().child_value("sign"),
                 "TAB");
    EXPECT_EQ(doc.select_node("//attributes/staves").node().text().as_int(), 2);
}

// A placement must sound its note: the tuning, capo and transposition the
// caller placed with have to reach the writer.
TEST(WriteMusicxml, TransposeShiftsWrittenPitches) {
    const Fixture f(song_named("escaped_name"));
    MusicXmlOptions o = f.options();
    // Transposition and tuning have to move together. Each open string below is 12 above standard,
    // so the frets placed earlier sound 12 higher, matching the transposed notes: 64 becomes 76.
    // Changing just one of them makes a placement disagree with its note, which the writer
    // refuses.
    o.transpose = 12;
    o.tuning.open = {52, 57, 62, 67, 71, 76};
    const score::Score s = score::read_score(write(f, o));
    EXPECT_EQ(s.parts[0].events.at(1).front().pitches, std::vector<int>{76});
}

TEST(WriteMusicxml, RefusesWhatCannotBeWritten) {
    const Fixture f(song_named("cut_by_onset"));
    const auto options = [&](auto change) {
        MusicXmlOptions o = f.options();
        change(o);
        return o;
    };
    tabkit::Song bad_signature = f.song();
    bad_signature.time_signatures = {{0, 4, 4}, {kBar, 3, 5}};
    tabkit::Song no_division = f.song();
    no_division.division = 0;
    tabkit::Song zero_tempo = f.song();
    zero_tempo.tempo_map = {{0, 0}};
    std::vector<tabkit::TabTrack> short_placements = f.tabs();
    short_placements[0].placements.pop_back();
    std::vector<tabkit::TabTrack> no_track = f.tabs();
    no_track[0].track = nullptr;

    const struct {
        const char* what;
        const tabkit::Song& song;
        std::vector<tabkit::TabTrack> tabs;
        MusicXmlOptions options;
        const char* message;
    } cases[] = {
        {"other tuning", f.song(), f.tabs(), options([](auto& o) { o.tuning.open[5] = 62; }),
         "track 1 (Cut): the note at tick 0 has pitch 64 but is placed on string 5 fret 0, which "
         "sounds 62"},
        {"capo not passed", f.song(), f.tabs(), options([](auto& o) { o.capo = 1; }),
         "which sounds 65"},
        {"grid", f.song(), f.tabs(), options([](auto& o) { o.grid = 10; }),
         "grid 10 is not a power of two"},
        {"grid too fine", f.song(), f.tabs(), options([](auto& o) { o.grid = 384; }), "grid 384"},
        {"negative capo", f.song(), f.tabs(), options([](auto& o) { o.capo = -1; }), "capo -1"},
        {"signature", bad_signature, f.tabs(), f.options(),
         "time signature 3/5 at tick 384 cannot be notated"},
        {"division", no_division, f.tabs(), f.options(), "division 0"},
        {"tempo", zero_tempo, f.tabs(), f.options(), "tempo at tick 0 has zero microseconds"},
        {"placements", f.song(), short_placements, f.options(),
         "track 1 (Cut) has 2 placements for 3 notes"},
        {"no track", f.song(), no_track, f.options(), "a tab track has no track"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        try {
            tabkit::write_musicxml(out, c.song, c.tabs, c.options);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message)) << c.what;
        }
    }
}

TEST(WriteMusicxml, AFailingStreamIsAnError) {
    const Fixture f(song_named("cut_by_onset"));
    std::ostringstream out;
    // A stream in this state drops output silently and does not throw by default, so the writer
    // has to look at the state itself.
    out.setstate(std::ios::badbit);
    EXPECT_THROW(tabkit::write_musicxml(out, f.song(), f.tabs(), f.options()), std::runtime_error);
}

// Puts the process's thread budget back, so other tests run as they would alone.
struct Budget {
    explicit Budget(unsigned n) { tabkit::set_thread_budget(n); }
    // Sets zero, which asks for one thread per core, and not the value from before, so an inner
    // Budget would also end the limit of an outer one.
    ~Budget() { tabkit::set_thread_budget(0); }
};

// A long song with everything a measure takes over from the one before:
// notes tied over one or more bar lines, signature changes at and inside
// measures, tempo changes on and off the beat, rests, chords, triplets and
// notes below the neck, which the tab staff leaves out.
fixtures::SongRecipe long_song(uint64_t seed, int tracks, int columns) {
    Rng rng{seed};
    fixtures::SongRecipe r{"long_song", 96, {{0, 4, 4}}, {{0, 500000}}, {}};
    constexpr std::array<fixtures::Tick, 8> kSteps{kQ / 4, kQ / 3, kQ / 2,     2 * kQ / 3,
                                                   kQ,     kQ,     3 * kQ / 2, 2 * kQ};
    fixtures::Tick song_end = 0;
    for (int t = 0; t < tracks; ++t) {
        fixtures::TrackSpec track{"Track " + std::to_string(t + 1), 24 + t, {}};
        fixtures::Tick at = 0;
        for (int c = 0; c < columns; ++c) {
            const int width = rng.chance(15) ? rng.between(2, 5) : 1;
            const uint32_t length = rng.chance(5) ? uint32_t(rng.between(1, 3) * kBar + kQ)
                                                  : uint32_t(rng.between(int(kQ / 4), int(2 * kQ)));
            for (int k = 0; k < width; ++k) {
                const int pitch = rng.chance(4) ? rng.between(20, 35) : rng.between(40, 84);
                track.notes.push_back({at, length, pitch});
            }
            at += kSteps[size_t(rng.below(int(kSteps.size())))] * (rng.chance(8) ? 4 : 1);
        }
        song_end = std::max(song_end, at);
        r.tracks.push_back(std::move(track));
    }
    constexpr std::array<std::pair<int, int>, 6> kMeters{
        {{4, 4}, {3, 4}, {6, 8}, {5, 8}, {2, 4}, {7, 8}}};
    for (fixtures::Tick at = 8 * kBar; at < song_end;
         at += fixtures::Tick(rng.between(4, 24)) * kBar) {
        const auto [beats, type] = kMeters[size_t(rng.below(int(kMeters.size())))];
        r.signatures.push_back({at + (rng.chance(30) ? kQ : 0), beats, type});
    }
    for (fixtures::Tick at = 3 * kBar; at < song_end;
         at += fixtures::Tick(rng.between(3, 30)) * kBar) {
        r.tempi.push_back(
            {at + fixtures::Tick(rng.below(8)) * kQ / 2, uint32_t(rng.between(300000, 900000))});
    }
    return r;
}

std::string write_with(const tabkit::Song& song, const std::vector<tabkit::TabTrack>& tabs,
                       const MusicXmlOptions& options, unsigned threads,
                       const tabkit::MusicXmlSplit& split) {
    Budget b(threads);
    std::ostringstream out;
    tabkit::write_musicxml(out, song, tabs, options, split);
    return out.str();
}

// A large song's measures go in stretches, which threads write at once; the
// bytes must be those of one stretch a part, however it is cut.
TEST(WriteMusicxml, ALargeSongWrittenInStretchesIsTheSame) {
    const Fixture f(long_song(12, 3, 2500));
    const struct {
        const char* what;
        tabkit::MusicXmlSplit split;
    } splits[] = {
        {"a measure a stretch, one held", {0, 1, 1}},
        {"a few measures a stretch", {0, 40, 3}},
        {"as large songs are cut", {0, 256, 0}},
    };
    for (bool notation : {false, true}) {
        MusicXmlOptions o = f.options();
        o.notation = notation;
        const std::string whole = write_with(f.song(), f.tabs(), o, 1, {});
        for (const char* carried :
             {"<tie type=\"stop\" />", "<beat-type>8</beat-type>", "<per-minute>", "<rest />"}) {
            ASSERT_NE(whole.find(carried), std::string::npos) << carried;
        }
        for (const auto& c : splits) {
            for (unsigned threads : {1u, 2u, 5u}) {
                EXPECT_EQ(
                    first_difference(write_with(f.song(), f.tabs(), o, threads, c.split), whole),
                    "")
                    << c.what << ", " << threads << " threads, notation " << notation;
            }
        }
    }
}

// The multi-measure rests and lines of words of one part, by measure number.
std::vector<std::string> silences_of(const std::string& xml, size_t part) {
    std::vector<std::string> out;
    pugi::xml_document doc;
    doc.load_string(xml.c_str());
    pugi::xml_node p = doc.child("score-partwise").child("part");
    for (size_t i = 0; i < part; ++i) p = p.next_sibling("part");
    for (pugi::xml_node m : p.children("measure")) {
        const std::string number = m.attribute("number").value();
        for (pugi::xml_node a : m.children("attributes"))
            if (pugi::xml_node r = a.child("measure-style").child("multiple-rest"))
                out.push_back(number + ": a rest of " + r.text().get());
        for (pugi::xml_node d : m.children("direction"))
            if (pugi::xml_node w = d.child("direction-type").child("words"))
                out.push_back(number + ": " + w.text().get());
    }
    return out;
}

// A silence of more than 32 measures in every part is cut to 32, with a
// line saying how many were left out; a note held into the cut ends there,
// and the measures kept where nothing sounds are one multi-measure rest in
// every part, which the line goes with. A tempo change breaks a silence in
// two. The score then has at most 33 measures for each one that holds
// something, however far apart a file puts its notes.
TEST(WriteMusicxml, ALongSilenceIsCutTo32Measures) {
    using fixtures::NoteSpec;
    const fixtures::Tick far = 5'000'000 * kBar;  // four months at 120 bpm
    const std::string months = std::to_string(far / kBar - 33);
    const struct {
        const char* what;
        std::vector<std::vector<NoteSpec>> tracks;
        std::vector<tabkit::TempoChange> tempi;
        size_t measures;
        std::vector<score::Event> events;   // of the first part's tab staff
        std::vector<std::string> silences;  // of each part
        std::vector<tabkit::TimedText> markers = {};
    } cases[] = {
        {"32 quiet measures are kept",
         {{{0, kQ, 64}, {33 * kBar, kQ, 67}}},
         {{0, 500000}},
         34,
         {ev(0, kQ, {64}), ev(33 * kBar, kQ, {67})},
         {}},
        {"99 become 32",
         {{{0, kQ, 64}, {100 * kBar, kQ, 67}}},
         {{0, 500000}},
         34,
         {ev(0, kQ, {64}), ev(33 * kBar, kQ, {67})},
         {"2: a rest of 32", "2: 67 quiet measures left out"}},
        {"a second part's notes fill the silence",
         {{{0, kQ, 64}, {100 * kBar, kQ, 67}},
          {{20 * kBar, kQ, 45}, {40 * kBar, kQ, 45}, {60 * kBar, kQ, 45}, {80 * kBar, kQ, 45}}},
         {{0, 500000}},
         101,
         {ev(0, kQ, {64}), ev(100 * kBar, kQ, {67})},
         {}},
        {"a note held into the cut leaves no rest",
         {{{kQ, uint32_t(100 * kBar), 64}}},
         {{0, 500000}},
         33,
         {ev(kQ, 33 * kBar - kQ, {64})},
         {"33: 68 quiet measures left out"}},
        {"a note held for ten measures",
         {{{0, uint32_t(10 * kBar), 64}, {100 * kBar, kQ, 67}}},
         {{0, 500000}},
         34,
         {ev(0, 10 * kBar, {64}), ev(33 * kBar, kQ, {67})},
         {"11: a rest of 23", "11: 67 quiet measures left out"}},
        {"a tempo change between",
         {{{0, kQ, 64}, {100 * kBar, kQ, 67}}},
         {{0, 500000}, {50 * kBar, 400000}},
         67,
         {ev(0, kQ, {64}), ev(66 * kBar, kQ, {67})},
         {"2: a rest of 32", "2: 17 quiet measures left out", "35: a rest of 32",
          "35: 17 quiet measures left out"}},
        {"a marker between",
         {{{0, kQ, 64}, {100 * kBar, kQ, 67}}},
         {{0, 500000}},
         67,
         {ev(0, kQ, {64}), ev(66 * kBar, kQ, {67})},
         {"2: a rest of 32", "2: 17 quiet measures left out", "34: Solo", "35: a rest of 32",
          "35: 17 quiet measures left out"},
         {{50 * kBar, "Solo"}}},
        {"days between notes, two parts",
         {{{0, kQ, 64}, {far, kQ, 67}, {2 * far, kQ, 69}}, {{0, kQ, 40}}},
         {{0, 500000}},
         67,
         {ev(0, kQ, {64}), ev(33 * kBar, kQ, {67}), ev(66 * kBar, kQ, {69})},
         {"2: a rest of 32", "2: " + months + " quiet measures left out", "35: a rest of 32",
          "35: " + months + " quiet measures left out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SongRecipe recipe{"silence", 96, {{0, 4, 4}}, c.tempi, {}};
        for (const auto& notes : c.tracks) recipe.tracks.push_back({"Guitar", 24, notes});
        Fixture f(recipe);
        f.set_texts(c.markers, {});
        for (unsigned threads : {1u, 3u}) {
            const std::string xml = write_with(f.song(), f.tabs(), f.options(), threads, {0, 1, 1});
            const score::Score s = score::read_score(xml);
            EXPECT_THAT(s.problems, testing::IsEmpty());
            ASSERT_EQ(s.parts.size(), c.tracks.size());
            EXPECT_EQ(s.parts[0].signatures.size(), c.measures);
            EXPECT_EQ(s.parts.back().signatures.size(), c.measures);
            EXPECT_EQ(s.parts[0].events.begin()->second, c.events);
            EXPECT_EQ(silences_of(xml, 0), c.silences);
            // The other parts rest with the first, without its lines.
            std::vector<std::string> rests;
            for (const std::string& line : c.silences)
                if (line.find("a rest") != std::string::npos) rests.push_back(line);
            for (size_t p = 1; p < c.tracks.size(); ++p)
                EXPECT_EQ(silences_of(xml, p), rests) << "part " << p + 1;
        }
    }
}

// A fault is reported as a single thread meets it, before anything is written.
TEST(WriteMusicxml, ALargeSongsFaultIsReportedAsInOrder) {
    const Fixture f(long_song(7, 2, 1500));
    std::vector<tabkit::TabTrack> tabs = f.tabs();
    // Steps back from the last note to the last one on the neck, since changing an unplaced note's
    // fret would not test a wrong position. The loop has no lower bound and relies on the track
    // holding a placed note.
    size_t placed = tabs[1].placements.size() - 1;
    while (!tabs[1].placements[placed].placed()) --placed;
    // One fret up sounds a semitone higher than the note. The fault sits near the end of the
    // second track, so nearly all of the song comes before it.
    tabs[1].placements[placed].fret += 1;
    std::string message[2];
    for (unsigned threads : {1u, 4u}) {
        Budget b(threads);
        std::ostringstream out;
        try {
            tabkit::write_musicxml(out, f.song(), tabs, f.options(), {0, 8, 0});
            ADD_FAILURE() << threads << " threads: no error";
        } catch (const std::runtime_error& e) {
            // The comparison serves as the index: 0 for the single thread, 1 for four.
            message[threads > 1] = e.what();
        }
        // Even a fault this late must leave the stream untouched, so placements have to be checked
        // before the first byte goes out.
        EXPECT_EQ(out.str(), "") << threads << " threads";
    }
    EXPECT_THAT(message[0], testing::HasSubstr("track 2 (Track 2): the note at tick"));
    EXPECT_EQ(message[1], message[0]);
}

// Takes so many bytes, then fails, as a full disk does.
class FillingBuffer : public std::streambuf {
  public:
    explicit FillingBuffer(std::streamsize room) : room_(room) {}

  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        const std::streamsize taken = std::min(n, room_);
        room_ -= taken;
        return taken;
    }
    int_type overflow(int_type c) override {
        return xsputn(nullptr, 1) == 1 ? c : traits_type::eof();
    }

  private:
    std::streamsize room_;
};

// Threads may be formatting stretches ahead when the output fails partway.
TEST(WriteMusicxml, AStreamFailingPartwayStopsEveryThread) {
    const Fixture f(long_song(3, 2, 1500));
    for (unsigned threads : {1u, 4u}) {
        Budget b(threads);
        FillingBuffer buffer(200000);
        std::ostream out(&buffer);
        EXPECT_THROW(tabkit::write_musicxml(out, f.song(), f.tabs(), f.options(), {0, 16, 0}),
                     std::runtime_error)
            << threads << " threads";
    }
}

}  // namespace
