// The korvala program run as a user runs it: option errors, the track list,
// files that are not MIDI, and -o written whole or not at all.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "run_program.h"
#include "schema_check.h"
#include "songs.h"

namespace {

// The tests here append a subdirectory name of their own, such as "/options" or "/bad". Give a new
// test a name not yet taken, or two tests would work on the same files.
const std::string kScratch = SCRATCH_ROOT;

// The first four bytes matter most: "RIFF" is 52 49 46 46 in hex, which the expected messages for
// bad.mid quote back.
Bytes not_midi() { return cat({text_bytes("RIFF"), be32(16), text_bytes("WAVEfmt "), be32(16)}); }

// The cases run one after another in the same directory on the same song. Some errors show in the
// arguments alone, others need the file: track 5 or channel 3 can be refused only once its tracks
// and notes are known. Both kinds must end with 2, since 1 is the status for a file that cannot be
// converted.
TEST(KorvalaOptions, BadUsageGivesOneLineAndStatusTwo) {
    // Two limits come from sums. Classic lines take three characters a column, so --width 29 gives
    // 29 / 3 = 9 columns and 150 gives 50, just outside 10 to 49. A capo counts downwards, so
    // --transpose -30 with --capo 12 moves the strings by -42, past -40, although each value is
    // valid alone.
    const struct {
        std::vector<std::string> args;
        // Compared whole, line end included, so a second line or a usage text after the message
        // fails the case. The long option name is expected even where the short one was given: -c
        // -1 is reported as --capo.
        std::string err;
    } cases[] = {
        {{"--capo", "15", "song.mid"}, "korvala: --capo: 15 is outside 0 to 12\n"},
        {{"--capo=x", "song.mid"}, "korvala: --capo: 'x' is not a whole number\n"},
        {{"-c", "-1", "song.mid"}, "korvala: --capo: -1 is outside 0 to 12\n"},
        {{"--format", "xml", "song.mid"},
         "korvala: --format: 'xml' is not one of ascii, json, classic, musicxml\n"},
        {{"song.mid", "--format"}, "korvala: --format: 1 required FORMAT missing\n"},
        {{"--columns", "9", "song.mid"}, "korvala: --columns: 9 is outside 10 to 49\n"},
        {{"--transpose", "41", "song.mid"}, "korvala: --transpose: 41 is outside -40 to 40\n"},
        {{"--transpose", "up", "song.mid"}, "korvala: --transpose: 'up' is not a whole number\n"},
        {{"--merge=1500", "song.mid"}, "korvala: --merge: 1500 is outside 0 to 1000\n"},
        {{"--threads", "2000", "song.mid"}, "korvala: --threads: 2000 is outside 0 to 1024\n"},
        {{"--threads=x", "song.mid"}, "korvala: --threads: 'x' is not a whole number\n"},
        {{"--merge=soon", "song.mid"},
         "korvala: --merge: 'soon' is not a number of milliseconds\n"},
        {{"--tracks", "3-2", "song.mid"}, "korvala: --tracks: '3-2' runs backwards\n"},
        {{"--tracks", "2,,3", "song.mid"}, "korvala: --tracks: '' is not a whole number\n"},
        {{"--channels", "0", "song.mid"}, "korvala: --channels: 0 is outside 1 to 16\n"},
        {{"--bogus", "song.mid"}, "korvala: The following argument was not expected: --bogus\n"},
        {{}, "korvala: no MIDI file given (korvala --help shows the usage)\n"},
        {{"missing.mid"}, "korvala: missing.mid: No such file or directory\n"},
        {{"--tuning", "E2,A2,D3,G3,B3,Q4", "song.mid"},
         "korvala: --tuning: tuning 'E2,A2,D3,G3,B3,Q4', string 6: 'Q4' is not a note: expected a "
         "name such as E2 or a MIDI number such as 40\n"},
        {{"--width", "10", "song.mid"}, "korvala: --width: 10 is outside 20 to 1000\n"},
        {{"-f", "json", "--width", "40", "song.mid"},
         "korvala: --width: only with --format ascii\n"},
        {{"--fingering", "easy", "song.mid"},
         "korvala: --fingering: 'easy' is not one of playable, classic\n"},
        {{"--max-span", "0", "song.mid"}, "korvala: --max-span: 0 is outside 1 to 12\n"},
        {{"--prefer-open", "--avoid-open", "song.mid"},
         "korvala: --prefer-open: not with --avoid-open\n"},
        {{"--fingering", "classic", "--position", "5", "song.mid"},
         "korvala: --fingering classic: takes no playable settings\n"},
        {{"-f", "classic", "--tracks", "5", "song.mid"},
         "korvala: --tracks: song.mid has no track 5 (its tracks are 1 to 4)\n"},
        // The report keeps the drums: channel 10 is among the valid ones.
        {{"-f", "classic", "--channels", "3", "song.mid"},
         "korvala: --channels: no note on channel 3 of song.mid (channels with notes: 1,2,10)\n"},
        {{"-f", "classic", "--width", "29", "song.mid"},
         "korvala: --width: 29 gives 9 columns a line; --format classic takes 30 to 149 (10 to 49 "
         "columns)\n"},
        {{"-f", "classic", "--width", "150", "song.mid"},
         "korvala: --width: 150 gives 50 columns a line; --format classic takes 30 to 149 (10 to "
         "49 "
         "columns)\n"},
        {{"-f", "classic", "--width", "60", "--columns", "20", "song.mid"},
         "korvala: --width: not with --columns\n"},
        {{"-f", "classic", "--stats", "--no-tab", "song.mid"},
         "korvala: --stats: not with --no-tab, which lays out no tab\n"},
        {{"-f", "classic", "--position", "5", "song.mid"},
         "korvala: --format classic: the playable settings need --fingering playable\n"},
        {{"-f", "classic", "--max-span", "3", "song.mid"},
         "korvala: --format classic: the playable settings need --fingering playable\n"},
        {{"-f", "classic", "--capo", "12", "--transpose", "-30", "song.mid"},
         "korvala: --transpose: -30 with --capo 12 moves the strings outside -40 to 40\n"},
        {{"-f", "classic", std::string(100, 'x') + ".mid"},
         "korvala: " + std::string(100, 'x') +
             ".mid: a name of more than 99 characters does not fit the report\n"},
        {{"-o", "song.mid", "song.mid"}, "korvala: -o: song.mid is the input file\n"},
        {{"-o", "link.mid", "song.mid"}, "korvala: -o: link.mid is the input file\n"},
        {{"--grid", "10", "-f", "musicxml", "song.mid"},
         "korvala: --grid: 10 is not a power of two or three times one\n"},
        {{"--grid", "16", "-f", "classic", "song.mid"},
         "korvala: --grid: only with --format musicxml\n"},
        {{"--raw", "-f", "musicxml", "song.mid"}, "korvala: --raw: only with --format classic\n"},
        {{"-f", "musicxml", "--tracks", "5", "song.mid"},
         "korvala: --tracks: song.mid has no track 5 (its tracks are 1 to 4)\n"},
        {{"-f", "musicxml", "--channels", "3", "song.mid"},
         "korvala: --channels: no note on channel 3 of song.mid (channels with notes: 1,2,10)\n"},
        {{"-o", "song.mxl", "song.mid"},
         "korvala: -o: song.mxl names compressed MusicXML, which korvala does not write; name it "
         ".musicxml "
         "or .xml\n"},
        {{"-f", "musicxml", "-o", "SONG.MXL", "song.mid"},
         "korvala: -o: SONG.MXL names compressed MusicXML, which korvala does not write; name it "
         ".musicxml "
         "or .xml\n"},
        {{"-o", "no/such/dir/out.txt", "song.mid"},
         "korvala: -o: no/such/dir/out.txt: No such file or directory\n"},
    };
    // One directory serves the whole table, so a case that wrote to song.mid would also disturb
    // the cases after it.
    ScratchDir dir(kScratch + "/options");
    dir.write("song.mid", small_song());
    // The target is relative and resolves beside the link, so link.mid and song.mid are one file
    // under two names. Comparing the names of input and output would miss that. create_symlink
    // throws if link.mid exists already, so the directory must start without it.
    std::filesystem::create_symlink("song.mid", dir.path() / "link.mid");
    for (const auto& c : cases) {
        // Puts the argument list into any failure message below; without it, the failing line
        // would not tell which case ran.
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = run_program(KORVALA, c.args, "", dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // The two -o cases aimed at the input, by name and by link, must be refused before anything is
    // written. Their messages alone would not prove that, so the song's bytes are compared after
    // the whole table has run.
    const Bytes song = small_song();
    EXPECT_EQ(dir.read("song.mid"), std::string(song.begin(), song.end()));
}

TEST(KorvalaOptions, HelpAndVersionEndWithZero) {
    ScratchDir dir(kScratch + "/help");
    auto help = run_program(KORVALA, {"--help"}, "", dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: korvala [OPTIONS] FILE"), std::string::npos) << help.out;
    // Ties the heading to its first entry: the line right after "Exit status:" has to be the one
    // for 0.
    EXPECT_NE(help.out.find("Exit status:\n  0  "), std::string::npos);
    auto version = run_program(KORVALA, {"--version"}, "", dir);
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with "korvala " and leaves the version itself open.
    EXPECT_EQ(version.out.rfind("korvala ", 0), 0u);
}

// Every option and positional line of both helps in one style: the option
// and its value name as a user types them (no label of the option library
// after it), then a description starting in lower case.
TEST(KorvalaOptions, EveryHelpLineHasOneStyle) {
    ScratchDir dir(kScratch + "/help-style");
    // The main help and the batch help are separate texts, so both go through the same checks, and
    // each must show more than 20 lines of its own.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"batch", "--help"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto help = run_program(KORVALA, args, "", dir);
        ASSERT_EQ(help.status, 0);
        std::istringstream lines(help.out);
        int options = 0;
        // Positionals have no leading dash to know them by, so the section they stand in has to be
        // remembered from line to line.
        bool positionals = false;
        for (std::string line; std::getline(lines, line);) {
            // A line without the two-space indent, a blank one included, sets the flag anew. It
            // turns on at "Positionals:" and off at the next such line. This must come before the
            // filter below, which skips headings.
            if (!line.starts_with("  ")) positionals = line == "Positionals:";
            // An option line has its dash right after two spaces. A wrapped description is
            // indented further, so outside the positionals it is skipped and not taken for an
            // option.
            if (!line.starts_with("  -") && !(positionals && line.starts_with("  "))) continue;
            ++options;
            // The search starts at 2 to step over the indent; the next pair of spaces ends the
            // option column. In "  -o FILE  write", gap is 9, the option is the 7 characters "-o
            // FILE" and the text starts at 11. The single space before FILE does not count as a
            // gap.
            const std::size_t gap = line.find("  ", 2);
            ASSERT_NE(gap, std::string::npos) << line;
            const std::string option = line.substr(2, gap - 2);
            const std::size_t text = line.find_first_not_of(' ', gap);
            // A colon or the word REQUIRED in the option column would be a label added by the
            // option library, not something a user types.
            EXPECT_EQ(option.find(':'), std::string::npos) << line;
            EXPECT_EQ(option.find("REQUIRED"), std::string::npos) << line;
            // Has to be an assertion that stops the test: the next line indexes with text, which
            // would be npos for a line without a description.
            ASSERT_NE(text, std::string::npos) << line;
            // The cast is needed because isupper is undefined for a negative char, as a byte of
            // UTF-8 text can be. A description that starts with a digit or a sign passes too.
            EXPECT_FALSE(std::isupper(static_cast<unsigned char>(line[text]))) << line;
        }
        EXPECT_GT(options, 20) << help.out;  // the lines were found at all
    }
}

// The batch's own numbers, in the words korvala uses for its own.
TEST(KorvalaOptions, BatchNumbersSayWhatIsWrong) {
    // "2x" shows that a number with something after it is refused, not read as 2. In "-j", "-1"
    // the second word must be taken as the value and not as another option, so that the range
    // message appears.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-j", "many"}, "korvala: --jobs: 'many' is not a whole number\n"},
        {{"--jobs=2x"}, "korvala: --jobs: '2x' is not a whole number\n"},
        {{"-j", "-1"}, "korvala: --jobs: -1 is less than 0\n"},
        {{"--timeout", "soon"}, "korvala: --timeout: 'soon' is not a number of seconds\n"},
        {{"--timeout=-0.5"}, "korvala: --timeout: -0.5 is less than 0\n"},
    };
    ScratchDir dir(kScratch + "/batch-numbers");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Nothing here creates "in", so the number has to be refused before the input directory is
        // looked for. Otherwise the message would be about the missing directory.
        std::vector<std::string> args{"batch", "-o", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("in");
        auto r = run_program(KORVALA, args, "", dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
}

// The tab column: each track's instrument by its program (a bass line with
// none by its notes), one for all when given, and the drums only with --drums.
TEST(KorvalaList, OneLinePerTrack) {
    ScratchDir dir(kScratch + "/list");
    dir.write("song.mid", small_song());
    const std::string heading =
        "track    notes channels     lowest  highest part     tab         instrument               "
        "  name\n";
    // A tuning given alone decides the instrument for all tracks that are tabbed: the four strings
    // E1,A1,D2,G2 turn the guitar track 2 into bass, and drop-d turns the bass track 3 into
    // guitar. Track 4 keeps its dash in both cases, since neither lets the drums in.
    const struct {
        std::vector<std::string> options;
        // The expected tab column for tracks 1 to 4 in file order; index 0 is track 1. A dash
        // means that the track gets no tab.
        std::string tabs[4];
    } cases[] = {
        {{}, {"-", "guitar", "bass", "-"}},
        {{"--drums"}, {"-", "guitar", "bass", "guitar"}},
        {{"--instrument", "guitar7"}, {"-", "guitar7", "guitar7", "-"}},
        {{"--tuning", "E1,A1,D2,G2"}, {"-", "bass", "bass", "-"}},
        {{"--tuning", "drop-d"}, {"-", "guitar", "guitar", "-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--list", "song.mid"});
        auto r = run_program(KORVALA, args, "", dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Pads the name with spaces and cuts it at 11 characters, the width of the column:
        // "guitar7" gets 4 spaces and "-" gets 10. A name longer than 11 would be cut here, so the
        // expected text would no longer show it whole.
        auto tab = [&](int i) { return (c.tabs[i] + "           ").substr(0, 11); };
        // Only the tab column changes between the cases; the rest of the table is fixed. Track 1
        // has no notes but still keeps its line, with dashes for what would come from notes.
        EXPECT_EQ(r.out, heading + "    1        0 -            -       -       -        " +
                             tab(0) +
                             " -                          Small Song\n"
                             "    2        3 1            B3      E5      guitar   " +
                             tab(1) +
                             " Acoustic Guitar (steel)    Lead\n"
                             "    3        2 2            A1      A2      bass?    " +
                             tab(2) +
                             " -                          -\n"
                             "    4        2 10           C2      F#2     drums    " +
                             tab(3) + " Standard Kit               Kit\n");
    }
}

// These arguments are valid and the fault lies in the file, so the status is 1 and not the 2 of a
// usage error.
TEST(KorvalaFiles, BadFilesGiveStatusOneNamingTheFile) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--list", "bad.mid"},
         "korvala: bad.mid: at byte 0: Unknown header '52 49 46 46'.  Not MIDI! Can't read MIDI "
         "header.\n"},
        {{"--list", "cut.mid"}, "korvala: cut.mid: at byte 60: the file ends inside track 2\n"},
        // The report's error line: the first message only.
        {{"-f", "classic", "bad.mid"},
         "korvala: bad.mid: Unknown header '52 49 46 46'.  Not MIDI!\n"},
    };
    ScratchDir dir(kScratch + "/bad");
    dir.write("bad.mid", not_midi());
    Bytes song = small_song();
    // Keeps the first 60 bytes, which end inside the second track. The message must give that same
    // number, the place where the data ran out.
    dir.write("cut.mid", Bytes(song.begin(), song.begin() + 60));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = run_program(KORVALA, c.args, "", dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

// Plain text search, in document order, for the exact tag without attributes; entities such as
// &amp; stay as they are written. For "<part-name>Lead</part-name>" at 0, the name starts at 11,
// the closing tag is found at 15, and the 4 characters between are taken. Without a closing tag
// the rest of the text would be returned.
std::vector<std::string> part_names(const std::string& xml) {
    std::vector<std::string> out;
    const std::string open = "<part-name>", close = "</part-name>";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        std::size_t from = at + open.size();
        out.push_back(xml.substr(from, xml.find(close, from) - from));
    }
    return out;
}

// The small song's tracks: 2 "Lead" (channel 1), 3 unnamed (channel 2), 4 "Kit"
// (drums on channel 10).
TEST(KorvalaTrackChoice, ConvertsTheChosenTracksAndLeavesDrumsOut) {
    // Naming channel 10 brings the drums in without --drums, but naming track 4 does not. Track 1
    // in "1-2" has no notes and drops out quietly because track 2 has some. The unnamed track
    // appears as "Track 3", by its number in the file and not by its place among the chosen ones.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> parts;
    } cases[] = {
        {{}, {"Lead", "Track 3"}},
        {{"--drums"}, {"Lead", "Track 3", "Kit"}},
        {{"--tracks", "3-4"}, {"Track 3"}},
        {{"--tracks=3-4", "--drums"}, {"Track 3", "Kit"}},
        {{"--channels", "1,10"}, {"Lead", "Kit"}},
        {{"--tracks", "1-2"}, {"Lead"}},
    };
    ScratchDir dir(kScratch + "/choice");
    dir.write("song.mid", small_song());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args{"-f", "musicxml", "song.mid"};
        // The options of the case go in front of the fixed arguments, which keeps the file name
        // last.
        args.insert(args.begin(), c.args.begin(), c.args.end());
        auto r = run_program(KORVALA, args, "", dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(part_names(r.out), c.parts);
    }
}

// Tracks named that leave nothing to tab: a conductor track, a drum track
// while drums are left out. Saying so beats an empty tab and status 0.
TEST(KorvalaTrackChoice, TracksWithNothingToTabSayWhyWithStatusOne) {
    // The ending shared by the cases without --drums. With --drums the tracks are listed without
    // the "(drums)" mark, so that case spells out its own ending.
    const std::string with_notes = "tracks with notes: 2, 3, 4 (drums)\n";
    // "4,1,4" is reported in track order with each track once: 1, then 4. The reason differs by
    // track: no notes at all, or drums that an option would keep.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--tracks", "1"},
         "korvala: song.mid: track 1 has no notes (it holds the tempo map); " + with_notes},
        {{"-f", "json", "--tracks", "4"},
         "korvala: song.mid: track 4 holds only drums, which are left out: --drums keeps them; " +
             with_notes},
        {{"-f", "musicxml", "--tracks", "4,1,4"},
         "korvala: song.mid: track 1 has no notes (it holds the tempo map); track 4 holds only "
         "drums, "
         "which are left out: --drums keeps them; " +
             with_notes},
        {{"--drums", "--tracks", "1"},
         "korvala: song.mid: track 1 has no notes (it holds the tempo map); tracks with notes: 2, "
         "3, 4\n"},
        {{"--tracks", "1", "-o", "out.txt"},
         "korvala: song.mid: track 1 has no notes (it holds the tempo map); " + with_notes},
    };
    ScratchDir dir(kScratch + "/no-notes");
    dir.write("song.mid", small_song());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.push_back("song.mid");
        auto r = run_program(KORVALA, args, "", dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // Only the last case names out.txt. It must fail before the file comes into being; in the
        // other cases the check holds anyway.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.txt"));
    }
    // A type-0 file's one track is no tempo track; an empty file has no track with notes.
    dir.write("empty.mid", smf(0, 96, {track(end_of_track())}));
    // Track 1 does exist here, so the choice is valid and the status is 1, not the 2 for a track
    // number the file lacks. Its message has no words about a tempo map and no list of other
    // tracks to choose.
    auto r = run_program(KORVALA, {"--tracks", "1", "empty.mid"}, "", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvala: empty.mid: track 1 has no notes; no track has notes\n");
}

// Names in dir other than the ones given: a temporary file left behind.
std::vector<std::string> others(const ScratchDir& dir, const std::vector<std::string>& known) {
    std::vector<std::string> out;
    // Looks at the directory itself, not into subdirectories. The order of the entries is
    // unspecified, so a caller expecting more than one name would have to sort them.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
    }
    return out;
}

