#include "tabkit/writers/ascii.h"

#include <gtest/gtest.h>

#include <sstream>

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
    // Starts from the ordinary run so that the division of 0 is the only change to the song.
    Fixture f = test::run_fixture();
    f.song.division = 0;
    test::link_tabs(f);
    return f;
}

// A melody on the top string with a chord in the middle: a dotted quarter,
// an eighth, three triplet eighths and a quarter rest; a half-note chord, a
// quarter rest and a note held over the bar line; then a quarter and a half
// rest.
Fixture rhythm_fixture() {
    Fixture f;
    f.song.file_name = "rhythm.mid";
    f.song.title = "Rhythm";
    f.song.time_signatures = {{0, 4, 4}};
    auto top = [](Tick tick, int fret) {
        return test::FixtureColumn{tick, {{uint8_t(64 + fret), 5, fret}}};
    };
    test::add_track(f, "Tune",
                    {top(0, 0),
                     top(144, 3),
                     top(192, 5),
                     top(224, 3),
                     top(256, 1),
                     {384, {{52, 2, 2}, {55, 3, 0}, {59, 4, 0}, {64, 5, 0}}},
                     top(672, 7),
                     top(864, 5)});
    const std::vector<uint32_t> lengths = {144, 48, 32, 32, 32, 192, 192, 192, 192, 192, 96};
    for (std::size_t i = 0; i < lengths.size(); i++) f.song.tracks[0].notes[i].length = lengths[i];
    test::link_tabs(f);
    return f;
}

// Eighths played short with one beat of eighth triplets, then a bar of
// eighths swung two to one: triplet marks on the triplet beat and the swung
// bar only.
Fixture triplet_fill_fixture() {
    Fixture f;
    f.song.file_name = "fill.mid";
    f.song.title = "Fill";
    f.song.time_signatures = {{0, 4, 4}};
    auto top = [](Tick tick, int fret) {
        return test::FixtureColumn{tick, {{uint8_t(64 + fret), 5, fret}}};
    };
    std::vector<test::FixtureColumn> columns;
    std::vector<uint32_t> lengths;
    for (Tick t : {0, 48, 96, 144, 192, 224, 256, 288, 336}) {
        columns.push_back(top(t, int(columns.size() % 4)));
        lengths.push_back(t >= 192 && t < 288 ? 32 : 38);
    }
    for (Tick beat = 4; beat < 8; beat++) {
        columns.push_back(top(beat * 96, 5));
        columns.push_back(top(beat * 96 + 64, 7));
        lengths.insert(lengths.end(), {64, 32});
    }
    test::add_track(f, "Fill", columns);
    for (std::size_t i = 0; i < lengths.size(); i++) f.song.tracks[0].notes[i].length = lengths[i];
    test::link_tabs(f);
    return f;
}

// A note held from the last beat of bar 1 through bar 2, which has no
// onset, into bar 3; then one held over half of bar 4 and stopping in the
// empty bar 5: a tie through bar 2, a rest for bar 5.
Fixture held_fixture() {
    Fixture f;
    f.song.file_name = "held.mid";
    f.song.title = "Held";
    f.song.time_signatures = {{0, 4, 4}};
    auto top = [](Tick tick, int fret) {
        return test::FixtureColumn{tick, {{uint8_t(64 + fret), 5, fret}}};
    };
    test::add_track(f, "Held", {top(0, 0), top(288, 3), top(960, 5), top(1152, 7), top(1920, 8)});
    const std::vector<uint32_t> lengths = {96, 672, 192, 576, 96};
    for (std::size_t i = 0; i < lengths.size(); i++) f.song.tracks[0].notes[i].length = lengths[i];
    test::link_tabs(f);
    return f;
}

// Bars of four columns with two-digit frets, each 14 characters with its bar line.
Fixture bars_fixture(int bars, int columns_in_last) {
    Fixture f;
    f.song.file_name = "bars.mid";
    std::vector<test::FixtureColumn> columns;
    for (int b = 0; b < bars; b++) {
        const int n = b + 1 == bars ? columns_in_last : 4;
        for (int c = 0; c < n; c++)
            columns.push_back({Tick(b * 384 + c * 384 / n), {{uint8_t(74 + c), 5, 10 + c}}});
    }
    test::add_track(f, "Bars", columns);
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
    AsciiOptions with_rhythm = options("standard", 0, 80, true);
    with_rhythm.rhythm = true;
    AsciiOptions proportional = with_rhythm;
    proportional.proportional = true;
    proportional.chord_names = false;
    const struct {
        const char* name;
        Fixture fixture;
        AsciiOptions options;
    } cases[] = {
        {"lead", test::lead_fixture(), options("standard", 0, 80, false)},
        {"lead_chords", test::lead_fixture(), options("standard", 0, 80, true)},
        {"run_width20_capo", test::run_fixture(), options("half-step-down", 2, 20, false)},
        {"run_no_division", no_division(), options("half-step-down", 0, 80, false)},
        {"late_entry", late_entry(), with_footer},
        {"rhythm", rhythm_fixture(), with_rhythm},
        {"rhythm_proportional", rhythm_fixture(), proportional},
        {"triplet_fill", triplet_fill_fixture(), with_rhythm},
        {"held_bar", held_fixture(), with_rhythm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.fixture, c.options),
                  read_file(EXPECTED_DIR "/" + std::string(c.name) + ".txt"));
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
            if (line.size() > 1 && (line[1] == '|' || line[1] == '~')) {
                system.push_back(line);
                continue;
            }
            if (system.empty()) continue;
            ASSERT_EQ(system.size(), 6u);
            for (const std::string& l : system) {
                EXPECT_EQ(l.size(), system[0].size()) << l;
                // The widest piece, the two-bar rest with its bar line, needs 10 with the line
                // start.
                if (width >= 10) {
                    EXPECT_LE(l.size(), std::size_t(width)) << l;
                }
            }
            system.clear();
        }
    }
}

