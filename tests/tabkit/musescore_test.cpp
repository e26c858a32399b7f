// The rhythm fixtures as MusicXML files, read by MuseScore 3.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "musescore_check.h"
#include "tabkit/writers/musicxml.h"
#include "song_fixtures.h"

namespace {

TEST(MuseScoreImport, KeepsEveryNoteAndCompleteMeasures) {
    std::filesystem::create_directories(SCRATCH_ROOT);
    for (const fixtures::SongRecipe& recipe : fixtures::rhythm_songs()) {
        const fixtures::Fixture f(recipe);
        for (bool notation : {false, true}) {
            const std::string name = recipe.name + (notation ? "_notation" : "") + ".musicxml";
            SCOPED_TRACE(name);
            tabkit::MusicXmlOptions o = f.options();
            o.notation = notation;
            const std::filesystem::path file = std::filesystem::path(SCRATCH_ROOT) / name;
            {
                std::ofstream out(file, std::ios::binary);
                tabkit::write_musicxml(out, f.song(), f.tabs(), o);
            }
            const std::vector<int> open = o.tuning.open;
            EXPECT_THAT(musescore::check_import(file, f.expected(), open), testing::IsEmpty());
        }
    }
}

}  // namespace
