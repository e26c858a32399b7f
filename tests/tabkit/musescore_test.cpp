// The rhythm fixtures as MusicXML files, read by MuseScore 3.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "musescore_check.h"
#include "song_fixtures.h"
#include "tabkit/writers/musicxml.h"

namespace {

TEST(MuseScoreImport, KeepsEveryNoteAndCompleteMeasures) {
    std::filesystem::create_directories(SCRATCH_ROOT);
    for (const fixtures::SongRecipe& recipe : fixtures::rhythm_songs()) {
        const fixtures::Fixture f(recipe);
        for (bool notation : {false, true}) {
            // The two layouts need names of their own, or the second would overwrite the first's
            // file.
            const std::string name = recipe.name + (notation ? "_notation" : "") + ".musicxml";
            SCOPED_TRACE(name);
            tabkit::MusicXmlOptions o = f.options();
            o.notation = notation;
            const std::filesystem::path file = std::filesystem::path(SCRATCH_ROOT) / name;
            {
                // The inner block closes the stream, so the file is complete on disk before
                // MuseScore reads it. Binary mode keeps line ends as written on every platform.
                std::ofstream out(file, std::ios::binary);
                tabkit::write_musicxml(out, f.song(), f.tabs(), o);
            }
            const std::vector<int> open = o.tuning.open;
            EXPECT_THAT(musescore::check_import(file, f.expected(), open), testing::IsEmpty());
        }
    }
}

// The key signatures and chord symbols as MuseScore keeps them: each key by
// its sharps (above 0) or flats, each symbol by its root's place on the line
// of fifths (14 for C, 12 for B flat) and its text.
TEST(MuseScoreImport, KeepsKeysAndChordSymbols) {
    std::filesystem::create_directories(SCRATCH_ROOT);
    fixtures::TrackSpec track{"Chords", 24, {}};
    // The chords are half notes, two to a 4/4 bar, so the eight fill four bars. The fifth, D
    // major, falls on the bar line at two bars where the second key begins.
    const std::vector<std::vector<int>> chords = {
        {46, 50, 53}, {48, 52, 55, 58}, {53, 57, 60, 64}, {50, 53, 57, 60},
        {50, 54, 57}, {52, 55, 59, 62}, {57, 61, 64, 67}, {50, 54, 57, 61}};
    for (std::size_t c = 0; c < chords.size(); c++)
        for (int pitch : chords[c])
            track.notes.push_back({fixtures::Tick(c) * 2 * fixtures::kQ, 2 * fixtures::kQ, pitch});
    fixtures::Fixture f({"keyed_chords", 96, {{0, 4, 4}}, {{0, 500000}}, {track}});
    // F major with one flat, then D major with two sharps.
    f.set_key_signatures({{0, {-1, false}}, {2 * fixtures::kBar, {2, false}}});
    tabkit::MusicXmlOptions o = f.options();
    o.chord_names = true;
    const std::filesystem::path file =
        std::filesystem::path(SCRATCH_ROOT) / "keyed_chords.musicxml";
    {
        std::ofstream out(file, std::ios::binary);
        tabkit::write_musicxml(out, f.song(), f.tabs(), o);
    }
    // The import has to come first: the .mscx file opened next lies in a directory named after
    // this file, and nothing in this test writes it. A failed import ends the test here.
    ASSERT_THAT(musescore::check_import(file, f.expected(), o.tuning.open), testing::IsEmpty());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((file.string() + ".musescore/keyed_chords.mscx").c_str()));
    std::vector<int> keys;
    for (pugi::xpath_node k : doc.select_nodes("//KeySig/accidental"))
        keys.push_back(k.node().text().as_int());
    std::vector<std::string> symbols;
    // A missing child reads as an empty string, so a plain major triad ends in a bare space: "12 "
    // is B flat major.
    for (pugi::xpath_node h : doc.select_nodes("//Harmony"))
        symbols.push_back(std::string(h.node().child_value("root")) + " " +
                          h.node().child_value("name"));
    EXPECT_EQ(keys, (std::vector<int>{-1, 2}));
    // Counting in fifths from C at 14, D is 16, A is 17 and E is 18, so "18 m7" is the Em7 and "17
    // 7" the A7 of the second key.
    EXPECT_EQ(symbols, (std::vector<std::string>{"12 ", "14 7", "13 maj7", "16 m7", "16 ", "18 m7",
                                                 "17 7", "16 maj7"}));
}

}  // namespace