// The top line of every system.
std::vector<std::string> top_lines(const std::string& text) {
    std::vector<std::string> tops;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 1 && line[0] == 'e' && (line[1] == '|' || line[1] == '~'))
            tops.push_back(line);
    return tops;
}

// Systems end at bar lines; only a bar wider than a system is split, with
// the mark at the end of one line and the start of the next.
TEST(WriteAscii, SystemsWrapAtBarLines) {
    const struct {
        int bars, in_last, width;
        std::vector<std::string> want;
    } cases[] = {
        {3, 4, 30, {"e|-10-11-12-13-|-10-11-12-13-|", "e|-10-11-12-13-|"}},
        {3, 4, 29, {"e|-10-11-12-13-|", "e|-10-11-12-13-|", "e|-10-11-12-13-|"}},
        {2, 2, 30, {"e|-10-11-12-13-|-10-11-|"}},
        {2, 12, 30, {"e|-10-11-12-13-|", "e|-10-11-12-13-14-15-16-17-~", "e~-18-19-20-21-|"}},
        {1, 12, 20, {"e|-10-11-12-13-14-~", "e~-15-16-17-18-19-~", "e~-20-21-|"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bars) + " bars, width " + std::to_string(c.width));
        EXPECT_EQ(top_lines(render(bars_fixture(c.bars, c.in_last),
                                   options("standard", 0, c.width, false))),
                  c.want);
    }
}

// The top line and the rhythm line of the first system, for a first note
// late in bar 1 (a pickup: no rest before it) and one late in bar 2 (the
// silence before it a rest).
TEST(WriteAscii, FirstNoteLateInTheFirstBarIsAPickup) {
    const struct {
        Tick first;
        std::string top, rhythm;
    } cases[] = {
        {288, "e|-0-|-3-5-|", "   q   h h"},
        {480, "e|----|----0-3-|-5----|", "        rq q h   h rh"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.song.file_name = "pickup.mid";
        auto top = [](Tick tick, int fret) {
            return test::FixtureColumn{tick, {{uint8_t(64 + fret), 5, fret}}};
        };
        test::add_track(f, "Tune", {top(c.first, 0), top(c.first + 96, 3), top(c.first + 288, 5)});
        for (Note& n : f.song.tracks[0].notes) n.length = 192;
        f.song.tracks[0].notes[0].length = 96;
        test::link_tabs(f);
        AsciiOptions o = options("standard", 0, 80, false);
        o.rhythm = true;
        std::istringstream text(render(f, o));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        SCOPED_TRACE(c.first);
        ASSERT_GE(lines.size(), 14u);
        EXPECT_EQ(lines[6], c.top);
        EXPECT_EQ(lines[12], c.rhythm);
    }
}

// The header's key: the file's signatures, each change by its bar.
TEST(WriteAscii, HeaderNamesTheKeyAndItsChanges) {
    const struct {
        std::vector<KeySignature> keys;
        const char* want;
    } cases[] = {
        {{}, "Key: E minor\n"},
        {{{0, {-1, false}}}, "Key: F major\n"},
        {{{0, {-1, false}}, {768, {2, false}}, {1632, {-3, true}}},
         "Key: F major (D major from bar 3, C minor from bar 6)\n"},
    };
    for (const auto& c : cases) {
        Fixture f = test::lead_fixture();
        f.song.key_signatures = c.keys;
        test::link_tabs(f);
        EXPECT_NE(render(f, options("standard", 0, 80, false)).find(c.want), std::string::npos)
            << c.want;
    }
}

TEST(WriteAscii, ControlCharactersInNamesDoNotBreakLines) {
    Fixture f = test::run_fixture();
    f.song.tracks[0].name = "Lead\nGuitar\r";
    std::string text = render(f, options("standard", 0, 80, false));
    // Each control character becomes one space, so the final carriage return leaves a blank before
    // the line end.
    EXPECT_NE(text.find("Track 1: Lead Guitar \n"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace tabkit
