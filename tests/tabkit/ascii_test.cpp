#include <gtest/gtest.h>

#include <sstream>

#include "tabkit/writers/ascii.h"
#include "fixture.h"
#include "run_program.h"
#include "tabkit/model/tuning.h"

namespace tabkit {
namespace {

using test::Fixture;

Fixture late_entry() {
    Fixture f;
    f.song.file_name = "late.mid";
    f.song.tempo_map = {{0, 750000}};
    f.song.time_signatures = {{0, 6, 8}};
    test::add_track(f, "Late", {{576, {{64, 5, 0}}}});
    test::link_tabs(f);
    return f;
}

Fixture no_division() {
    Fixture f = test::run_fixture();
    f.song.division = 0;
    test::link_tabs(f);
    return f;
}

std::string render(const Fixture& f, const AsciiOptions& o) {
    std::ostringstream out;
    write_ascii(out, f.song, f.tabs, o);
    return out.str();
}

AsciiOptions options(const char* tuning, int capo, int width, bool chords) {
    AsciiOptions o;
    o.tuning = parse_tuning(tuning);
    o.capo = capo;
    o.width = width;
    o.chord_names = chords;
    return o;
}

TEST(WriteAscii, WholeOutputsMatchExpected) {
    AsciiOptions with_footer = options("standard", 0, 80, false);
    with_footer.track_footer = [](const TabTrack& t) {
        return "Stats: " + std::to_string(t.placements.size()) + " of " +
               std::to_string(t.track->notes.size()) + " placed\n";
    };
    const struct { const char* name; Fixture fixture; AsciiOptions options; } cases[] = {
        {"lead", test::lead_fixture(), options("standard", 0, 80, false)},
        {"lead_chords", test::lead_fixture(), options("standard", 0, 80, true)},
        {"run_width20_capo", test::run_fixture(), options("half-step-down", 2, 20, false)},
        {"run_no_division", no_division(), options("half-step-down", 0, 80, false)},
        {"late_entry", late_entry(), with_footer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.fixture, c.options), read_file(EXPECTED_DIR "/" + std::string(c.name) + ".txt"));
    }
}

// Every system line within the width unless a lone column is wider; the six
// lines of a system equally long, so the columns stay aligned.
TEST(WriteAscii, SystemsFitTheWidthAndStayAligned) {
    Fixture f = test::lead_fixture();
    for (int width : {1, 8, 10, 11, 12, 16, 20, 25, 31, 40, 200}) {
        SCOPED_TRACE(width);
        std::istringstream text(render(f, options("standard", 0, width, true)));
        std::vector<std::string> system;
        for (std::string line; std::getline(text, line);) {
            if (line.size() > 1 && line[1] == '|') {
                system.push_back(line);
                continue;
            }
            if (system.empty()) continue;
            ASSERT_EQ(system.size(), 6u);
            for (const std::string& l : system) {
                EXPECT_EQ(l.size(), system[0].size()) << l;
                // The widest piece, the two-bar rest with its bar line, needs 10 with the line start.
                if (width >= 10) {
                    EXPECT_LE(l.size(), std::size_t(width)) << l;
                }
            }
            system.clear();
        }
    }
}

TEST(WriteAscii, ControlCharactersInNamesDoNotBreakLines) {
    Fixture f = test::run_fixture();
    f.song.tracks[0].name = "Lead\nGuitar\r";
    std::string text = render(f, options("standard", 0, 80, false));
    EXPECT_NE(text.find("Track 1: Lead Guitar \n"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace tabkit
