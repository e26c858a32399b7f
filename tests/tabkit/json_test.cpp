#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "fixture.h"
#include "json.h"
#include "run_program.h"
#include "tuning.h"

namespace tabkit {
namespace {

using test::Fixture;
using nlohmann::json;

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
    json want = json::parse(read_file(EXPECTED_DIR "/lead.json"));
    EXPECT_EQ(got, want) << got.dump(2);
}

// The documents a schema check sees: every kind of value the writer can give.
std::vector<std::pair<std::string, std::string>> sample_documents() {
    std::vector<std::pair<std::string, std::string>> docs;
    docs.emplace_back("lead", render(test::lead_fixture(), options("standard", 0)));

    Fixture run = test::run_fixture();
    JsonOptions with_stats = options("half-step-down", 2);
    with_stats.track_stats = [](const TabTrack& t) {
        return t.columns.empty() ? json() : json{{"placed", t.placements.size()}};
    };
    docs.emplace_back("run_capo_stats", render(run, with_stats));

    run.song.division = 0;
    run.song.tracks[0].name = "bad \xff\xfe utf-8";
    run.song.tracks[0].program = -1;
    test::link_tabs(run);
    docs.emplace_back("no_division", render(run, options("standard", 0)));

    Fixture none;
    none.song.file_name = "empty.mid";
    docs.emplace_back("no_tracks", render(none, options("drop-d", 0)));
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
                    EXPECT_NE(n.contains("string"), n.contains("unplaced")) << n;
                }
            }
            EXPECT_EQ(notes, track["note_count"]);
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
    EXPECT_EQ(doc["tracks"][0]["stats"], (json{{"placed", 8}}));
    EXPECT_FALSE(doc["tracks"][1].contains("stats"));
    EXPECT_EQ(doc["tuning"]["capo"], 2);
    EXPECT_EQ(doc["tuning"]["strings"][0]["name"], "D#");
}

TEST(WriteJson, DocumentsFollowTheSchema) {
    ScratchDir dir(SCRATCH_ROOT);
    std::string command = std::string(PYTHON) + " " VALIDATOR " " SCHEMA_FILE;
    for (const auto& [name, text] : sample_documents()) {
        write_file(dir.path() / (name + ".json"), text);
        command += " " + (dir.path() / (name + ".json")).string();
    }
    ASSERT_NE(std::string(PYTHON), "TABKIT_PYTHON-NOTFOUND") << "needs python3 with python3-jsonschema";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace tabkit
