// The desktop program's driver on hostile files, in-process: its error
// routine returns, so every message of a failure shows, innermost first, and
// the run ends with its result. A second run on the same file, without the
// reset, as the next Open does, shows the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "run_program.h"
#include "tab.h"

namespace {

// Four bytes each for the note-on, the note-off and the end of track. The cases below subtract
// from this 12 to get their bytes to go, so a change here changes those expected messages.
const Bytes kEvents = cat({note_on(0, 60), note_off(96, 60), end_of_track()});  // 12 bytes
// The five-byte quantity decodes to 4294967295: 0x0F shifted left by 28, with 28 one bits below
// it.
const Bytes kHugeVlq = {0x8F, 0xFF, 0xFF, 0xFF, 0x7F};

// Lives outside open_song because the hook's lambda captures nothing and can reach only a variable
// of static storage.
std::vector<std::string> messages;

struct Outcome {
    int16_t status;
    std::vector<std::string> messages;
    std::string report;
};

// One Open of song.mid in the scratch directory with the settings as they stand.
Outcome open_song() {
    messages.clear();
    end_error_hook = [](const char* s) { messages.push_back(s); };
    std::snprintf(midi_filename, sizeof midi_filename, "song.mid");
    // Braced initializers run left to right, so build_output has filled messages before the copy
    // is taken.
    Outcome o{build_output(), messages, ""};
    close_output();  // what the next run does first
    end_error_hook = nullptr;
    o.report = read_file(REPORT_FILE);
    return o;
}

struct DesktopCase {
    std::string name;
    Bytes midi;
    int16_t status;
    std::vector<std::string> messages;
};

class HostileDesktop : public testing::Test {
  protected:
    // song.mid and REPORT_FILE are relative names, so the working directory decides which files a
    // run touches. The globals are reset once per test, not per case: the cases of one run_cases
    // call run on what the previous ones left behind.
    void SetUp() override {
        const auto dir = std::filesystem::path(SCRATCH_DIR) /
                         testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        reset_globals();
    }
    void TearDown() override { reset_globals(); }

    void run_cases(const std::vector<DesktopCase>& cases) {
        for (const DesktopCase& c : cases) {
            SCOPED_TRACE(c.name);
            write_file("song.mid", c.midi);
            const Outcome first = open_song();
            EXPECT_EQ(first.status, c.status);
            EXPECT_EQ(first.messages, c.messages);
            const Outcome again = open_song();
            EXPECT_EQ(again.status, first.status);
            EXPECT_EQ(again.messages, first.messages);
            // Compared as a bool, so that a mismatch does not print both reports in full.
            EXPECT_TRUE(again.report == first.report) << "the second run wrote another report";
        }
    }
};

TEST_F(HostileDesktop, TruncatedAtEveryByte) {
    const Bytes whole = smf(0, 96, {track(kEvents)});
    const std::vector<std::string> none;
    std::vector<DesktopCase> cases;
    // The bound is inclusive: the last of the 35 cases is the whole 34-byte file, 14 of header, 8
    // of chunk header and 12 of events. Cuts that no branch below picks out keep status 1 and no
    // message.
    for (std::size_t n = 0; n <= whole.size(); n++) {
        DesktopCase c{"first " + std::to_string(n) + " bytes",
                      Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)), 1, none};
        if (n < 14) {
            c.messages = {"Can't read MIDI file header from 'song.mid'.",
                          "Can't read MIDI header."};
        } else if (n < 22) {
            // The braces build a complete new case before the assignment, so c.name and c.midi are
            // still intact when copied.
            c = {c.name,
                 c.midi,
                 0,
                 {"Can't read MIDI track header, status=0.", "Can't read MIDI track."}};
        } else if (n == 22 || n == 26 || n == 30) {
            // These cuts fall between events. The missing delta-time byte is counted as read, so n
            // = 26 has used 4 + 1 of the 12 bytes and leaves 7.
            const int left = 11 - int(n - 22);
            c = {c.name,
                 c.midi,
                 0,
                 {"Premature end of track: " + std::to_string(left) + " bytes to go."}};
        } else if (n == 32) {
            // The cut follows 00 FF, so the meta type reads as -1 and prints as ffffffff. Ten
            // bytes and the missing one are counted, which leaves 1.
            c = {c.name,
                 c.midi,
                 0,
                 {"Unknown system command 'ffffffff'.", "Premature end of track: 1 bytes to go."}};
        }
        cases.push_back(c);
    }
    run_cases(cases);
}

