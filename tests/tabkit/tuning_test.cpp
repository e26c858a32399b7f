#include <gtest/gtest.h>

#include <stdexcept>

#include "tabkit/model/tuning.h"

namespace tabkit {
namespace {

TEST(NoteName, ScientificPitchWithSharps) {
    const struct { int pitch; const char* want; } cases[] = {
        {40, "E2"}, {59, "B3"}, {60, "C4"}, {61, "C#4"}, {0, "C-1"}, {11, "B-1"}, {127, "G9"}, {-1, "B-2"}};
    for (const auto& c : cases) EXPECT_EQ(note_name(c.pitch), c.want) << c.pitch;
}

TEST(ParseNote, NamesAndNumbers) {
    const struct { const char* text; int want; } cases[] = {
        {"E2", 40}, {"e2", 40}, {"F#3", 54}, {"Bb1", 34}, {"bb1", 34}, {"C-1", 0},
        {"G9", 127}, {"Cb4", 59}, {"40", 40}, {"0", 0}, {"127", 127}};
    for (const auto& c : cases) EXPECT_EQ(parse_note(c.text), c.want) << c.text;
}

TEST(ParseNote, RejectsWithTheTextInTheMessage) {
    const struct { const char* text; const char* why; } cases[] = {
        {"", "expected a name"}, {"H2", "expected a name"}, {"E", "octave is missing"},
        {"E2x", "octave is missing"}, {"E10", "octave runs"}, {"128", "0 to 127"},
        {"-1", "0 to 127"}, {"Cb-1", "outside MIDI"}, {"A9", "outside MIDI"}};
    for (const auto& c : cases) {
        try {
            parse_note(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("'" + std::string(c.text) + "'"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

// The notes each name stands for, as docs/ascii.md lists them.
TEST(NamedTunings, HoldTheirDocumentedNotes) {
    const struct { const char* name; const char* notes; } cases[] = {
        {"standard", "E2 A2 D3 G3 B3 E4"},       {"drop-d", "D2 A2 D3 G3 B3 E4"},
        {"open-g", "D2 G2 D3 G3 B3 D4"},         {"dadgad", "D2 A2 D3 G3 A3 D4"},
        {"open-d", "D2 A2 D3 F#3 A3 D4"},        {"open-e", "E2 B2 E3 G#3 B3 E4"},
        {"open-a", "E2 A2 E3 A3 C#4 E4"},        {"open-c", "C2 G2 C3 G3 C4 E4"},
        {"half-step-down", "D#2 G#2 C#3 F#3 A#3 D#4"}, {"whole-step-down", "D2 G2 C3 F3 A3 D4"},
        {"drop-c", "C2 G2 C3 F3 A3 D4"},         {"drop-b", "B1 F#2 B2 E3 G#3 C#4"}};
    ASSERT_EQ(named_tunings().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(named_tunings()[i].name, cases[i].name);
        EXPECT_EQ(tuning_notes(named_tunings()[i]), cases[i].notes) << cases[i].name;
    }
}

TEST(ParseTuning, NamesAndNoteLists) {
    const struct { const char* text; const char* name; const char* notes; } cases[] = {
        {"standard", "standard", "E2 A2 D3 G3 B3 E4"},
        {"Drop-D", "drop-d", "D2 A2 D3 G3 B3 E4"},
        {"DADGAD", "dadgad", "D2 A2 D3 G3 A3 D4"},
        // Today's names stay, and the names as players write them work too.
        {"d-modal", "dadgad", "D2 A2 D3 G3 A3 D4"},
        {"D-Modal", "dadgad", "D2 A2 D3 G3 A3 D4"},
        {"open G", "open-g", "D2 G2 D3 G3 B3 D4"},
        {"Drop D", "drop-d", "D2 A2 D3 G3 B3 E4"},
        {"half step down", "half-step-down", "D#2 G#2 C#3 F#3 A#3 D#4"},
        {"drop_c", "drop-c", "C2 G2 C3 F3 A3 D4"},
        {"D2,A2,D3,G3,A3,D4", "custom", "D2 A2 D3 G3 A3 D4"},
        {"38,45,50,55,57,62", "custom", "D2 A2 D3 G3 A3 D4"},
        {"D2,45,d3,G3,A3,62", "custom", "D2 A2 D3 G3 A3 D4"},
        {"E2,E2,E3,E3,E4,E4", "custom", "E2 E2 E3 E3 E4 E4"}};
    for (const auto& c : cases) {
        Tuning t = parse_tuning(c.text);
        EXPECT_EQ(t.name, c.name) << c.text;
        EXPECT_EQ(tuning_notes(t), c.notes) << c.text;
    }
}

// The header's name, as a player says it; parsed back, each is the tuning again.
TEST(SpokenName, IsHowPlayersSayIt) {
    const struct { const char* name; const char* spoken; } cases[] = {
        {"standard", "standard"},   {"drop-d", "drop D"},  {"open-g", "open G"},
        {"dadgad", "DADGAD"},       {"open-c", "open C"},  {"half-step-down", "half step down"},
        {"whole-step-down", "whole step down"},            {"drop-b", "drop B"},
        {"custom", "custom"}};
    for (const auto& c : cases) EXPECT_EQ(spoken_name(c.name), c.spoken) << c.name;
    for (const Tuning& t : named_tunings()) EXPECT_EQ(parse_tuning(spoken_name(t.name)).name, t.name);
}

TEST(ParseTuning, ErrorsNameTheBadPart) {
    const struct { const char* text; std::vector<const char*> parts; } cases[] = {
        {"foo", {"unknown tuning 'foo'", "drop-d", "D2,A2,D3,G3,A3,D4"}},
        {"", {"unknown tuning ''"}},
        {"E2,A2", {"'E2,A2'", "2 notes"}},
        {"E2,A2,D3,G3,B3,E4,A4", {"7 notes"}},
        {"E2,A2,D3,G3,B3,X4", {"string 6", "'X4'"}},
        {"E2,A2,,G3,B3,E4", {"string 3", "''"}},
        {"E2,A2,D3,G3,B3,200", {"string 6", "0 to 127"}},
        {"E4,A2,D3,G3,B3,E4", {"A2 is lower than E4", "low to high"}}};
    for (const auto& c : cases) {
        try {
            parse_tuning(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const std::invalid_argument& e) {
            for (const char* part : c.parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}

TEST(StringLabels, TopEIsLowerCaseAndWidthsAgree) {
    using Labels = std::array<std::string, 6>;  // lowest string first
    const struct { const char* tuning; Labels want; } cases[] = {
        {"standard", {"E", "A", "D", "G", "B", "e"}},
        {"open-g", {"D", "G", "D", "G", "B", "D"}},
        {"open-d", {"D ", "A ", "D ", "F#", "A ", "D "}},
        {"half-step-down", {"D#", "G#", "C#", "F#", "A#", "D#"}},
        {"open-a", {"E ", "A ", "E ", "A ", "C#", "e "}}};
    for (const auto& c : cases) EXPECT_EQ(string_labels(parse_tuning(c.tuning)), c.want) << c.tuning;
}

}  // namespace
}  // namespace tabkit