TEST(KorvalaOutput, WritesWholeOrNotAtAll) {
    ScratchDir dir(kScratch + "/output");
    dir.write("song.mid", small_song());
    dir.write("bad.mid", not_midi());
    dir.write("kept.txt", std::string("an earlier tab\n"));

    // The run to standard output is the reference for the file written next. It must have
    // succeeded, or two equally wrong results could compare as equal.
    auto to_stdout = run_program(KORVALA, {"-f", "classic", "song.mid"}, "", dir);
    ASSERT_EQ(to_stdout.status, 0);
    auto to_file = run_program(KORVALA, {"-f", "classic", "-o", "tab.txt", "song.mid"}, "", dir);
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(dir.read("tab.txt"), to_stdout.out);

    // The input fails while an output of that name already exists. The earlier contents must
    // survive, so the file may not be opened for writing before the conversion has worked.
    auto failed = run_program(KORVALA, {"-f", "classic", "-o", "kept.txt", "bad.mid"}, "", dir);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(dir.read("kept.txt"), "an earlier tab\n");
    // The same failure with no earlier output: not even an empty file may appear under the name.
    auto failed_new = run_program(KORVALA, {"--list", "-o", "new.txt", "bad.mid"}, "", dir);
    EXPECT_EQ(failed_new.status, 1);
    EXPECT_FALSE(dir.exists("new.txt"));
    // Checked after both the good and the failed runs, so a temporary file left by any of them
    // shows up by name. A file added to this test must be added to this list as well.
    EXPECT_EQ(others(dir, {"song.mid", "bad.mid", "kept.txt", "tab.txt"}),
              std::vector<std::string>{});
}