// The remaining count shows where decoding stopped: 7 - 1 after the delta time alone, 17 - 3 after
// the unknown type with its length unread, and 16 - 4 after an early end of track.
TEST_F(HostileDesktop, DecoderErrorsThenThePrematureEnd) {
    run_cases({
        {"running_status_at_start",
         smf(0, 96, {track({0x00, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})}),
         0,
         {"Unknown note type '0'.", "Premature end of track: 6 bytes to go."}},
        {"unknown_meta",
         smf(0, 96, {track(cat({{0x00, 0xFF, 0x60, 0x01, 0x41}, kEvents}))}),
         0,
         {"Unknown system command '60'.", "Premature end of track: 14 bytes to go."}},
        {"end_before_chunk_end",
         smf(0, 96, {track(cat({end_of_track(), kEvents}))}),
         0,
         {"Premature end of track: 12 bytes to go."}},
    });
}

// The RIFF case is 14 bytes long, so it fails on its first four bytes and not for being short.
// With a zero length, the first eight event bytes are taken for the second track's header. For
// 0x7FFFFFFF the message gives 2147483647 - 12.
TEST_F(HostileDesktop, HeadersAndChunks) {
    run_cases({
        {"riff",
         cat({text_bytes("RIFF"), Bytes(10, 0)}),
         1,
         {"Unknown header '52 49 46 46'.  Not MIDI!", "Can't read MIDI header."}},
        {"events_after_empty_chunk",
         smf(1, 96, {track_with_length(0, kEvents)}, 2),
         0,
         {"Unknown track header '00 90 3c 40'.  Not MIDI!", "Can't read MIDI track."}},
        {"tracks_ffff",
         smf(1, 96, {track(kEvents)}, 0xFFFF),
         0,
         {"Can't read MIDI track header, status=0.", "Can't read MIDI track."}},
        {"negative_length", smf(0, 96, {track_with_length(0x80000000, kEvents)}), 1, {}},
        {"length_7fffffff",
         smf(0, 96, {track_with_length(0x7FFFFFFF, kEvents)}),
         0,
         {"Premature end of track: 2147483635 bytes to go."}},
    });
}

// A file cut inside its track that announces many more: the report is
// written for what was read, with one "Invalid track." for the first
// missing one, and one separator byte per track shown.
TEST_F(HostileDesktop, AnnouncedTracksOverACutFile) {
    // Only 11 of the 100 announced bytes exist, and the system exclusive's huge length carries the
    // skip to the end of the file.
    const Bytes cut = track_with_length(100, cat({note_on(0, 60), {0x00, 0xF0}, kHugeVlq}));
    // The header reader sign-extends the count, so the first two become huge unsigned values,
    // while 0x7FFF is the largest that stays as written. All three must give the same outcome.
    for (uint16_t announced : {uint16_t(0xFFFF), uint16_t(0x8000), uint16_t(0x7FFF)}) {
        SCOPED_TRACE(announced);
        write_file("song.mid", smf(1, 96, {cut}, announced));
        const Outcome o = open_song();
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.messages, std::vector<std::string>{"Invalid track."});
        EXPECT_EQ(std::count(o.report.begin(), o.report.end(), char(TRACK_SEPARATOR)), 2);
        EXPECT_EQ(tracks_stored(), 1u);
    }
}

}  // namespace
