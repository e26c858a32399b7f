// korvala's MusicXML of real files, read back two ways: our own reader checks
// every note's string and fret against korvala's JSON for the same options,
// and MuseScore 3 imports the file and saves a score whose pitches, tuning and
// measures must match (it re-frets notes, so strings are checked only here).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "musescore_check.h"
#include "run_program.h"
#include "schema_check.h"
#include "score_reader.h"
#include "tab_notes.h"

namespace {

struct Placed {
    std::vector<TabNotes> parts;          // placed notes of each converted track, sorted
    std::vector<std::vector<int>> opens;  // each track's open strings from the lowest
};

// Open strings from the lowest, from a JSON tuning.
std::vector<int> open_strings(const nlohmann::json& tuning) {
    const nlohmann::json& strings = tuning.at("strings");
    std::vector<int> open(strings.size());
    for (const nlohmann::json& s : strings)
        open.at(strings.size() - s.at("string").get<size_t>()) = s.at("pitch").get<int>();
    return open;
}

// What korvala placed, from its JSON: strings there count from the highest,
// from 1, as in MusicXML. A track of another instrument has its own tuning.
Placed placed_notes(const std::string& document) {
    const nlohmann::json doc = nlohmann::json::parse(document);
    Placed placed;
    for (const nlohmann::json& track : doc.at("tracks")) {
        const std::vector<int> open =
            open_strings(track.contains("tuning") ? track.at("tuning") : doc.at("tuning"));
        TabNotes notes;
        for (const nlohmann::json& column : track.at("columns")) {
            for (const nlohmann::json& n : column.at("notes")) {
                if (!n.contains("string")) continue;
                notes.push_back({n.at("pitch").get<int>(),
                                 int(open.size()) - n.at("string").get<int>(),
                                 n.at("fret").get<int>()});
            }
        }
        placed.parts.push_back(sorted(notes));
        placed.opens.push_back(open);
    }
    return placed;
}

struct Input {
    const char* dir;
    const char* name;
};

void PrintTo(const Input& input, std::ostream* out) { *out << input.name << ".mid"; }

const Input kInputs[] = {
    {REALWORLD_DIR, "duet"},    {REALWORLD_DIR, "reel"},  {REALWORLD_DIR, "waltz"},
    {DESKTOP_FIXTURES, "demo"}, {RHYTHM_DIR, "triplets"}, {RHYTHM_DIR, "ties"},
    {RHYTHM_DIR, "tempo"},      {RHYTHM_DIR, "waltz34"},  {RHYTHM_DIR, "jig68"},
    {RHYTHM_DIR, "chords"},     {TECHNIQUES_DIR, "riff"},
};

// The plain tab, a standard staff over a capo, a coarse grid on another
// tuning, seven strings and a bass: each moves notes to other strings or
// other note values. Without an instrument a bass track is a bass's part.
struct OptionSet {
    std::vector<std::string> placement;  // given to both formats
    std::vector<std::string> layout;     // MusicXML's own
    int tab_staff;                       // 2 below a standard staff
};

const OptionSet kOptionSets[] = {
    {{}, {}, 1},
    {{"--capo", "2"}, {"--notation"}, 2},
    {{"--tuning", "drop-d"}, {"--grid", "16"}, 1},
    // Seven strings for every track, and a bass's staff under its bass clef.
    {{"--instrument", "guitar7"}, {}, 1},
    {{"--instrument", "bass", "--transpose", "auto"}, {"--notation"}, 2},
};

class KorvalaMusicxml : public testing::TestWithParam<Input> {};

TEST_P(KorvalaMusicxml, KeepsThePlacementsAndMuseScoreReadsIt) {
    const Input& input = GetParam();
    const std::string midi =
        (std::filesystem::path(input.dir) / (std::string(input.name) + ".mid")).string();
    int set = 0;
    for (const auto& [placement, layout, tab_staff] : kOptionSets) {
        const std::string stem = std::string(input.name) + "_" + std::to_string(set++);
        std::string words;
        for (const std::string& o : placement) words += " " + o;
        for (const std::string& o : layout) words += " " + o;
        SCOPED_TRACE(stem + ": korvala" + words);
        const ScratchDir dir(std::string(SCRATCH_ROOT) + "/" + stem);

        std::vector<std::string> json_args{"--format", "json"};
        json_args.insert(json_args.end(), placement.begin(), placement.end());
        json_args.push_back(midi);
        const ::Run json = run_program(KORVALA, json_args, "", dir);
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(schema_problems_of(dir, stem + ".json", json.out), "");
        const Placed placed = placed_notes(json.out);
        ASSERT_FALSE(placed.parts.empty());

        std::vector<std::string> xml_args{"--format", "musicxml", "-o", stem + ".musicxml"};
        xml_args.insert(xml_args.end(), placement.begin(), placement.end());
        xml_args.insert(xml_args.end(), layout.begin(), layout.end());
        xml_args.push_back(midi);
        const ::Run xml = run_program(KORVALA, xml_args, "", dir);
        ASSERT_EQ(xml.status, 0) << xml.err;
        const std::filesystem::path file = dir.path() / (stem + ".musicxml");

        const score::Score s = score::read_score(read_file(file));
        EXPECT_THAT(s.problems, testing::IsEmpty());
        ASSERT_EQ(s.parts.size(), placed.parts.size());
        for (size_t p = 0; p < s.parts.size(); ++p) {
            const auto found = s.parts[p].tab_notes.find(tab_staff);
            const TabNotes written =
                found == s.parts[p].tab_notes.end() ? TabNotes{} : found->second;
            EXPECT_EQ(written, placed.parts[p]) << "part " << p + 1;
        }
        EXPECT_THAT(musescore::check_import(file, placed.parts, placed.opens), testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, KorvalaMusicxml, testing::ValuesIn(kInputs),
                         [](const testing::TestParamInfo<Input>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