// Without --format the output's extension picks the format, whatever its case;
// --format wins over the name.
TEST(KorvalaOutput, TheNamePicksTheFormat) {
    const struct {
        std::vector<std::string> format;
        const char* name;
        // The --format value whose standard output must equal the file, byte for byte. In the last
        // case it disagrees with the extension on purpose.
        const char* same_as;
    } cases[] = {
        {{}, "tab.txt", "ascii"},
        {{}, "tab.json", "json"},
        {{}, "tab.musicxml", "musicxml"},
        {{}, "tab.xml", "musicxml"},
        {{}, "TAB.XML", "musicxml"},
        {{}, "tab.MusicXML", "musicxml"},
        {{"-f", "ascii"}, "tab.xml", "ascii"},
    };
    ScratchDir dir(kScratch + "/output_format");
    dir.write("song.mid", small_song());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.format;
        args.insert(args.end(), {"-o", c.name, "song.mid"});
        auto to_file = run_program(KORVALA, args, "", dir);
        ASSERT_EQ(to_file.status, 0) << to_file.err;
        auto to_stdout = run_program(KORVALA, {"-f", c.same_as, "song.mid"}, "", dir);
        EXPECT_EQ(dir.read(c.name), to_stdout.out);
        // Wrapped in a string because == between two char pointers would compare addresses. JSON
        // is also checked against its schema, as equality with standard output would not reveal a
        // fault common to both.
        if (std::string(c.same_as) == "json") {
            EXPECT_EQ(schema_problems(dir, {c.name}), "");
        }
    }
}

