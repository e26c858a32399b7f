// Whole runs of the desktop program's driver: its report file, its texts, and
// what it does after errors (it returns, so one process sees every message).

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core_fixture.h"

namespace {

// Each case sets the core's globals, calls run() with a song's bytes, then checks the returned
// report, status_ and error_log().
class Driver : public CoreTest {
  protected:
    // CTest runs the cases in parallel: each works in a directory of its own.
    void SetUp() override {
        // The base class must go first: it resets the globals and hooks the errors, but also
        // points output_file at its scratch stream, which the next line undoes.
        CoreTest::SetUp();
        output_file = nullptr;  // the driver opens its own report file
        home_ = std::filesystem::current_path();
        auto dir = home_ / (std::string("driver_") +
                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // A report left by an earlier run would otherwise be read back as this one's.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        // Without the way back, the next case in this process would nest its directory inside this
        // one.
        std::filesystem::current_path(home_);
        CoreTest::TearDown();
    }
    std::filesystem::path home_;
    // Resets neither the globals nor the error log, so settings and messages carry over when a
    // case calls it twice.
    std::string run(const Bytes& midi) {
        // The stream is a temporary: it is closed at the end of this statement, so the bytes are
        // in the file before the driver opens it.
        std::ofstream("song.mid", std::ios::binary)
            .write(reinterpret_cast<const char*>(midi.data()), std::streamsize(midi.size()));
        std::strcpy(midi_filename, "song.mid");
        status_ = build_output();
        close_output();
        // A report file that is absent reads as an empty string, the same as an empty one.
        std::ifstream in(REPORT_FILE, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int16_t status_ = -1;
};

// ntracks goes into the header as given, whatever the number of chunks, so a case can announce
// more tracks than it supplies. Chunk lengths are the true ones.
Bytes smf1(uint16_t ntracks, std::initializer_list<Bytes> tracks) {
    Bytes out = cat({text_bytes("MThd"), be32(6), be16(1), be16(ntracks), be16(96)});
    for (const Bytes& t : tracks) out = cat({out, text_bytes("MTrk"), be32(uint32_t(t.size())), t});
    return out;
}

const std::string kHeader = std::string(40, ' ') + "\r\n\r\n\r\n";

TEST_F(Driver, ReportFileCarriesASeparatorBeforeEachTrack) {
    Bytes one = cat({note_on(0, 64), end_of_track()});
    Bytes meta_only = cat({{0x00}, meta_text(0x03, "Empty"), end_of_track()});
    std::string r = run(smf1(3, {one, meta_only, one}));
    EXPECT_EQ(status_, 1);
    std::string want = kHeader +
                       "Filename:     song.mid\r\n"
                       "Type:         Multiple Simultaneous Tracks\r\n"
                       "Tracks:       3\r\n"
                       "Empty Tracks: 1\r\n\r\n";
    EXPECT_EQ(r.substr(0, want.size()), want);
    // The track without notes gets its separator too and counts among the three.
    EXPECT_EQ(std::count(r.begin(), r.end(), char(TRACK_SEPARATOR)), 3);
    std::size_t first = r.find(char(TRACK_SEPARATOR));
    EXPECT_EQ(r.substr(first + 1, 10), "Track 1:\r\n");
    std::size_t second = r.find(char(TRACK_SEPARATOR), first + 1);
    EXPECT_EQ(r[second + 1], char(TRACK_SEPARATOR));  // the empty track writes nothing
}

TEST_F(Driver, NoteRangeTextsOfTheDesktopVariant) {
    adjust = 1;
    doprint = 0;
    std::string r = run(smf1(1, {cat({note_on(0, 45), note_on(1, 76), end_of_track()})}));
    // The lowest open string is 52, so note 45 is 7 semitones too low, hence '-t 7'.
    EXPECT_EQ(r, kHeader +
                     "Notes:\r\n------\r\n\r\n"
                     "Lowest note:  A3'.\r\n"
                     "Highest note: E6'.\r\n"
                     "Lowest note is low!  Suggest option: '-t 7'.\r\n");

    // Two semitones of transpose bring the lowest open string from 52 down to 50, so note 50 just
    // fits. adjust and doprint still hold from above.
    transpose = 2;
    r = run(smf1(1, {cat({note_on(0, 50), end_of_track()})}));
    EXPECT_NE(r.find("Suggest: No transpose option necessary.\r\n"), std::string::npos) << r;

    r = run(smf1(1, {end_of_track()}));
    EXPECT_NE(r.find("Lowest note:  none'.\r\nHighest note: none'.\r\n"
                     "Suggest: No transpose option necessary.\r\n"),
              std::string::npos)
        << r;
}

TEST_F(Driver, RefusedHeaderShowsBothMessagesAndReturnsOne) {
    std::string r = run(cat({text_bytes("RIFF"), be32(4), text_bytes("WAVE"), {0, 0}}));
    EXPECT_EQ(status_, 1);
    EXPECT_EQ(r, "");
    // The four numbers are the ASCII codes of RIFF in hex. The specific message comes first, then
    // the general one.
    EXPECT_EQ(error_log(), (std::vector<std::string>{"Unknown header '52 49 46 46'.  Not MIDI!",
                                                     "Can't read MIDI header."}));
}

TEST_F(Driver, MissingTrackChunk) {
    run(smf1(3, {end_of_track(), end_of_track()}));
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(error_log(), (std::vector<std::string>{"Can't read MIDI track header, status=0.",
                                                     "Can't read MIDI track."}));
}

TEST_F(Driver, PrematureEndOfTrack) {
    // The end event stands first in the chunk, and the note after it is the 4 bytes left over:
    // delta time, status, note and velocity.
    run(smf1(1, {cat({{0x00, 0xFF, 0x2F, 0x00}, note_on(0, 60)})}));
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(error_log(), std::vector<std::string>{"Premature end of track: 4 bytes to go."});
}

TEST_F(Driver, FileCutShortReportsOneInvalidTrack) {
    // 65535 tracks announced, one present and cut short inside an event.
    Bytes midi = cat({text_bytes("MThd"),
                      be32(6),
                      be16(1),
                      be16(0xFFFF),
                      be16(96),
                      text_bytes("MTrk"),
                      be32(100),
                      note_on(0, 60),
                      {0x0A, 0x90, 0x3E}});
    // The track promises 100 bytes and holds 7, its last event lacking the velocity. The run ends
    // with one message, not one for each absent track.
    std::string r = run(midi);
    EXPECT_EQ(status_, 1);
    EXPECT_EQ(error_log(), std::vector<std::string>{"Invalid track."});
    EXPECT_EQ(std::count(r.begin(), r.end(), char(TRACK_SEPARATOR)), 2);
    // 0xFFFF shows as a signed 16-bit number.
    EXPECT_NE(r.find("Tracks:       -1\r\n"), std::string::npos);
}

TEST_F(Driver, SettingsTheLayoutCannotHoldAreRefused) {
    const struct {
        int16_t count, transpose;
        const char* message;
    } cases[] = {
        {0, 0, "Tab line count 0 is outside 1 to 49."},
        {50, 0, "Tab line count 50 is outside 1 to 49."},
        {26, 41, "Transpose value 41 is outside -40 to 40."},
        {26, -1000, "Transpose value -1000 is outside -40 to 40."},
    };
    for (const auto& c : cases) {
        // Otherwise the messages of the earlier rows would still be in the log.
        error_log().clear();
        tab_line_count = c.count;
        transpose = c.transpose;
        run(smf1(1, {cat({note_on(0, 60), end_of_track()})}));
        EXPECT_EQ(status_, 0);
        EXPECT_EQ(error_log(), std::vector<std::string>{c.message});
    }
}

// State that could leak between runs is the division, the chords found, the note range and the
// tuned strings.
TEST_F(Driver, EveryRunStartsAfresh) {
    Bytes slow = cat({text_bytes("MThd"), be32(6), be16(0), be16(1), be16(0x7FFF),
                      text_bytes("MTrk"), be32(8), note_on(0, 60), end_of_track()});
    show_chord = 1;
    tuning = 2;
    run(slow);
    EXPECT_EQ(division, 0x7FFFu);
    std::string a = run(smf1(1, {cat({note_on(0, 60), note_on(0, 64), note_on(0, 67),
                                      note_on(96, 62), end_of_track()})}));
    std::string b = run(smf1(1, {cat({note_on(0, 60), note_on(0, 64), note_on(0, 67),
                                      note_on(96, 62), end_of_track()})}));
    EXPECT_EQ(division, 96u);
    EXPECT_EQ(a, b);
    // Open G lowers the top string from 76 to 74; lowering it afresh in each of the three runs
    // would end at 70.
    EXPECT_EQ(note_vect[0], 74);  // open G again, not twice lowered
    EXPECT_EQ(lowest_note, 60);
}

TEST_F(Driver, VersionOnly) {
    version = 1;
    // The version text replaces the whole report, heading included, even with an empty song.mid.
    EXPECT_EQ(run({}), "\r\nThis is version 1.7 of KORVALA, completed 05/18/95.\r\n");
    EXPECT_EQ(status_, 1);
}

}  // namespace
