/*
 * Renders songs to JSON text with render and parses the text back, so the checks look at values
 * and not at layout. The documents from sample_documents serve four of the tests, and two of those
 * pick theirs by index, so the order in which it adds them matters. One test hands the documents
 * to a Python validator in a separate process; the others compare parsed values here.
 */
#include "tabkit/writers/json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "fixture.h"
#include "run_program.h"
#include "tabkit/model/tuning.h"

namespace tabkit {
namespace {

using nlohmann::json;
using test::Fixture;

std::string render(const Fixture& f, const JsonOptions& o) {
    std::ostringstream out;
    write_json(out, f.song, f.tabs, o);
    return out.str();
}

JsonOptions options(const char* tuning, int capo) {
    JsonOptions o;
    o.tuning = parse_tuning(tuning);
    o.capo = capo;
    return o;
}

TEST(WriteJson, LeadFixtureMatchesExpected) {
    json got = json::parse(render(test::lead_fixture(), options("standard", 0)));
    // Comparing parsed documents ignores white space and the order of object keys. On a mismatch
    // the whole document is printed, indented, to be set against the expected file.
    json want = json::parse(read_file(EXPECTED_DIR "/lead.json"));
    EXPECT_EQ(got, want) << got.dump(2);
}

// Chord names spelled in the track's key: the open E minor chord in the
// estimated key, then moved up to B flat minor under a signature of Bb major.
TEST(WriteJson, ColumnsNameTheirChordsInTheKey) {
    JsonOptions o = options("standard", 0);
    o.chord_names = true;
    Fixture f = test::lead_fixture();
    json doc = json::parse(render(f, o));
    const json& columns = doc["tracks"][0]["columns"];
    EXPECT_EQ(columns[0]["chord"], "Em");
    EXPECT_FALSE(columns[1].contains("chord")) << "a single note names no chord";
    EXPECT_EQ(doc["tracks"][0]["key_estimated"], true);

    // A signature in the song takes the place of the estimate, so key_estimated turns from true to
    // false.
    f.song.key_signatures = {{0, {-2, false}}};  // Bb major
    // The lowest note goes from 40 to 46, B flat. Notes are changed in place, so the tabs'
    // pointers to the track stay good; the placements keep their old frets, which this test does
    // not look at.
    for (Note& n : f.song.tracks[0].notes)
        n.pitch = uint8_t(n.pitch + 6);  // E minor up to Bb minor
    doc = json::parse(render(f, o));
    EXPECT_EQ(doc["tracks"][0]["columns"][0]["chord"], "Bbm");
    EXPECT_EQ(doc["tracks"][0]["keys"][0]["name"], "Bb major");
    EXPECT_EQ(doc["tracks"][0]["key_estimated"], false);
}

// The lead fixture with markers and lyrics.
Fixture texts_fixture() {
    Fixture f = test::lead_fixture();
    f.song.markers = {{0, "Intro"}, {768, "Vers \xC3\xBC"}};
    f.song.tracks[0].lyrics = {{0, "La"}, {192, "la"}};
    // A tab holds a plain pointer into song.tracks, so the link is set once more after the edits.
    // Returning f keeps the vector's elements where they are, and the pointers with them.
    test::link_tabs(f);
    return f;
}

TEST(WriteJson, CarriesMarkersAndLyricsWithTheirTicks) {
    const json doc = json::parse(render(texts_fixture(), options("standard", 0)));
    EXPECT_EQ(doc["markers"],
              json::parse(R"([{"tick":0,"text":"Intro"},{"tick":768,"text":"Vers \u00fc"}])"));
    EXPECT_EQ(doc["tracks"][0]["lyrics"],
              json::parse(R"([{"tick":0,"text":"La"},{"tick":192,"text":"la"}])"));
}

// The documents a schema check sees: every kind of value the writer can give.
std::vector<std::pair<std::string, std::string>> sample_documents() {
    // Tests below take index 1 for the stats and index 2 for the zero division; a new document
    // belongs at the end.
    std::vector<std::pair<std::string, std::string>> docs;
    docs.emplace_back("lead", render(test::lead_fixture(), options("standard", 0)));

    Fixture run = test::run_fixture();
    JsonOptions with_stats = options("half-step-down", 2);
    // A null value from the hook means no stats for that track. The second track of the run has no
    // columns and takes that branch.
    with_stats.track_stats = [](const TabTrack& t) {
        return t.columns.empty() ? json() : json{{"placed", t.placements.size()}};
    };
    docs.emplace_back("run_capo_stats", render(run, with_stats));

    // The same fixture is changed for the next document, which has to wait until the one above is
    // rendered.
    run.song.division = 0;
    // The bytes FF and FE are not valid UTF-8. Each comes out as one replacement character, EF BF
    // BD, as the test on division zero checks.
    run.song.tracks[0].name = "bad \xff\xfe utf-8";
    run.song.tracks[0].program = -1;
    test::link_tabs(run);
    docs.emplace_back("no_division", render(run, options("standard", 0)));

    Fixture none;
    none.song.file_name = "empty.mid";
    docs.emplace_back("no_tracks", render(none, options("drop-d", 0)));

    JsonOptions chords = options("standard", 0);
    chords.chord_names = true;
    docs.emplace_back("lead_chords_texts", render(texts_fixture(), chords));
    return docs;
}

TEST(WriteJson, DocumentsParseAndKeepTheirPromises) {
    for (const auto& [name, text] : sample_documents()) {
        SCOPED_TRACE(name);
        json doc = json::parse(text);  // throws on anything that is not JSON
        EXPECT_EQ(doc["schema"], kJsonSchemaVersion);
        for (const json& track : doc["tracks"]) {
            std::size_t notes = 0;
            for (const json& col : track["columns"]) {
                for (const json& n : col["notes"]) {
                    notes++;
                    // Two booleans that differ mean exactly one of them is true: a note has a
                    // string or a reason for being unplaced, not both and not neither.
                    EXPECT_NE(n.contains("string"), n.contains("unplaced")) << n;
                }
            }
            EXPECT_EQ(notes, track["note_count"]);
        }
    }
}

// Each column's tick and bar are written from the last column's by adding
// the difference: carries into a new digit, falls, and jumps must still read
// back as the numbers themselves.
TEST(WriteJson, TicksAndBarsReadBackWhateverTheirSteps) {
    // A 4/4 bar lasts 4 * 480 = 1920 ticks, so 1919 is in bar 1 and 1920 opens bar 2. The step
    // from 1999998 down to 5 is a fall, and the last value is 2 to the 34th, too big for 32 bits.
    const Tick ticks[] = {0,    9,          10,         99,         100,        1919,
                          1920, 9999,       10000,      999999,     1999998,    5,
                          7680, 1000000000, 1000000001, 1000999999, 4294967295, 17179869184ull};
    Fixture f;
    f.song.file_name = "steps.mid";
    f.song.division = 480;
    f.song.tempo_map = {TempoChange{}};
    f.song.time_signatures = {TimeSignature{}};
    std::vector<test::FixtureColumn> columns;
    for (Tick t : ticks) columns.push_back({t, {{64, 0, 0}}});
    test::add_track(f, "steps", columns);
    test::link_tabs(f);
    // The same ticks go through three values of piece_notes, which must not show in the numbers
    // read back.
    for (std::size_t piece_notes : {0, 1, 4}) {
        JsonOptions o = options("standard", 0);
        o.piece_notes = piece_notes;
        json doc = json::parse(render(f, o));
        const json& cols = doc["tracks"][0]["columns"];
        // Indexing a const json array past its end is undefined, so a wrong size has to stop the
        // test here.
        ASSERT_EQ(cols.size(), std::size(ticks));
        for (std::size_t i = 0; i < std::size(ticks); i++) {
            EXPECT_EQ(cols[i]["tick"], ticks[i]) << "column " << i << ", pieces of " << piece_notes;
            // For tick 9999 this is 9999 / 1920 = 5, plus 1: bar 6.
            EXPECT_EQ(cols[i]["bar"], ticks[i] / 1920 + 1)
                << "column " << i << ", pieces of " << piece_notes;
        }
    }
}

TEST(WriteJson, DivisionZeroGivesNullSecondsAndBars) {
    json doc = json::parse(sample_documents()[2].second);
    const json& col = doc["tracks"][0]["columns"][0];
    EXPECT_TRUE(col["seconds"].is_null());
    EXPECT_TRUE(col["bar"].is_null());
    EXPECT_EQ(doc["tracks"][0]["name"], "bad \xEF\xBF\xBD\xEF\xBF\xBD utf-8");
    EXPECT_TRUE(doc["tracks"][0]["program"].is_null());
}

TEST(WriteJson, StatsHookEmbedsAnObjectOrNothing) {
    json doc = json::parse(sample_documents()[1].second);
    // The run has eight notes, one placement each.
    EXPECT_EQ(doc["tracks"][0]["stats"], (json{{"placed", 8}}));
    EXPECT_FALSE(doc["tracks"][1].contains("stats"));
    EXPECT_EQ(doc["tuning"]["capo"], 2);
    // The first string is the lowest, named as tuned and without the capo: E a half step down is
    // D#, where the capo at 2 would make it sound F.
    EXPECT_EQ(doc["tuning"]["strings"][0]["name"], "D#");
}

TEST(WriteJson, DocumentsFollowTheSchema) {
    ScratchDir dir(SCRATCH_ROOT);
    // The documents are written first and their paths gathered on one command line, so a single
    // run checks them all. The scratch directory has to live until that run ends.
    std::string command = std::string(PYTHON) + " " VALIDATOR " " SCHEMA_FILE;
    for (const auto& [name, text] : sample_documents()) {
        write_file(dir.path() / (name + ".json"), text);
        command += " " + (dir.path() / (name + ".json")).string();
    }
    // CMake gives a program it could not find a value ending in NOTFOUND. Stopping here names the
    // missing need instead of failing on an unknown command.
    ASSERT_NE(std::string(PYTHON), "TABKIT_PYTHON-NOTFOUND")
        << "needs python3 with python3-jsonschema";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace tabkit