TEST(KorvalaOutput, ReplacesAnOutputWithTheUsualPermissions) {
    ScratchDir dir(kScratch + "/output_mode");
    dir.write("song.mid", small_song());
    dir.write("list.txt", std::string("old\n"));
    auto r = run_program(KORVALA, {"--list", "--output=list.txt", "song.mid"}, "", dir);
    EXPECT_EQ(r.status, 0);
    // The old contents must be gone, and the new ones start with the list's heading.
    EXPECT_EQ(dir.read("list.txt").rfind("track ", 0), 0u);
    // The mask can be read only by setting it, so it is set to 0 and put back at once. Nothing may
    // create a file between the two calls, or it would get wider permissions. The program has
    // already run by now, under the mask that is restored here.
    mode_t mask = umask(0);
    umask(mask);
    auto perms = std::filesystem::status(dir.path() / "list.txt").permissions();
    // What a newly created file would get: with a mask of 022 that is 0644. A replacement readable
    // by its owner alone would fail here.
    EXPECT_EQ(unsigned(perms), unsigned(0666 & ~mask));
}

}  // namespace

namespace {

// korvala batch runs the single-file conversion in its children: the same
// bytes come out, under mirrored names, and a bad file fails alone.
TEST(KorvalaBatch, OutputsEqualSingleFileRuns) {
    ScratchDir dir(kScratch + "/batch");
    // Creates both levels at once, and must come before the writes into them. The subdirectory is
    // there to show that its name is carried over to the output.
    std::filesystem::create_directories(dir.path() / "in" / "sub");
    dir.write("in/song.mid", small_song());
    dir.write("in/sub/reel.mid", read_file(std::string(REALWORLD_DIR) + "/reel.mid"));
    dir.write("in/sub/bad.mid", not_midi());
    const struct {
        std::vector<std::string> options;
        // The ending the batch gives its outputs for the format in the options, in place of .mid.
        std::string extension;
    } cases[] = {
        {{"-f", "musicxml", "--drums"}, ".musicxml"},
        {{"--format=musicxml", "--fingering", "classic", "--transpose", "12"}, ".musicxml"},
        {{"-f", "classic", "--chord-names", "--analyse"}, ".tab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        // The first two cases write the same names, so a file left from one could hide that the
        // next wrote nothing.
        std::filesystem::remove_all(dir.path() / "out");
        std::vector<std::string> args{"batch", "in", "-o", "out", "-j", "2", "--no-progress"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto batch = run_program(KORVALA, args, "", dir);
        // One bad file makes the whole batch end with 1, though the other two are converted. The
        // comparison below shows that they were.
        EXPECT_EQ(batch.status, 1) << batch.err;
        EXPECT_FALSE(dir.exists("out/sub/bad" + c.extension));
        for (const std::string name : {"song", "sub/reel"}) {
            // The single run gets the same options but no -o, so its result comes on standard
            // output. As each case names its format in the options, the output name plays no part
            // in choosing it.
            std::vector<std::string> single = c.options;
            single.push_back("in/" + name + ".mid");
            auto one = run_program(KORVALA, single, "", dir);
            EXPECT_EQ(one.status, 0) << one.err;
            // For "sub/reel", in/sub/reel.mid must have become out/sub/reel with the new
            // extension.
            EXPECT_EQ(dir.read("out/" + name + c.extension), one.out) << name;
        }
    }
}

}  // namespace
