/*
 * Tables of cases drive the tuning code from the bottom up: pitch to name and back, then tunings
 * by name or note list, then instruments and their line labels, and last the pitch a fret sounds.
 * The tests for larger parts lean on the smaller ones, with tuning_notes turning a Tuning into
 * readable text and parse_tuning supplying tunings to the label test. The lists behind
 * named_tunings and instruments are compared by position, so their order is checked too. Rejected
 * text has to throw std::invalid_argument with a message that names the fault.
 */
#include "tabkit/model/tuning.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tabkit {
namespace {

// The octave is the pitch divided by 12, less one: 60 / 12 - 1 gives C4. Pitch -1 needs division
// that rounds down, since -1 / 12 truncated to 0 would give octave -1 instead of the expected B-2.
TEST(NoteName, ScientificPitchWithSharps) {
    const struct {
        int pitch;
        const char* want;
    } cases[] = {{40, "E2"}, {59, "B3"},  {60, "C4"},  {61, "C#4"},
                 {0, "C-1"}, {11, "B-1"}, {127, "G9"}, {-1, "B-2"}};
    for (const auto& c : cases) EXPECT_EQ(note_name(c.pitch), c.want) << c.pitch;
}

// The octave belongs to the letter, and the accidental moves the pitch afterwards: Cb4 is C4 = 60
// less one, so 59, the same pitch as B3. In "bb1" the first b is the note and the second the flat,
// which gives 35 - 1 = 34. Text that is just a number is taken as the MIDI pitch itself.
TEST(ParseNote, NamesAndNumbers) {
    const struct {
        const char* text;
        int want;
    } cases[] = {{"E2", 40},  {"e2", 40},  {"F#3", 54}, {"Bb1", 34}, {"bb1", 34}, {"C-1", 0},
                 {"G9", 127}, {"Cb4", 59}, {"40", 40},  {"0", 0},    {"127", 127}};
    for (const auto& c : cases) EXPECT_EQ(parse_note(c.text), c.want) << c.text;
}

// Range is checked on the finished pitch, not on the octave alone: Cb-1 comes to 0 - 1 = -1 and A9
// to 10 * 12 + 9 = 129, both outside 0 to 127, though C-1 and G9 pass. "-1" counts as a number, so
// its message speaks of the range and not of a missing name.
TEST(ParseNote, RejectsWithTheTextInTheMessage) {
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"", "expected a name"},      {"H2", "expected a name"}, {"E", "octave is missing"},
        {"E2x", "octave is missing"}, {"E10", "octave runs"},    {"128", "0 to 127"},
        {"-1", "0 to 127"},           {"Cb-1", "outside MIDI"},  {"A9", "outside MIDI"}};
    for (const auto& c : cases) {
        try {
            parse_note(c.text);
            // Reached only when nothing was thrown. An exception of another type passes the
            // handler below, and GoogleTest then fails the test.
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const std::invalid_argument& e) {
            // The quotes are part of the search, so even the empty text must show up in the
            // message as ''.
            EXPECT_NE(std::string(e.what()).find("'" + std::string(c.text) + "'"),
                      std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

// The notes each name stands for, as docs/ascii.md lists them.
TEST(NamedTunings, HoldTheirDocumentedNotes) {
    const struct {
        const char* name;
        const char* notes;
    } cases[] = {{"standard", "E2 A2 D3 G3 B3 E4"},
                 {"drop-d", "D2 A2 D3 G3 B3 E4"},
                 {"open-g", "D2 G2 D3 G3 B3 D4"},
                 {"dadgad", "D2 A2 D3 G3 A3 D4"},
                 {"open-d", "D2 A2 D3 F#3 A3 D4"},
                 {"open-e", "E2 B2 E3 G#3 B3 E4"},
                 {"open-a", "E2 A2 E3 A3 C#4 E4"},
                 {"open-c", "C2 G2 C3 G3 C4 E4"},
                 {"half-step-down", "D#2 G#2 C#3 F#3 A#3 D#4"},
                 {"whole-step-down", "D2 G2 C3 F3 A3 D4"},
                 {"drop-c", "C2 G2 C3 F3 A3 D4"},
                 {"drop-b", "B1 F#2 B2 E3 G#3 C#4"}};
    // An ASSERT, not an EXPECT, because the loop indexes both lists with the same i and must not
    // run when their sizes differ. A tuning added to the program therefore needs a row here, at
    // the same position.
    ASSERT_EQ(named_tunings().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(named_tunings()[i].name, cases[i].name);
        EXPECT_EQ(tuning_notes(named_tunings()[i]), cases[i].notes) << cases[i].name;
    }
}

// Names match in any letter case, with a blank or an underscore standing for the hyphen, and
// t.name comes back in the listed form. A note list is named "custom" even when its notes are
// those of a named tuning, as D2,A2,D3,G3,A3,D4 is dadgad. Names and numbers may be mixed in one
// list, and neighbouring strings may share a pitch.
TEST(ParseTuning, NamesAndNoteLists) {
    const struct {
        const char* text;
        const char* name;
        const char* notes;
    } cases[] = {{"standard", "standard", "E2 A2 D3 G3 B3 E4"},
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
    const struct {
        const char* name;
        const char* spoken;
    } cases[] = {{"standard", "standard"},
                 {"drop-d", "drop D"},
                 {"open-g", "open G"},
                 {"dadgad", "DADGAD"},
                 {"open-c", "open C"},
                 {"half-step-down", "half step down"},
                 {"whole-step-down", "whole step down"},
                 {"drop-b", "drop B"},
                 {"custom", "custom"}};
    for (const auto& c : cases) EXPECT_EQ(spoken_name(c.name), c.spoken) << c.name;
    // Runs over the program's own list, so a tuning missing from the table above still has to
    // survive the round trip. "custom" stands only in the table, as it is no named tuning to parse
    // back.
    for (const Tuning& t : named_tunings())
        EXPECT_EQ(parse_tuning(spoken_name(t.name)).name, t.name);
}

// Strings in these messages are numbered from 1 in the order written, so X4 in the last place of
// six is string 6. An empty place between two commas still counts as a string, which makes it
// string 3 in E2,A2,,G3,B3,E4. The last case fails on order alone: A2 is 45 and follows E4, which
// is 64.
TEST(ParseTuning, ErrorsNameTheBadPart) {
    const struct {
        const char* text;
        std::vector<const char*> parts;
    } cases[] = {{"foo", {"unknown tuning 'foo'", "drop-d", "D2,A2,D3,G3,A3,D4"}},
                 {"", {"unknown tuning ''"}},
                 {"E2,A2", {"'E2,A2'", "2 notes"}},
                 {"E2,A2,D3", {"3 notes", "4 to 8"}},
                 {"E1,A1,D2,G2,C3,F3,B3,E4,A4", {"9 notes", "4 to 8"}},
                 {"E2,A2,D3,G3,B3,X4", {"string 6", "'X4'"}},
                 {"E2,A2,,G3,B3,E4", {"string 3", "''"}},
                 {"E2,A2,D3,G3,B3,200", {"string 6", "0 to 127"}},
                 {"E4,A2,D3,G3,B3,E4", {"A2 is lower than E4", "low to high"}}};
    for (const auto& c : cases) {
        try {
            parse_tuning(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const std::invalid_argument& e) {
            // Only fragments are looked for, so the wording around them can change without
            // breaking the test.
            for (const char* part : c.parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}

// One sharp widens every label: F# in open-d makes the others "D " and "A ", so the tab lines
// start in the same column. The top string is lowered when it is an E, but the top D of open-g
// stays a capital although lower strings are D as well.
TEST(StringLabels, TopEIsLowerCaseAndWidthsAgree) {
    using Labels = std::vector<std::string>;  // lowest string first
    const struct {
        const char* tuning;
        Labels want;
    } cases[] = {{"standard", {"E", "A", "D", "G", "B", "e"}},
                 {"open-g", {"D", "G", "D", "G", "B", "D"}},
                 {"open-d", {"D ", "A ", "D ", "F#", "A ", "D "}},
                 {"half-step-down", {"D#", "G#", "C#", "F#", "A#", "D#"}},
                 {"open-a", {"E ", "A ", "E ", "A ", "C#", "e "}}};
    for (const auto& c : cases)
        EXPECT_EQ(string_labels(parse_tuning(c.tuning)), c.want) << c.tuning;
}

// The report's own parser keeps the six strings and the messages it had.
TEST(ParseSixStringTuning, GuitarNamesAndSixNotesOnly) {
    // The cases below are ones parse_tuning accepts, four bass notes and the ukulele's low-g, and
    // this parser has to refuse both.
    EXPECT_EQ(tuning_notes(parse_six_string_tuning("dadgad")), "D2 A2 D3 G3 A3 D4");
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"E1,A1,D2,G2", "tuning 'E1,A1,D2,G2': 4 notes, expected six low to high"},
        {"low-g",
         "unknown tuning 'low-g': give one of standard, drop-d, open-g, dadgad, open-d, open-e, "
         "open-a, open-c, half-step-down, whole-step-down, drop-c, drop-b, or six notes low to "
         "high "
         "such as D2,A2,D3,G3,A3,D4"}};
    for (const auto& c : cases) {
        try {
            parse_six_string_tuning(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const std::invalid_argument& e) {
            // Compares the whole message, so a tuning added to the guitar's names, or put in
            // another order, changes the text expected above.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Each instrument's standard tuning at sounding pitch, as the README's table
// lists it, with the line names its tab starts with (lowest line first).
TEST(Instruments, StandardTuningsAndLineNames) {
    using Labels = std::vector<std::string>;
    const struct {
        const char* name;
        const char* notes;
        Labels labels;
    } cases[] = {
        {"guitar", "E2 A2 D3 G3 B3 E4", {"E", "A", "D", "G", "B", "e"}},
        {"guitar7", "B1 E2 A2 D3 G3 B3 E4", {"B", "E", "A", "D", "G", "B", "e"}},
        {"guitar8", "F#1 B1 E2 A2 D3 G3 B3 E4", {"F#", "B ", "E ", "A ", "D ", "G ", "B ", "e "}},
        {"baritone", "B1 E2 A2 D3 F#3 B3", {"B ", "E ", "A ", "D ", "F#", "b "}},
        {"12-string", "E2 A2 D3 G3 B3 E4", {"E", "A", "D", "G", "B", "e"}},
        {"bass", "E1 A1 D2 G2", {"E", "A", "D", "G"}},
        {"bass5", "B0 E1 A1 D2 G2", {"B", "E", "A", "D", "G"}},
        {"bass6", "B0 E1 A1 D2 G2 C3", {"B", "E", "A", "D", "G", "C"}},
        {"ukulele", "G4 C4 E4 A4", {"G", "C", "E", "A"}},
        {"mandolin", "G3 D4 A4 E5", {"G", "D", "A", "E"}},
        {"tenor-banjo", "C3 G3 D4 A4", {"C", "G", "D", "A"}},
        {"banjo", "G4 D3 G3 B3 D4", {"g", "D", "G", "B", "D"}}};
    // Guards the shared index below, as with the named tunings: a new instrument needs a row at
    // its own position.
    ASSERT_EQ(instruments().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); i++) {
        const Instrument& in = instruments()[i];
        EXPECT_EQ(in.name, cases[i].name);
        // The first entry of an instrument's tunings is its standard one, so that list may not be
        // empty or start with another tuning.
        EXPECT_EQ(tuning_notes(in.tunings.front()), cases[i].notes) << in.name;
        EXPECT_EQ(string_labels(in.tunings.front()), cases[i].labels) << in.name;
        // Covers the alternate tunings too: each must carry its own instrument's name and string
        // count.
        for (const Tuning& t : in.tunings) {
            EXPECT_EQ(t.instrument, in.name) << t.name;
            EXPECT_EQ(t.strings(), in.strings()) << in.name << " " << t.name;
        }
    }
}

// Without an instrument, a name goes to the first instrument that has it, and a note list is
// placed by its length: four notes give the bass, not the ukulele or mandolin, and five give
// bass5, not the banjo. Naming the instrument settles both, so drop-d on the bass is D1 A1 D2 G2.
TEST(ParseTuning, ForAnInstrumentOrByTheCount) {
    const struct {
        const char* text;
        const char* instrument;
        const char* want_instrument;
        const char* notes;
    } cases[] = {
        {"drop-d", "bass", "bass", "D1 A1 D2 G2"},
        {"drop-d", nullptr, "guitar", "D2 A2 D3 G3 B3 E4"},  // the guitar's names come first
        {"drop-a", nullptr, "guitar7", "A1 E2 A2 D3 G3 B3 E4"},
        {"low-g", nullptr, "ukulele", "G3 C4 E4 A4"},
        {"E1,A1,D2,G2", nullptr, "bass", "E1 A1 D2 G2"},
        {"B0,E1,A1,D2,G2", nullptr, "bass5", "B0 E1 A1 D2 G2"},
        {"A1,E2,A2,D3,G3,B3,E4", nullptr, "guitar7", "A1 E2 A2 D3 G3 B3 E4"},
        {"28,35,40,45,50,55,59,64", nullptr, "guitar8", "E1 B1 E2 A2 D3 G3 B3 E4"},
        {"G3,C4,E4,A4", "ukulele", "ukulele", "G3 C4 E4 A4"},
        {"B1,E2,A2,D3,F#3,B3", "baritone", "baritone", "B1 E2 A2 D3 F#3 B3"}};
    for (const auto& c : cases) {
        // A null name in the table passes no instrument at all, which leaves the choice to
        // parse_tuning.
        const Instrument* in = c.instrument ? &instrument_named(c.instrument) : nullptr;
        Tuning t = parse_tuning(c.text, in);
        EXPECT_EQ(t.instrument, c.want_instrument) << c.text;
        EXPECT_EQ(tuning_notes(t), c.notes) << c.text;
    }
    // String 0 is the first note listed, the high G4, and it starts at the fifth fret. The list
    // falls from G4 = 67 to D3 = 50, so the low-to-high rule that refuses E4,A2 for a guitar
    // cannot hold for the banjo.
    EXPECT_EQ(parse_tuning("G4,D3,G3,B3,D4", &instrument_named("banjo")).start_of(0), 0u + 5)
        << "a custom banjo tuning keeps the short fifth string";
}

// A given instrument is binding: five notes would pass as bass5 on their own but are refused for
// the bass, and open-g is refused there although the guitar has it.
TEST(ParseTuning, InstrumentErrorsNameTheValidChoices) {
    const struct {
        const char* text;
        const char* instrument;
        std::vector<const char*> parts;
    } cases[] = {
        {"E1,A1,D2,G2,C3", "bass", {"5 notes", "the bass has 4 strings"}},
        {"open-g",
         "bass",
         {"unknown tuning 'open-g' for the bass", "standard, drop-d, half-step-down, drop-c"}},
        {"nope", nullptr, {"another instrument's", "4 to 8 notes"}}};
    for (const auto& c : cases) {
        try {
            parse_tuning(c.text, c.instrument ? &instrument_named(c.instrument) : nullptr);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const std::invalid_argument& e) {
            for (const char* part : c.parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
    try {
        instrument_named("sitar");
        ADD_FAILURE() << "accepted sitar";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "unknown instrument 'sitar': give one of guitar, guitar7, guitar8, baritone, "
                     "12-string, bass, bass5, bass6, ukulele, mandolin, tenor-banjo, banjo");
    }
    // Case is ignored in the lookup, and the name returned is the listed one.
    EXPECT_EQ(instrument_named("BASS5").name, "bass5");
}

// The values sit on the edges of the ranges: 32 to 39 give the bass, 105 alone the banjo, and the
// neighbours 31, 40, 104 and 106 fall back to the guitar, as does the negative number.
TEST(Instruments, FromTheGeneralMidiProgram) {
    const struct {
        int program;
        const char* want;
    } cases[] = {{-1, "guitar"},  {0, "guitar"},  {24, "guitar"}, {31, "guitar"},
                 {32, "bass"},    {33, "bass"},   {39, "bass"},   {40, "guitar"},
                 {104, "guitar"}, {105, "banjo"}, {106, "guitar"}};
    for (const auto& c : cases)
        EXPECT_EQ(instrument_for_program(c.program).name, c.want) << c.program;
}

// Frets count from the capo, which the banjo's short fifth string passes by:
// it keeps its open pitch, and its first fret is the neck's sixth.
TEST(SoundingPitch, CapoAndTheShortFifthString) {
    // Local copies, because the table below keeps pointers to them for the length of the test.
    const Tuning banjo = instrument_named("banjo").tunings.front();
    const Tuning bass = instrument_named("bass").tunings.front();
    const struct {
        const Tuning* tuning;
        int capo;
        std::size_t string;
        int fret;
        int want;
    } cases[] = {{&bass, 0, 0, 0, 28},   {&bass, 2, 3, 5, 50},  {&banjo, 0, 1, 2, 52},
                 {&banjo, 2, 1, 0, 52},  {&banjo, 0, 0, 0, 67}, {&banjo, 0, 0, 6, 68},
                 {&banjo, 0, 0, 10, 72}, {&banjo, 2, 0, 0, 67}, {&banjo, 2, 0, 4, 68}};
    // On a full-length string the parts add up: G2 = 43 on the bass with capo 2 and fret 5 gives
    // 50. The short string starts at fret 5, so capo 2 and fret 4 reach the neck's sixth fret and
    // sound 67 + (2 + 4 - 5) = 68. Fret 0 must bypass that sum and stay 67 with or without the
    // capo.
    for (const auto& c : cases)
        EXPECT_EQ(sounding_pitch(*c.tuning, c.capo, c.string, c.fret), c.want)
            << c.tuning->instrument << " capo " << c.capo << " string " << c.string << " fret "
            << c.fret;
}

}  // namespace
}  // namespace tabkit
