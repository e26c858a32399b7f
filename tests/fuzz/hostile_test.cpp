// tabcli on hostile files: whatever the bytes, the program ends in time with
// status 1 and a report, or 255 and one "ERROR: " line; never a signal.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "run_program.h"

namespace {

// Every case must end well within this; a loop over an announced size or
// count would not.
constexpr unsigned kTimeoutS = 10;

// A note, its note-off and the end of the track: 12 bytes.
const Bytes kEvents = cat({note_on(0, 60), note_off(96, 60), end_of_track()});

// Status 255: `expect` is the message of the one error line, which ends the
// output. Status 1: the report holds `expect` and not `absent`.
struct HostileCase {
    const char* name;
    std::vector<std::string> args;
    Bytes midi;
    int status;
    std::string expect;
    std::string absent = {};
};

std::string test_name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

Run run_tabcli(const std::string& dir_name, std::vector<std::string> args, const Bytes& midi) {
    ScratchDir dir(std::string(SCRATCH_DIR) + "/" + dir_name);
    dir.write("song.mid", midi);
    args.push_back("song.mid");
    return run_program(TABCLI, args, "", dir, kTimeoutS);
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void check_outcome(const Run& r, int status, const std::string& expect, const std::string& absent) {
    ASSERT_NE(r.status, -SIGALRM) << "still running after " << kTimeoutS << " s";
    ASSERT_GE(r.status, 0) << "ended by signal " << -r.status << "\n" << r.err;
    EXPECT_EQ(r.status, status) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    if (status == 255) {
        EXPECT_TRUE(ends_with(r.out, "ERROR: " + expect + "\n"))
            << "tail: " << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
        EXPECT_EQ(r.out.find("ERROR: "), r.out.rfind("ERROR: ")) << "more than one error line";
    } else {
        EXPECT_EQ(r.out.find("ERROR: "), std::string::npos);
        EXPECT_NE(r.out.find(expect), std::string::npos) << "missing: " << expect;
        if (!absent.empty()) {
            EXPECT_EQ(r.out.find(absent), std::string::npos) << absent;
        }
    }
    EXPECT_EQ(r.err, "");
}

void run_cases(const std::vector<HostileCase>& cases) {
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::Run r = run_tabcli(test_name() + "/" + c.name, c.args, c.midi);
        check_outcome(r, c.status, c.expect, c.absent);
    }
}

const std::string kReport = "Filename:     song.mid\r\n";
const Bytes kHugeVlq = {0x8F, 0xFF, 0xFF, 0xFF, 0x7F};  // 4294967295

TEST(HostileFile, ChunkLengths) {
    run_cases({
        {"zero", {}, smf(1, 96, {track({}), track(kEvents)}), 1, "Empty Tracks: 1\r\n"},
        // The events after an empty chunk are taken for the next chunk header.
        {"zero_then_events",
         {},
         smf(1, 96, {track_with_length(0, kEvents)}, 2),
         255,
         "Unknown track header '00 90 3c 40'.  Not MIDI!"},
        {"7fffffff",
         {},
         smf(0, 96, {track_with_length(0x7FFFFFFF, kEvents)}),
         255,
         "Premature end of track: 2147483635 bytes to go."},
        {"7fffffff_no_end",
         {},
         smf(0, 96, {track_with_length(0x7FFFFFFF, {note_on(0, 60)})}),
         255,
         "Premature end of track: 2147483642 bytes to go."},
        // A length from 0x80000000 up is negative: nothing of the chunk is read.
        {"80000000",
         {},
         smf(0, 96, {track_with_length(0x80000000, kEvents)}),
         1,
         "Empty Tracks: 1\r\n"},
        {"80000000_two_tracks",
         {},
         smf(1, 96, {track_with_length(0x80000000, kEvents)}, 2),
         255,
         "Unknown track header '00 90 3c 40'.  Not MIDI!"},
        {"ffffffff",
         {"-d"},
         smf(0, 96, {track_with_length(0xFFFFFFFF, kEvents)}),
         1,
         "MIDI: Track len -1.\r\n"},
    });
}

TEST(HostileFile, EndlessQuantities) {
    const Bytes endless(40, 0x80);
    run_cases({
        // The chunk's count runs out: the track ends normally, nothing more is read.
        {"in_chunk", {}, smf(0, 96, {track(endless)}), 1, "Empty Tracks: 1\r\n"},
        {"past_file",
         {},
         smf(0, 96, {track_with_length(100, endless)}),
         255,
         "Premature end of track: 59 bytes to go."},
        {"after_note",
         {},
         smf(0, 96, {track(cat({note_on(0, 60), endless}))}),
         1,
         "Empty Tracks: 0\r\n"},
        {"sysex_count",
         {},
         smf(0, 96, {track(cat({note_on(0, 60), {0x00, 0xF0}, endless}))}),
         1,
         "Empty Tracks: 0\r\n"},
        {"text_length",
         {},
         smf(0, 96, {track(cat({note_on(0, 60), {0x00, 0xFF, 0x03}, endless}))}),
         1,
         "Empty Tracks: 0\r\n"},
    });
}

TEST(HostileFile, RunningStatusAtTrackStart) {
    const Bytes events = {0x00, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    run_cases({
        {"refused", {}, smf(0, 96, {track(events)}), 255, "Unknown note type '0'."},
        // Under override the data bytes are read as delta times until the end event.
        {"override", {"-o"}, smf(0, 96, {track(events)}), 1, "Empty Tracks: 1\r\n"},
        {"after_a_track",
         {},
         smf(1, 96, {track(kEvents), track(events)}),
         255,
         "Unknown note type '0'."},
    });
}

TEST(HostileFile, LengthsPastChunkAndFile) {
    const auto with_next_track = [](const Bytes& events) {
        return smf(1, 96, {track(cat({note_on(0, 60), events})), track(kEvents)});
    };
    const auto to_eof = [](const Bytes& events) {
        return smf(1, 96, {track_with_length(1000, cat({note_on(0, 60), events}))});
    };
    run_cases({
        // Past the chunk: the skip stops at the chunk's end and the next chunk is read.
        {"sysex_chunk",
         {},
         with_next_track({0x00, 0xF0, 0x81, 0x00, 1, 2, 3}),
         1,
         "Empty Tracks: 0\r\n"},
        {"escape_chunk",
         {},
         with_next_track({0x00, 0xF7, 0x81, 0x00, 1, 2, 3}),
         1,
         "Empty Tracks: 0\r\n"},
        // Missing bytes count as 0xFF, cleaned to blanks after the trimming, and
        // the name keeps the 99 characters that fit.
        {"text_chunk",
         {},
         with_next_track({0x00, 0xFF, 0x03, 0x81, 0x00, 'A', 'B'}),
         1,
         "Name: AB" + std::string(97, ' ') + ".\r\n"},
        {"unknown_meta_chunk",
         {"-o"},
         with_next_track({0x00, 0xFF, 0x60, 0x81, 0x00, 1}),
         1,
         "Empty Tracks: 0\r\n"},
        {"prefix_chunk",
         {},
         with_next_track({0x00, 0xFF, 0x20, 0x81, 0x00, 1}),
         1,
         "Empty Tracks: 0\r\n"},
        // Past the file, with lengths of four thousand million: the stream ends,
        // reading stops and the report is written for what was read.
        {"sysex_file", {}, to_eof(cat({{0x00, 0xF0}, kHugeVlq, {1, 2, 3}})), 1, kReport},
        {"escape_file", {}, to_eof(cat({{0x00, 0xF7}, kHugeVlq, {1, 2, 3}})), 1, kReport},
        {"lyric_file",
         {"-d"},
         to_eof(cat({{0x00, 0xFF, 0x05}, kHugeVlq, {'l', 'a'}})),
         1,
         "MIDI: Lyric 'la" + std::string(197, ' ') + "'.\r\n"},
        // Text and copyright blank their missing bytes as stored: trimmed away.
        {"text_file",
         {"-d"},
         to_eof(cat({{0x00, 0xFF, 0x01}, kHugeVlq, {'t', 'x'}})),
         1,
         "MIDI: Text Event 'tx'.\r\n"},
        {"copyright_file",
         {},
         to_eof(cat({{0x00, 0xFF, 0x02}, kHugeVlq, {'c'}})),
         1,
         "Copyright Notice: c.\r\n"},
        {"sequencer_file", {}, to_eof(cat({{0x00, 0xFF, 0x7F}, kHugeVlq, {1}})), 1, kReport},
        {"unknown_meta_file", {"-o"}, to_eof(cat({{0x00, 0xFF, 0x60}, kHugeVlq, {1}})), 1, kReport},
    });
}

TEST(HostileFile, TrackCountOverShortFile) {
    // A file that ends inside its only track: reading stops, the report is written.
    const Bytes cut = track_with_length(100, cat({note_on(0, 60), {0x00, 0xF0}, kHugeVlq}));
    run_cases({
        {"ffff",
         {},
         smf(1, 96, {track(kEvents)}, 0xFFFF),
         255,
         "Can't read MIDI track header, status=0."},
        {"8000",
         {},
         smf(1, 96, {track(kEvents)}, 0x8000),
         255,
         "Can't read MIDI track header, status=0."},
        {"ffff_cut", {}, smf(1, 96, {cut}, 0xFFFF), 255, "Invalid track."},
        {"8000_cut", {}, smf(1, 96, {cut}, 0x8000), 255, "Invalid track."},
        {"ffff_cut_no_print", {"-p", "-a"}, smf(1, 96, {cut}, 0xFFFF), 1, "Lowest note:  C5.\r\n"},
        {"8000_cut_raw_chords", {"-r", "-h", "-p"}, smf(1, 96, {cut}, 0x8000), 1, "Chords:\r\n"},
        // 80 00 sign-extends: the count is 0xFFFF8000, traced as a signed long.
        {"8000_sign_extends",
         {"-d", "-p"},
         smf(1, 96, {cut}, 0x8000),
         1,
         "MIDI: tracks -32768.\r\n"},
    });
}

TEST(HostileFile, Divisions) {
    Bytes steps;
    for (int i = 0; i < 12; i++) steps = cat({steps, note_on(i == 0 ? 0 : 96, uint8_t(60 + i))});
    const Bytes song = track(cat({steps, end_of_track()}));
    Bytes far_apart;  // four hundred notes 0x0FFFFFFF ticks apart
    for (int i = 0; i < 400; i++) far_apart = cat({far_apart, vlq(0x0FFFFFFF), {0x90, 64, 64}});
    const Bytes far_song = track(cat({far_apart, end_of_track()}));
    run_cases({
        {"division_96_draws_bars", {}, smf(0, 96, {song}), 1, "| |"},
        {"division_0_no_bars", {}, smf(0, 0, {song}), 1, "|V-", "| |"},
        {"division_0_long_deltas", {}, smf(0, 0, {far_song}), 1, "|V-", "| |"},
        {"smpte_25_40", {}, smf(0, 0xE728, {song}), 1, "|V-"},
        {"smpte_30_80", {"-d"}, smf(0, 0xE250, {song}), 1, "MIDI: division -7600.\r\n"},
        {"division_8000", {}, smf(0, 0x8000, {far_song}), 1, "|V-"},
        {"division_ffff", {}, smf(0, 0xFFFF, {far_song}), 1, "|V-"},
        // Bars every four ticks with deltas of 0x0FFFFFFF: the bar arithmetic
        // must not step through the ticks.
        {"division_1_long_deltas", {}, smf(0, 1, {far_song}), 1, "| |"},
        {"division_7fff_long_deltas", {"-c", "49"}, smf(0, 0x7FFF, {far_song}), 1, "| |"},
    });
}

TEST(HostileFile, NoteNumbersAbove127) {
    Bytes notes;
    for (int n = 128; n <= 255; n++) notes = cat({notes, note_on(n % 3 == 0 ? 96 : 0, uint8_t(n))});
    const Bytes song = smf(0, 96, {track(cat({notes, end_of_track()}))});
    run_cases({
        {"unplaced", {"-a", "-h", "-l", "-s"}, song, 1, "Highest note: D#21.\r\n"},
        {"force_fit", {"-a", "-f", "-h", "-c", "49"}, song, 1, "Lowest note:  G#10.\r\n"},
        {"transposed", {"-f", "-t", "-40", "-g", "3", "-d"}, song, 1, "n=255,v=64"},
        {"with_low_notes",
         {"-a", "-t", "40"},
         smf(0, 96, {track(cat({note_on(0, 0), note_on(0, 200), end_of_track()}))}),
         1,
         "Highest note: G#16.\r\n"},
    });
}

// Every meta type 0x00 to 0x7F between a note and the end of the track:
// the known ones pass either way, the others only under override.
TEST(HostileFile, EveryMetaType) {
    const auto event_of = [](int type) -> Bytes {
        switch (type) {
        case 0x00: return {0xFF, 0x00, 0x02, 0x00, 0x07};
        case 0x51: return {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
        case 0x54: return {0xFF, 0x54, 0x05, 1, 2, 3, 4, 5};
        case 0x58: return {0xFF, 0x58, 0x04, 4, 2, 24, 8};
        case 0x59: return {0xFF, 0x59, 0x02, 0xFF, 0x00};
        default: return {0xFF, uint8_t(type), 0x01, 0x41};
        }
    };
    const auto known = [](int type) {
        return type <= 0x0F || type == 0x20 || type == 0x21 || type == 0x2F || type == 0x51 ||
               type == 0x54 || type == 0x58 || type == 0x59 || type == 0x74 || type == 0x7F;
    };
    for (int type = 0x00; type <= 0x7F; type++) {
        const Bytes events =
            type == 0x2F
                ? cat({note_on(0, 60), end_of_track()})
                : cat({note_on(0, 60), {0x00}, event_of(type), note_on(0, 64), end_of_track()});
        const Bytes song = smf(0, 96, {track(events)});
        for (bool override_on : {false, true}) {
            char name[40];
            std::snprintf(name, sizeof name, "type_%02x%s", type, override_on ? "_o" : "");
            SCOPED_TRACE(name);
            std::vector<std::string> args{"-d"};
            if (override_on) args.push_back("-o");
            ::Run r = run_tabcli(test_name() + "/" + name, args, song);
            char message[60];
            std::snprintf(message, sizeof message, "Unknown system command '%x'.", type);
            if (known(type) || override_on)
                check_outcome(r, 1, type == 0x2F ? "Track end=0x2f.\r\n" : "n=64,v=64", "");
            else
                check_outcome(r, 255, message, "");
        }
    }
}

// Files that really hold much: the work per note and per track stays
// constant, so they end well within the time limit even under the
// sanitizers (a walk over what was read so far, per note or per track,
// would not).
TEST(HostileFile, LargeFilesRunToTheEnd) {
    Bytes notes;
    for (int i = 0; i < 200000; i++) {
        const Bytes on = note_on(i % 3 == 0 ? 0 : 24, uint8_t(40 + i % 60));
        notes.insert(notes.end(), on.begin(), on.end());
    }
    std::vector<Bytes> empty_tracks(20000, track({}));
    empty_tracks.push_back(track(cat({note_on(0, 64), end_of_track()})));
    run_cases({
        {"notes_200000",
         {"-h", "-a", "-f"},
         smf(0, 96, {track(cat({notes, end_of_track()}))}),
         1,
         "Lowest note:  E3.\r\n"},
        {"tracks_20001", {}, smf(1, 96, empty_tracks), 1, "Empty Tracks: 20000\r\n"},
    });
}

// A small valid file cut after every byte: the header, the chunk header and
// each event in turn are missing their ends.
TEST(HostileFile, TruncatedAtEveryByte) {
    const Bytes whole = smf(0, 96, {track(kEvents)});  // 14 + 8 + 12 bytes
    struct Cut {
        std::size_t from, to;
        int status;
        std::string expect;
    };
    const Cut cuts[] = {
        {0, 13, 255, "Can't read MIDI file header from 'song.mid'."},
        {14, 21, 255, "Can't read MIDI track header, status=0."},
        {22, 22, 255, "Premature end of track: 11 bytes to go."},
        {23, 25, 1, kReport},  // the stream ends inside the note-on
        {26, 26, 255, "Premature end of track: 7 bytes to go."},
        {27, 29, 1, kReport},
        {30, 30, 255, "Premature end of track: 3 bytes to go."},
        {31, 31, 1, kReport},
        // The meta type reads as -1, which no meta event has.
        {32, 32, 255, "Unknown system command 'ffffffff'."},
        {33, 33, 1, kReport},  // the count runs out with the missing length byte
        {34, 34, 1, kReport},
    };
    for (const Cut& c : cuts) {
        for (std::size_t n = c.from; n <= c.to; n++) {
            SCOPED_TRACE("first " + std::to_string(n) + " bytes");
            Bytes part(whole.begin(), whole.begin() + std::ptrdiff_t(n));
            ::Run r = run_tabcli(test_name() + "/cut" + std::to_string(n), {}, part);
            check_outcome(r, c.status, c.expect, "");
        }
    }
}

}  // namespace
