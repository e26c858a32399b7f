// tabcli end to end: each case runs the program in a scratch directory on MIDI
// files built from bytes here, and compares standard output (and the -n file,
// if any) with golden/<case>.expected byte for byte.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "first_difference.h"
#include "midi_bytes.h"
#include "run_program.h"

namespace {

using Files = std::vector<std::pair<std::string, Bytes>>;

// One run of tabcli and what it must produce. The cases use designated initializers, which C++
// accepts only in declaration order, so moving a field here breaks the cases that set it. The
// defaulted fields after status can be left out.
struct GoldenCase {
    std::string name;
    // The words after the program name. Cases sit on the edges of each range: -c refuses 9 and 50
    // but takes 10 and 49, -t refuses 41 and -41 but takes 40 and -40, -g refuses 4 but takes 0 to
    // 3. A word that is no number counts as 0: -c abc gets the message for too small a count,
    // while -t abc and -g x give the plain one_note report.
    std::vector<std::string> args;
    // Written into the scratch folder before the run, by names relative to it. An entry can also
    // be an old output: report_replaces_old_file plants 2000 bytes in out.txt, so a shorter report
    // written over them without truncation would leave a tail that the comparison catches.
    Files files;
    // In this table 1 goes with a finished report, 255 with a refused command line, input or
    // output, and 0 with the version text, so 1 is the normal result and not a failure.
    int status;
    // Sharing a stem is itself a check: -debug must print exactly what -d does, because both cases
    // name debug_one_note. Changing one .expected file therefore affects every case that names it.
    std::string golden = {};      // expected stdout file stem; the case name when empty
    // wait_after_blocks feeds three newlines to -w and wait_at_end_of_input feeds nothing, yet
    // both expect lines_of_10_with_bars: end of input has to count as an answer to the wait.
    std::string stdin_text = {};  // empty: every read from standard input meets its end
    // Checked in addition to standard output. With two -n options, the two second_output_file
    // cases look at one file each: a.txt must exist but stay empty, and b.txt must hold the
    // report.
    std::string out_file = {};    // the -n file to compare, with <file_golden>.expected
    // Needs a value whenever out_file has one. Unlike golden it has no fallback to the case name,
    // so an empty stem would look for a file called just .expected.
    std::string file_golden = {};
};

Files song(const Bytes& midi) { return {{"song.mid", midi}}; }

// Adds the header and the chunk around events but no end-of-track event: callers put it last, or
// leave it out as trace_text_without_length does. At the default division 96 ticks make a quarter
// note. trace_negative_division passes 0xE728, whose set top bit means SMPTE time: high byte -25
// for 25 frames a second, low byte 40 for the ticks in a frame.
Bytes one_track(const Bytes& events, uint16_t type = 0, uint16_t division = 96) {
    return smf(type, division, {track(events)});
}

// Note 60 struck at tick 0 and released a quarter note later.
Bytes one_note() { return one_track(cat({note_on(0, 60), note_off(96, 60), end_of_track()})); }

// A track of notes struck one after the other, dt ticks apart, the first at tick 0.
Bytes melody(const std::vector<uint8_t>& notes, uint32_t dt) {
    Bytes events;
    // Only the first delta is forced to 0, so melody({66, 72, 69}, 96) strikes at ticks 0, 96 and
    // 192. With dt 0 the notes all fall on tick 0 and the melody becomes a chord, which is how
    // every_chord uses it. Nothing is released; the events are note-ons alone.
    for (size_t i = 0; i < notes.size(); ++i) append(events, {note_on(i == 0 ? 0 : dt, notes[i])});
    return track(cat({events, end_of_track()}));
}

// A whole type 0 file around one melody. Only division_zero passes a division, and it passes 0,
// which gives a quarter note no length at all: code that divides ticks by the division, or by a
// bar made from it, meets a zero there.
Bytes sequence(const std::vector<uint8_t>& notes, uint32_t dt, uint16_t division = 96) {
    return smf(0, division, {melody(notes, dt)});
}

// A bar of four quarter notes is 384 ticks at division 96, and the cases fall differently around
// it. repeated(9, 48) puts its ninth note on tick 384, exactly on a bar; repeated(9, 32) ends at
// tick 256, before one; repeated(12, 96) runs to tick 1056, with notes on the bars at 384 and 768.
Bytes repeated(size_t n, uint32_t dt) { return sequence(std::vector<uint8_t>(n, 76), dt); }

// Columns of notes struck together, a quarter note apart.
Bytes columns(const std::vector<std::vector<uint8_t>>& cols) {
    Bytes events;
    // The 96-tick step goes on the first note of a column, except in the first column; the other
    // notes follow with delta 0 and share its tick. columns({{40, 57}, {100, 60}}) gives 40 and 57
    // at tick 0, then 100 and 60 at tick 96. An empty column in the middle would add no event and
    // no time, so the next one would slide into its place.
    for (size_t c = 0; c < cols.size(); ++c)
        for (size_t i = 0; i < cols[c].size(); ++i)
            append(events, {note_on(c > 0 && i == 0 ? 96 : 0, cols[c][i])});
    return one_track(cat({events, end_of_track()}));
}

// midi arrives by value, so cutting it leaves the caller's bytes alone. n must not exceed the
// size, because resize would then pad with zero bytes instead of cutting. header_of_13_bytes keeps
// 13 of the 14 bytes of a bare header, so just the last byte of the division is lacking.
Bytes first_bytes(Bytes midi, size_t n) {
    midi.resize(n);
    return midi;
}

// Drops the four-byte chunk tag so that header_tag_override can put RIFF in front of an otherwise
// intact file. The input needs at least four bytes; with fewer, begin() + 4 would point past the
// end.
Bytes without_tag(const Bytes& midi) { return Bytes(midi.begin() + 4, midi.end()); }

// Standard MIDI Files have types 0 to 2. The rest of these bytes is well formed, so a refusal can
// only be due to the type. The -o option does not lift it: type_3_override still expects 255,
// whereas header_tag_override and unknown_meta_override expect 1.
Bytes type_3() { return smf(3, 96, {track(cat({note_on(0, 60), end_of_track()}))}); }

// Every kind of column: a chord, single notes, a control change
// after note 65, two channels above 9, a note below the neck and one above it.
Bytes every_column_kind() {
    // The two short entries after note 60 use running status, so 60, 64 and 67 form one column at
    // tick 0. The control change has delta 0 and shares tick 288 with note 65. Note 67 then falls
    // on tick 384 and note 76 on 768, both bar lines at 96 ticks a quarter with four quarters to
    // the bar.
    return one_track(cat({note_on(0, 60),
                          {0x00, 0x40, 0x40},
                          {0x00, 0x43, 0x40},
                          note_on(96, 62),
                          note_on(96, 64),
                          note_on(96, 65),
                          {0x00, 0xB0, 0x07, 0x64},
                          note_on(96, 67),
                          note_on(192, 72, 0x40, 9),
                          note_on(192, 76, 0x40, 10),
                          note_on(96, 40),
                          note_on(96, 100),
                          end_of_track()}));
}

// Running status, a velocity-0 note-on, a note-off, every controller kind,
// system-exclusive events of several shapes and an escape.
Bytes channel_events() {
    // Neither the filler nor the final 0x42 is F7, so this block has no closing byte, like the
    // two-byte one before it. Its size needs three length bytes, 0x82 0xB8 0x40, since 40000 is 2
    // * 16384 + 56 * 128 + 64.
    Bytes big_sysex(40000, 0x11);
    big_sysex.back() = 0x42;
    // Deltas add up: 60 and 62 start at tick 0, 60 ends at 96 (0x60), 62 at 144 (0x30 later), and
    // the after touch comes at 160. A wheel value has its low seven bits first, so 0x00 0x40 is 64
    // * 128 = 8192. The last note-on spells out status 0x91, because data bytes straight after a
    // system-exclusive event would not be read as a note.
    return one_track(cat({{0x00, 0x90, 0x3C, 0x40},  // note-on 60
                          {0x00, 0x3E, 0x40},        // running status: note-on 62
                          {0x60, 0x3C, 0x00},        // running status, velocity 0
                          {0x30, 0x80, 0x3E, 0x40},  // note-off
                          {0x00, 0x93, 0x40, 0x50},  // note-on 64, channel 3
                          {0x10, 0xA3, 0x40, 0x20},  // after touch
                          {0x00, 0xB3, 0x07, 0x64},  // control change
                          {0x00, 0xC3, 0x19},        // program change
                          {0x00, 0xD3, 0x30},        // channel pressure
                          {0x00, 0xE3, 0x00, 0x40},  // pitch wheel 8192
                          {0x00, 0x7F, 0x7F},        // running status: pitch wheel 16383
                          {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                          {0x00, 0xF0, 0x02, 0x41, 0x10},  // sysex not ended by F7
                          {0x00, 0xF0},
                          vlq(40000),
                          big_sysex,                             // a count of three groups
                          {0x00, 0xF7, 0x03, 0x43, 0x12, 0x00},  // escape: count and bytes skipped
                          {0x00, 0xF1},                          // no data
                          {0x00, 0xF0, 0x00},                    // sysex without data
                          {0x00, 0x91, 0x45, 0x40},              // note-on 69, channel 1
                          end_of_track()}));
}

// Every meta event kind, texts that need cleaning, trimming or cutting, and
// lengths of more than one group.
Bytes meta_events() {
    // meta and meta_text begin at the 0xFF byte, so each needs its own {0x00} delta before it,
    // while note_on takes its delta as an argument. The texts of 130 and 150 letters and the 200
    // data bytes pass 127, the most one length byte can hold: 200 is written 0x81 0x48. The tempo
    // bytes 07 A1 20 are 500000 microseconds a quarter, or 120 beats a minute, and the key byte
    // 0xFF is -1, one flat.
    return one_track(cat({{0x00, 0xFF, 0x00, 0x02, 0x00, 0x07},
                          {0x00, 0xFF, 0x01, 0x04, 0x41, 0x09, 0x42, 0x0A},
                          {0x00, 0xFF, 0x02, 0x03, 0x43, 0xE9, 0x44},
                          {0x00},
                          meta_text(0x03, "Piano"),
                          {0x00, 0xFF, 0x04, 0x03, 0x41, 0x00, 0x42},
                          {0x00},
                          meta_text(0x05, std::string(130, 'l')),
                          {0x00},
                          meta_text(0x06, "Verse"),
                          {0x00},
                          meta_text(0x07, "Cue"),
                          {0x00},
                          meta_text(0x08, "Eight"),
                          {0x00, 0xFF, 0x0F, 0x02, 0x41, 0x01},
                          {0x00, 0xFF, 0x20, 0x01, 0x00},
                          {0x00, 0xFF, 0x21, 0x01, 0x00},
                          {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                          {0x00, 0xFF, 0x54, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05},
                          {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08},
                          {0x00, 0xFF, 0x59, 0x02, 0xFF, 0x00},
                          {0x00},
                          meta(0x74, {0x00}),
                          {0x00},
                          meta(0x7F, Bytes(200, 0x33)),
                          {0x00},
                          meta_text(0x03, std::string(150, 'n')),
                          note_on(0, 60),
                          end_of_track()}));
}

// Two tracks: a note-off long after the first track's note, and a program
// change before the second track's first note.
Bytes tracks_start_fresh() {
    // The first track's release leaves its time at tick 288. Time has to restart at 0 for the
    // second track, whose notes fall on 0 and 96 ({0x60, 0x4C, 0x40} is note 76 again by running
    // status). Were 288 carried over, the second of them would land on 288 + 96 = 384, a bar line
    // that does not belong there.
    return smf(
        1, 96,
        {track(cat({note_on(0, 76), note_off(288, 76), end_of_track()})),
         track(cat({{0x00, 0xC0, 0x05}, note_on(0, 76), {0x60, 0x4C, 0x40}, end_of_track()}))});
}

Bytes three_tracks(uint16_t type) {
    return smf(type, 96,
               {track(cat({{0x00}, meta_text(0x03, "Lead"), note_on(0, 76), end_of_track()})),
                track(cat({{0x00},
                           meta_text(0x03, "Empty"),
                           {0x00},
                           meta_text(0x01, "nothing"),
                           end_of_track()})),
                track(cat({{0x00},
                           meta_text(0x01, "Intro"),
                           {0x00},
                           meta_text(0x04, "Fretless"),
                           {0x00},
                           meta_text(0x02, "(c) Us"),
                           {0x00},
                           meta_text(0x03, "Bass"),
                           note_on(0, 52),
                           end_of_track()}))});
}

// Seventh here means eleven semitones above the root, not ten: 71 is 60 + 11 and 72 is 61 + 11.
// That is why {60, 63, 67, 71} counts as C minor seventh while {60, 63, 67, 70}, with the usual
// minor seventh at 60 + 10, gets no name. The seventh rows of kEveryChord use the same distance.
Bytes chord_columns() {
    return columns({{60, 64, 67},      // C
                    {61, 64, 68, 72},  // C# minor with the pattern's seventh
                    {61, 64, 68},      // C# minor
                    {60, 64, 67, 71},  // C seventh (pattern)
                    {60, 63, 67, 71},  // C minor seventh (pattern)
                    {60, 63, 67, 70},  // no row holds it
                    {60, 64, 67, 74},  // an added D: none
                    {60, 67}});        // two notes: none
}

// Every kind of special letter; the fifth note crosses a bar.
Bytes specials() {
    // Each channel message has delta 0 and so shares the tick of the note before it, on that
    // note's channel: 0xD1 follows the note on channel index 1, 0xEF the one on 15. Note 67 is
    // followed by two messages at one tick, a program change and then a control change. Note 57
    // falls on 4 * 96 = 384, and no message follows the last note.
    return one_track(cat({note_on(0, 76),
                          {0x00, 0xA0, 0x4C, 0x10},
                          note_on(96, 71),
                          {0x00, 0xB0, 0x07, 0x50},
                          note_on(96, 67),
                          {0x00, 0xC0, 0x05},
                          {0x00, 0xB0, 0x0A, 0x40},
                          note_on(96, 62, 0x40, 1),
                          {0x00, 0xD1, 0x30},
                          note_on(96, 57, 0x40, 15),
                          {0x00, 0xEF, 0x00, 0x40},
                          note_on(96, 52),
                          end_of_track()}));
}

// Fixed-size meta events whose length bytes do not match their size.
Bytes odd_meta_lengths() {
    // The length byte and the bytes that follow disagree in each meta event: the tempo claims 5
    // and brings 3, the time signature claims 2 and brings 4. Believing the 5 would swallow the
    // 0x00 0xFF that opens the next event and lose step. The case expects a finished report, so
    // the reader has to go by the fixed size of each kind. Even the end-of-track event claims 5
    // bytes that do not exist.
    return one_track(cat({{0x00, 0xFF, 0x00, 0x00, 0x12, 0x34},
                          {0x00, 0xFF, 0x51, 0x05, 0x07, 0xA1, 0x20},
                          {0x00, 0xFF, 0x54, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05},
                          {0x00, 0xFF, 0x58, 0x02, 0x04, 0x02, 0x18, 0x08},
                          {0x00, 0xFF, 0x59, 0x05, 0x01, 0x00},
                          note_on(0, 60),
                          {0x00, 0xFF, 0x2F, 0x05}}));
}

// One voicing of each of the 48 chords in row order (C, C#, ... B major, then
// minor, seventh and minor seventh), every note in the first five frets of its
// own string, one chord per track so each starts from a fresh hand.
const std::vector<uint8_t> kEveryChord[48] = {
    {60, 64, 67},     {61, 65, 68},     {62, 78, 57},     {63, 67, 58},     {52, 68, 71},
    {65, 69, 60},     {66, 70, 61},     {55, 59, 62},     {68, 60, 63},     {57, 73, 64},
    {58, 62, 53},     {59, 63, 54},     {60, 63, 67},     {61, 64, 68},     {62, 53, 57},
    {63, 54, 58},     {64, 67, 71},     {65, 68, 60},     {66, 69, 61},     {55, 58, 62},
    {68, 59, 63},     {57, 72, 64},     {58, 73, 65},     {59, 62, 54},     {60, 64, 67, 71},
    {72, 61, 65, 68}, {62, 78, 57, 73}, {63, 67, 58, 74}, {52, 68, 59, 63}, {53, 57, 72, 64},
    {66, 70, 61, 77}, {55, 59, 62, 78}, {68, 60, 63, 55}, {57, 73, 64, 68}, {58, 62, 53, 69},
    {71, 63, 54, 58}, {60, 63, 67, 71}, {72, 61, 64, 68}, {62, 53, 57, 73}, {63, 54, 58, 74},
    {52, 67, 71, 63}, {65, 68, 60, 52}, {66, 69, 61, 53}, {55, 58, 62, 78}, {68, 59, 63, 55},
    {57, 72, 64, 68}, {58, 73, 65, 69}, {59, 62, 54, 70},
};

Bytes every_chord() {
    std::vector<Bytes> tracks;
    // dt 0 strikes a row's notes on one tick, which makes them a chord instead of a run. Row order
    // becomes track order, so moving or adding a row means a new every_chord.expected.
    for (const auto& notes : kEveryChord) tracks.push_back(melody(notes, 0));
    return smf(1, 96, tracks);
}

// Thirty thousand running-status note-ons struck together (so events of three bytes
// fall across every position of any read buffer), with long texts, sequencer data
// and system-exclusive data to skip now and then, and one note after them.
Bytes long_running_status() {
    std::string digits;
    // Fifteen tens make 150 characters, more than 127, so the length of the text takes two bytes
    // (0x81 0x16).
    for (int i = 0; i < 15; ++i) digits += "0123456789";
    // The full note-on that the loop's short events lean on. The loop starts at 1 because this
    // note stands for i = 0, which makes 30000 regular notes; the three branches below add 30 more
    // each, so 30090 notes share tick 0.
    Bytes events = {0x00, 0x90, 0x3C, 0x40};
    for (int i = 1; i < 30000; ++i) {
        // After a meta or system-exclusive event the note-on status is given again.
        if (i % 1000 == 250)
            append(events, {{0x00}, meta_text(0x03, digits), {0x00, 0x90, 0x3C, 0x40}});
        // The branches fire at three different remainders, so each kind of skipped data comes
        // alone, 30 times over the run. Each block ends with a complete note-on: the short event
        // after it would otherwise be read under the last status, as another meta event in the way
        // trace_running_status_of_other_events shows.
        if (i % 1000 == 500)
            append(events, {{0x00}, meta(0x7F, Bytes(300, 0x55)), {0x00, 0x90, 0x40, 0x40}});
        if (i % 1000 == 750) {
            Bytes data(300, 0x22);
            // The closing 0xF7 is one of the 300 bytes that the length counts, so it replaces the
            // last filler byte instead of being appended. One byte more would be read as the start
            // of the next delta time and shift what follows. 300 is written 0x82 0x2C.
            data.back() = 0xF7;
            append(events, {{0x00, 0xF0}, vlq(300), data, {0x00, 0x90, 0x3C, 0x40}});
        }
        // Delta, note and velocity, with no status. Three shares no factor with a power-of-two
        // buffer size, so over a long run the buffer's end falls before each of the three bytes in
        // turn. Odd i gives note 64 and even i gives 60.
        append(events, {{0x00, uint8_t(i % 2 ? 0x40 : 0x3C), 0x40}});
    }
    // The one note that is not on tick 0. It comes 96 ticks later in a column of its own, and it
    // reads as 67 only if the reader is still in step after all the data it skipped.
    return one_track(cat({events, note_on(96, 67), end_of_track()}));
}

// 240 characters fit in a file name on Linux, where the usual limit is 255, so
// output_long_name_unwritable fails because no_such_dir does not exist and not because of the
// name. With the folder the path is 12 + 240 = 252 characters.
const std::string kLongName(240, 'x');

// Filled at program start by calling the builders above, so kEveryChord and kLongName must stay
// defined before it: such objects in one source file are constructed in order of definition, and a
// case would otherwise read vectors or a string not built yet. A name serves as test name, scratch
// folder and, when golden is empty, stem of the .expected file, so renaming a case means renaming
// that file too. Some cases pair up around a limit: file_name_99 (91 + 8 letters) is accepted and
// file_name_100 refused.
const GoldenCase kCases[] = {
    // The command line.
    {.name = "usage_no_args", .args = {}, .files = {}, .status = 255, .golden = "usage"},
    {.name = "usage_unknown_option",
     .args = {"-x", "song.mid"},
     .files = song(one_note()),
     .status = 255,
     .golden = "usage"},
    {.name = "usage_lone_dash",
     .args = {"-", "song.mid"},
     .files = song(one_note()),
     .status = 255,
     .golden = "usage"},
    {.name = "usage_capital_letter",
     .args = {"-D", "song.mid"},
     .files = song(one_note()),
     .status = 255,
     .golden = "usage"},
    {.name = "usage_count_last",
     .args = {"song.mid", "-c"},
     .files = song(one_note()),
     .status = 255,
     .golden = "usage"},
    {.name = "usage_name_last",
     .args = {"song.mid", "-n"},
     .files = song(one_note()),
     .status = 255,
     .golden = "usage"},
    {.name = "usage_transpose_last",
     .args = {"song.mid", "-t"},
     .files = song(one_note()),
     .status = 255,
     .golden = "usage"},
    {.name = "usage_tuning_last",
     .args = {"song.mid", "-g"},
     .files = song(one_note()),
     .status = 255,
     .golden = "usage"},
    {.name = "usage_pause_reads_one_line",
     .args = {},
     .files = {},
     .status = 255,
     .golden = "usage",
     .stdin_text = "\nmore\n"},
    {.name = "no_file_name", .args = {"-a"}, .files = {}, .status = 255},
    {.name = "usage_ignores_report_file",
     .args = {"-n", "out.txt", "-x", "song.mid"},
     .files = song(one_note()),
     .status = 255,
     .golden = "usage",
     .out_file = "out.txt",
     .file_golden = "empty"},
    {.name = "no_file_name_with_report_file",
     .args = {"-n", "out.txt"},
     .files = {},
     .status = 255,
     .golden = "no_file_name",
     .out_file = "out.txt",
     .file_golden = "empty"},
    {.name = "count_9",
     .args = {"-c", "9", "song.mid"},
     .files = song(one_note()),
     .status = 255,
     .golden = "count_too_small"},
    {.name = "count_negative",
     .args = {"-c", "-5", "song.mid"},
     .files = song(one_note()),
     .status = 255,
     .golden = "count_too_small"},
    {.name = "count_not_a_number",
     .args = {"-c", "abc", "song.mid"},
     .files = song(one_note()),
     .status = 255,
     .golden = "count_too_small"},
    {.name = "count_50",
     .args = {"-c", "50", "song.mid"},
     .files = song(one_note()),
     .status = 255,
     .golden = "count_too_large"},
    {.name = "count_as_atoi_reads_it",
     .args = {"-c", " 12x", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "one_note"},
    {.name = "count_49",
     .args = {"-c", "49", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "one_note"},
    {.name = "count_takes_next_word",
     .args = {"-c9", "30", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "one_note"},
    {.name = "count_takes_file_name",
     .args = {"-c20", "song.mid"},
     .files = song(one_note()),
     .status = 255,
     .golden = "count_too_small"},
    {.name = "transpose_40",
     .args = {"-t", "40", "-a", "song.mid"},
     .files = song(one_note()),
     .status = 1},
    {.name = "transpose_minus_40",
     .args = {"-t", "-40", "-a", "song.mid"},
     .files = song(one_note()),
     .status = 1},
    {.name = "transpose_41",
     .args = {"-t", "41", "song.mid"},
     .files = song(one_note()),
     .status = 255,
     .golden = "transpose_out_of_range"},
    {.name = "transpose_minus_41",
     .args = {"-t", "-41", "song.mid"},
     .files = song(one_note()),
     .status = 255,
     .golden = "transpose_out_of_range"},
    {.name = "transpose_not_a_number",
     .args = {"-t", "abc", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "one_note"},
    {.name = "tuning_4", .args = {"-g", "4", "song.mid"}, .files = song(one_note()), .status = 255},
    {.name = "tuning_not_a_number",
     .args = {"-g", "x", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "one_note"},
    {.name = "output_is_a_directory",
     .args = {"-n", ".", "song.mid"},
     .files = song(one_note()),
     .status = 255},
    {.name = "output_long_name_unwritable",
     .args = {"-n", "no_such_dir/" + kLongName, "song.mid"},
     .files = song(one_note()),
     .status = 255},
    {.name = "version", .args = {"-v"}, .files = {}, .status = 0},
    {.name = "version_ignores_file",
     .args = {"-v", "missing.mid"},
     .files = {},
     .status = 0,
     .golden = "version"},
    {.name = "version_word", .args = {"-verbose"}, .files = {}, .status = 0, .golden = "version"},
    {.name = "version_after_debug", .args = {"-d", "-v"}, .files = {}, .status = 0},
    {.name = "version_to_file",
     .args = {"-n", "v.txt", "-v"},
     .files = {},
     .status = 0,
     .golden = "empty",
     .out_file = "v.txt",
     .file_golden = "version"},
    {.name = "two_file_names",
     .args = {"a.mid", "b.mid"},
     .files = {{"a.mid", text_bytes("not a MIDI file")}, {"b.mid", one_note()}},
     .status = 1},
    {.name = "file_name_99",
     .args = {std::string(91, 'f') + "song.mid"},
     .files = {{std::string(91, 'f') + "song.mid", one_note()}},
     .status = 1},
    {.name = "file_name_100",
     .args = {std::string(92, 'f') + "song.mid"},
     .files = {{std::string(92, 'f') + "song.mid", one_note()}},
     .status = 255},
    {.name = "report_to_file",
     .args = {"-n", "out.txt", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "empty",
     .out_file = "out.txt",
     .file_golden = "one_note"},
    {.name = "report_replaces_old_file",
     .args = {"-n", "out.txt", "song.mid"},
     .files = {{"song.mid", one_note()}, {"out.txt", text_bytes(std::string(2000, '#'))}},
     .status = 1,
     .golden = "empty",
     .out_file = "out.txt",
     .file_golden = "one_note"},
    {.name = "second_output_file_left_empty",
     .args = {"-n", "a.txt", "-n", "b.txt", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "empty",
     .out_file = "a.txt",
     .file_golden = "empty"},
    {.name = "second_output_file_gets_report",
     .args = {"-n", "a.txt", "-n", "b.txt", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "empty",
     .out_file = "b.txt",
     .file_golden = "one_note"},
    {.name = "error_with_report_file",
     .args = {"-o", "-n", "out.txt", "song.mid"},
     .files = song(type_3()),
     .status = 255,
     .golden = "unknown_file_type",
     .out_file = "out.txt",
     .file_golden = "unknown_file_type_report"},

    // Option echoes and their order.
    {.name = "debug",
     .args = {"-d", "-p", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "debug_one_note"},
    {.name = "debug_word",
     .args = {"-debug", "-p", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "debug_one_note"},
    {.name = "debug_echoes_count",
     .args = {"-d", "-c", "30", "-p", "song.mid"},
     .files = song(one_note()),
     .status = 1},
    {.name = "debug_after_count",
     .args = {"-c", "30", "-d", "-p", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "debug_one_note"},
    {.name = "debug_echoes_transpose",
     .args = {"-d", "-t", "-5", "-p", "song.mid"},
     .files = song(one_note()),
     .status = 1},
    {.name = "debug_echoes_bad_count",
     .args = {"-d", "-c", "9", "song.mid"},
     .files = song(one_note()),
     .status = 255},
    {.name = "debug_echoes_bad_transpose",
     .args = {"-d", "-t", "41", "song.mid"},
     .files = song(one_note()),
     .status = 255},
    {.name = "debug_into_file",
     .args = {"-n", "out.txt", "-d", "-p", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "empty",
     .stdin_text = "",
     .out_file = "out.txt",
     .file_golden = "debug_one_note"},
    {.name = "debug_before_file",
     .args = {"-d", "-n", "out.txt", "-p", "song.mid"},
     .files = song(one_note()),
     .status = 1,
     .golden = "debug_on",
     .out_file = "out.txt",
     .file_golden = "debug_one_note_body"},

    // Refused files.
    {.name = "missing_file", .args = {"missing.mid"}, .files = {}, .status = 255},
    {.name = "short_header",
     .args = {"song.mid"},
     .files = song(text_bytes(std::string("MThd\0\0\0\6\0\0", 10))),
     .status = 255},
    {.name = "header_of_13_bytes",
     .args = {"song.mid"},
     .files = song(first_bytes(smf(0, 96, {}), 13)),
     .status = 255,
     .golden = "short_header"},
    {.name = "riff_header",
     .args = {"song.mid"},
     .files = song(text_bytes(std::string("RIFF\0\0\0\x08WAVE\0\0", 14))),
     .status = 255},
    {.name = "type_3", .args = {"song.mid"}, .files = song(type_3()), .status = 255},
    {.name = "type_256",
     .args = {"song.mid"},
     .files = song(smf(256, 96, {track(end_of_track())})),
     .status = 255},
    {.name = "type_3_override",
     .args = {"-o", "song.mid"},
     .files = song(type_3()),
     .status = 255,
     .golden = "unknown_file_type_all"},
    {.name = "header_tag_override",
     .args = {"-o", "song.mid"},
     .files = song(cat({text_bytes("RIFF"), without_tag(one_note())})),
     .status = 1,
     .golden = "one_note"},
    {.name = "missing_track_chunk",
     .args = {"song.mid"},
     .files = song(smf(1, 96, {track(cat({note_on(0, 60), end_of_track()}))}, 2)),
     .status = 255},
    {.name = "track_header_cut_short",
     .args = {"song.mid"},
     .files = song(cat({smf(0, 96, {}, 1), text_bytes("MTrk"), {0x00, 0x00}})),
     .status = 255,
     .golden = "missing_track_chunk"},
    {.name = "bad_track_tag",
     .args = {"song.mid"},
     .files = song(cat({smf(0, 96, {}, 1), text_bytes("MTrx"), be32(4), end_of_track()})),
     .status = 255},
    {.name = "bad_track_tag_override",
     .args = {"-o", "song.mid"},
     .files = song(cat({smf(0, 96, {}, 1), text_bytes("MTrx"), be32(4), end_of_track()})),
     .status = 1},
    {.name = "header_length_8",
     .args = {"song.mid"},
     .files = song(cat(
         {text_bytes("MThd"), be32(8), be16(0), be16(1), be16(96), {0, 0}, track(end_of_track())})),
     .status = 255},
    {.name = "unknown_note_type",
     .args = {"song.mid"},
     .files = song(one_track(cat({{0x00, 0x3C, 0x40}, end_of_track()}))),
     .status = 255},
    {.name = "unknown_note_type_override",
     .args = {"-o", "song.mid"},
     .files =
         song(one_track(cat({{0x00, 0x3C}, note_on(0, 60), note_off(96, 60), end_of_track()}))),
     .status = 1,
     .golden = "one_note"},
    {.name = "unknown_meta",
     .args = {"song.mid"},
     .files =
         song(one_track(cat({note_on(0, 60), {0x00, 0xFF, 0x60, 0x01, 0x00}, end_of_track()}))),
     .status = 255},
    {.name = "unknown_meta_override",
     .args = {"-o", "song.mid"},
     .files = song(one_track(cat({note_on(0, 60),
                                  {0x00, 0xFF, 0x60, 0x03, 0x01, 0x02, 0x03},
                                  note_off(96, 60),
                                  end_of_track()}))),
     .status = 1,
     .golden = "one_note"},
    {.name = "early_end_of_track",
     .args = {"song.mid"},
     .files = song(one_track(cat({end_of_track(), note_on(0, 60)}))),
     .status = 255},
    {.name = "early_end_of_track_debug",
     .args = {"-d", "song.mid"},
     .files = song(one_track(cat({end_of_track(), note_on(0, 60)}))),
     .status = 255},
    {.name = "file_ends_in_chunk",
     .args = {"song.mid"},
     .files = song(cat({smf(0, 96, {}, 1), track_with_length(10, note_on(0, 60))})),
     .status = 255},
    {.name = "file_ends_after_delta_time",
     .args = {"song.mid"},
     .files = song(cat({smf(1, 96, {}, 2), track_with_length(20, cat({note_on(0, 60), {0x60}}))})),
     .status = 255},

    // Opening lines and summary.
    {.name = "one_note", .args = {"song.mid"}, .files = song(one_note()), .status = 1},
    {.name = "type_1_three_tracks",
     .args = {"song.mid"},
     .files = song(three_tracks(1)),
     .status = 1},
    {.name = "type_2",
     .args = {"song.mid"},
     .files = song(smf(2, 96, {track(cat({note_on(0, 60), end_of_track()}))})),
     .status = 1},
    {.name = "no_tracks", .args = {"song.mid"}, .files = song(smf(0, 96, {})), .status = 1},
    {.name = "empty_chunks",
     .args = {"song.mid"},
     .files = song(smf(1, 96,
                       {track({}), track_with_length(0x80000000, {}),
                        track(cat({note_on(0, 60), end_of_track()}))})),
     .status = 1},

    // The reading trace.
    {.name = "trace_channel_events",
     .args = {"-d", "-p", "song.mid"},
     .files = song(channel_events()),
     .status = 1},
    {.name = "trace_meta_events",
     .args = {"-d", "song.mid"},
     .files = song(meta_events()),
     .status = 1},
    {.name = "trace_text_without_length",
     .args = {"-d", "-p", "song.mid"},
     .files =
         song(one_track({0x00, 0xFF, 0x01, 0x05, 0x41, 0x42, 0x43, 0x44, 0x45, 0x00, 0xFF, 0x01})),
     .status = 1},
    {.name = "trace_dangling_delta_time",
     .args = {"-d", "-p", "song.mid"},
     .files = song(
         smf(1, 96,
             {track(cat({note_on(0, 60), {0x10}})), track(cat({note_on(0, 64), end_of_track()}))})),
     .status = 1},
    {.name = "trace_missing_track_chunk",
     .args = {"-d", "song.mid"},
     .files = song(smf(1, 96, {track(cat({note_on(0, 60), end_of_track()}))}, 2)),
     .status = 255},
    {.name = "trace_odd_meta_lengths",
     .args = {"-d", "-p", "song.mid"},
     .files = song(odd_meta_lengths()),
     .status = 1},
    {.name = "trace_override_skips_unknown_meta",
     .args = {"-o", "-d", "-p", "song.mid"},
     .files = song(one_track(
         cat({{0x00, 0xFF, 0x60, 0x81, 0x00}, Bytes(128, 0x2F), note_on(0, 60), end_of_track()}))),
     .status = 1},
    {.name = "trace_huge_text_length",
     .args = {"-d", "song.mid"},
     .files = song(one_track(cat({note_on(0, 60), {0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}}))),
     .status = 1},
    {.name = "trace_huge_name_length",
     .args = {"-d", "song.mid"},
     .files = song(one_track(cat({note_on(0, 60), {0x00, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0x7F}}))),
     .status = 1},
    {.name = "trace_sign_extended_header",
     .args = {"-d", "song.mid"},
     .files = song(cat({text_bytes("MThd"), be32(6), be16(0), be16(0x8000), be16(0xE728),
                        track(cat({note_on(0, 60), end_of_track()}))})),
     .status = 255},
    {.name = "trace_negative_division",
     .args = {"-d", "song.mid"},
     .files = song(one_track(cat({note_on(0, 76), note_on(384, 76), end_of_track()}), 0, 0xE728)),
     .status = 1},
    {.name = "trace_long_delta_times",
     .args = {"-d", "song.mid"},
     .files = song(one_track(cat(
         {note_on(0x0FFFFFFF, 76), {0x00, 0xF8}, {0x00, 0xFE}, note_on(129, 76), end_of_track()}))),
     .status = 1},
    {.name = "texts_with_control_bytes",
     .args = {"-d", "song.mid"},
     .files = song(one_track(cat({{0x00, 0xFF, 0x01, 0x03, 0x41, 0x00, 0x42},
                                  {0x00, 0xFF, 0x03, 0x04, 0x41, 0x09, 0x42, 0x0A},
                                  {0x00, 0xFF, 0x03, 0x02, 0x41, 0x01},
                                  {0x00, 0xFF, 0x04, 0x00},
                                  {0x00, 0xFF, 0x02, 0x04, 0x20, 0x41, 0x20, 0x09},
                                  note_on(0, 60),
                                  end_of_track()}))),
     .status = 1},
    {.name = "trace_delta_time_past_chunk",
     .args = {"-d", "song.mid"},
     .files = song(smf(1, 96, {track({0x81}), track(cat({note_on(0, 60), end_of_track()}))})),
     .status = 255},
    {.name = "trace_running_status_of_other_events",
     .args = {"-d", "-p", "song.mid"},
     .files = song(one_track(cat({{0x00, 0xFF, 0x01, 0x01, 0x41},
                                  {0x00, 0x03, 0x01, 0x42},  // meta again: a track name
                                  {0x00, 0xF0, 0x02, 0x41, 0x10},
                                  {0x00, 0x01, 0x33},  // sysex again: one byte
                                  {0x00, 0xF7, 0x01, 0x55},
                                  {0x00, 0x02, 0x66, 0x77},  // escape again: two bytes
                                  note_on(0, 60),
                                  {0x00, 0xF1},
                                  {0x00, 0x05},  // handed back: the next delta time
                                  {0x90, 0x3E, 0x40},
                                  end_of_track()}))),
     .status = 1},
    {.name = "trace_running_status_channel_messages",
     .args = {"-d", "-p", "song.mid"},
     .files = song(one_track(cat({note_on(0, 60),
                                  {0x00, 0xC0, 0x05},
                                  {0x00, 0x06},
                                  {0x00, 0xD1, 0x10},
                                  {0x00, 0x20},
                                  {0x00, 0xA2, 0x3C, 0x10},
                                  {0x00, 0x3C, 0x20},
                                  {0x00, 0xB3, 0x40, 0x7F},
                                  {0x00, 0x40, 0x00},
                                  {0x00, 0x84, 0x3C, 0x40},
                                  {0x00, 0x3E, 0x40},
                                  end_of_track()}))),
     .status = 1},
    {.name = "tracks_start_fresh",
     .args = {"-s", "song.mid"},
     .files = song(tracks_start_fresh()),
     .status = 1},

    // Tablature.
    {.name = "every_column_kind",
     .args = {"-l", "-s", "-h", "song.mid"},
     .files = song(every_column_kind()),
     .status = 1},
    {.name = "every_column_kind_plain",
     .args = {"song.mid"},
     .files = song(every_column_kind()),
     .status = 1},
    {.name = "notes_low",
     .args = {"-p", "-a", "song.mid"},
     .files = song(sequence({76, 45, 60}, 96)),
     .status = 1},
    {.name = "notes_on_lowest_string",
     .args = {"-p", "-a", "song.mid"},
     .files = song(sequence({52, 64}, 96)),
     .status = 1},
    {.name = "notes_not_low",
     .args = {"-p", "-a", "song.mid"},
     .files = song(sequence({55, 67}, 96)),
     .status = 1},
    {.name = "notes_none",
     .args = {"-h", "-a", "song.mid"},
     .files = song(smf(0, 96, {})),
     .status = 1},
    {.name = "notes_none_in_tracks",
     .args = {"-p", "-a", "song.mid"},
     .files = song(one_track(cat({{0x00}, meta_text(0x03, "Silent"), end_of_track()}))),
     .status = 1},
    {.name = "report_sections_together",
     .args = {"-h", "-a", "song.mid"},
     .files = song(one_note()),
     .status = 1},
    {.name = "lines_of_10_with_bars",
     .args = {"-c", "10", "song.mid"},
     .files = song(repeated(12, 96)),
     .status = 1},
    {.name = "lines_of_10_bar_in_last_column",
     .args = {"-c", "10", "song.mid"},
     .files = song(repeated(9, 48)),
     .status = 1},
    {.name = "lines_of_10_end_marker_alone",
     .args = {"-c", "10", "song.mid"},
     .files = song(repeated(9, 32)),
     .status = 1},
    {.name = "lines_of_10_with_bars_traced",
     .args = {"-d", "-c", "10", "song.mid"},
     .files = song(repeated(12, 96)),
     .status = 1},
    {.name = "lines_of_10_bar_in_last_column_traced",
     .args = {"-d", "-c", "10", "song.mid"},
     .files = song(repeated(9, 48)),
     .status = 1},
    {.name = "lines_of_26", .args = {"song.mid"}, .files = song(repeated(26, 24)), .status = 1},
    {.name = "wait_after_blocks",
     .args = {"-w", "-c", "10", "song.mid"},
     .files = song(repeated(12, 96)),
     .status = 1,
     .golden = "lines_of_10_with_bars",
     .stdin_text = "\n\n\n"},
    {.name = "wait_at_end_of_input",
     .args = {"-w", "-c", "10", "song.mid"},
     .files = song(repeated(12, 96)),
     .status = 1,
     .golden = "lines_of_10_with_bars"},
    {.name = "lines_of_10_all_rows",
     .args = {"-c", "10", "-l", "-s", "-h", "song.mid"},
     .files = song(chord_columns()),
     .status = 1},
    {.name = "bars_after_long_gaps",
     .args = {"-d", "song.mid"},
     .files = song(one_track(cat({note_on(768, 76), note_on(384, 76), note_on(960, 76),
                                  note_on(192, 76), note_on(96, 76), end_of_track()}))),
     .status = 1},
    {.name = "marker_letters_and_channels",
     .args = {"-s", "-l", "song.mid"},
     .files = song(specials()),
     .status = 1},
    {.name = "column_shows_last_note",
     .args = {"-s", "-l", "song.mid"},
     .files = song(one_track(cat({note_on(0, 60, 0x40, 2),
                                  {0x00, 0xB2, 0x07, 0x40},
                                  note_on(0, 64, 0x40, 5),
                                  note_on(96, 64, 0x40, 5),
                                  note_on(0, 60, 0x40, 2),
                                  {0x00, 0xB2, 0x07, 0x40},
                                  end_of_track()}))),
     .status = 1},
    {.name = "long_track",
     .args = {"-c", "10", "-h", "song.mid"},
     .files = song(repeated(3208, 96)),
     .status = 1},
    {.name = "long_track_to_file",
     .args = {"-c", "10", "-h", "-n", "out.txt", "song.mid"},
     .files = song(repeated(3208, 96)),
     .status = 1,
     .golden = "empty",
     .out_file = "out.txt",
     .file_golden = "long_track"},
    {.name = "long_report_then_error",
     .args = {"-c", "10", "-h", "song.mid"},
     .files = song(cat({smf(1, 96, {melody(std::vector<uint8_t>(3208, 76), 96)}, 3),
                        track_with_length(20, cat({note_on(0, 60), {0x60}}))})),
     .status = 255},
    {.name = "long_report_then_error_to_file",
     .args = {"-c", "10", "-h", "-n", "out.txt", "song.mid"},
     .files = song(cat({smf(1, 96, {melody(std::vector<uint8_t>(3208, 76), 96)}, 3),
                        track_with_length(20, cat({note_on(0, 60), {0x60}}))})),
     .status = 255,
     .golden = "invalid_track",
     .out_file = "out.txt",
     .file_golden = "long_report_before_error"},
    {.name = "long_running_status",
     .args = {"-h", "-a", "song.mid"},
     .files = song(long_running_status()),
     .status = 1},
    {.name = "division_zero",
     .args = {"song.mid"},
     .files = song(sequence({76, 76, 76, 76, 76, 76}, 96, 0)),
     .status = 1},
    {.name = "frets_around_the_hand",
     .args = {"song.mid"},
     .files = song(smf(1, 96, {melody({66, 72, 69}, 96), melody({66, 72, 70}, 96)})),
     .status = 1},
    {.name = "frets_replaced_in_column",
     .args = {"-h", "song.mid"},
     .files = song(columns({{62, 64}})),
     .status = 1},
    {.name = "frets_low_and_unplaced",
     .args = {"-l", "song.mid"},
     .files = song(sequence({40, 100}, 96)),
     .status = 1},
    {.name = "frets_low_and_unplaced_forced",
     .args = {"-l", "-f", "song.mid"},
     .files = song(sequence({40, 100}, 96)),
     .status = 1},
    {.name = "frets_labels_kept",
     .args = {"-l", "-h", "song.mid"},
     .files = song(columns({{40, 60, 64, 79}, {40, 57}, {100, 60}})),
     .status = 1},
    {.name = "frets_up_and_down_the_neck",
     .args = {"song.mid"},
     .files = song(sequence({86, 81, 79, 72, 90, 83, 64, 57, 95, 78}, 96)),
     .status = 1},
    {.name = "frets_up_and_down_the_neck_transposed",
     .args = {"-t", "5", "song.mid"},
     .files = song(sequence({86, 81, 79, 72, 90, 83, 64, 57, 95, 78}, 96)),
     .status = 1},
    {.name = "frets_up_and_down_the_neck_forced",
     .args = {"-f", "song.mid"},
     .files = song(sequence({86, 81, 79, 72, 90, 83, 64, 57, 95, 78}, 96)),
     .status = 1},
    {.name = "frets_reach_limit",
     .args = {"song.mid"},
     .files = song(smf(1, 96, {melody({94}, 0), melody({95}, 0), melody({94, 95}, 96)})),
     .status = 1},
    {.name = "frets_note_above_127",
     .args = {"-a", "song.mid"},
     .files = song(one_track(cat({{0x00, 0x90, 0xC8, 0x40}, end_of_track()}))),
     .status = 1},
    {.name = "frets_note_above_127_forced",
     .args = {"-f", "song.mid"},
     .files = song(one_track(cat({{0x00, 0x90, 0xC8, 0x40}, end_of_track()}))),
     .status = 1},
    {.name = "tuning_standard",
     .args = {"-g", "0", "-a", "song.mid"},
     .files = song(sequence({50, 55, 69, 74}, 96)),
     .status = 1},
    {.name = "tuning_drop_d",
     .args = {"-g", "1", "-a", "song.mid"},
     .files = song(sequence({50, 55, 69, 74}, 96)),
     .status = 1},
    {.name = "tuning_open_g",
     .args = {"-g", "2", "-a", "song.mid"},
     .files = song(sequence({50, 55, 69, 74}, 96)),
     .status = 1},
    {.name = "tuning_d_modal",
     .args = {"-g", "3", "-a", "song.mid"},
     .files = song(sequence({50, 55, 69, 74}, 96)),
     .status = 1},
    {.name = "transpose_2",
     .args = {"-t", "2", "-a", "song.mid"},
     .files = song(sequence({50, 55, 69, 74}, 96)),
     .status = 1},
    {.name = "transpose_minus_3",
     .args = {"-t", "-3", "-a", "song.mid"},
     .files = song(sequence({55, 67}, 96)),
     .status = 1},
    {.name = "open_g_transposed",
     .args = {"-g", "2", "-t", "2", "-a", "song.mid"},
     .files = song(sequence({50, 55, 69, 74}, 96)),
     .status = 1},
    {.name = "chord_names",
     .args = {"-h", "song.mid"},
     .files = song(chord_columns()),
     .status = 1},
    {.name = "every_chord", .args = {"-h", "song.mid"}, .files = song(every_chord()), .status = 1},
    {.name = "chords_in_two_tracks",
     .args = {"-h", "song.mid"},
     .files = song(smf(1, 96, {melody({60, 64, 67}, 0), melody({60, 64, 67}, 0)})),
     .status = 1},
    {.name = "raw", .args = {"-r", "song.mid"}, .files = song(three_tracks(1)), .status = 1},
    {.name = "no_tab_printing",
     .args = {"-p", "-h", "song.mid"},
     .files = song(every_column_kind()),
     .status = 1},
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// Holds no shared state. Each test builds its own ScratchDir and gets its case through GetParam(),
// so the cases can run alone or in any order.
class TabcliGolden : public testing::TestWithParam<GoldenCase> {};

// A report can run to hundreds of kilobytes: a failure shows where it parts
// from the expected one and leaves the whole output in the case's folder.
void expect_golden(const std::string& got, const std::string& expected_path, const ScratchDir& dir,
                   const std::string& kept_name) {
    // An empty result means the texts are equal, so one call both decides the outcome and explains
    // it. A missing final newline is a difference like any other.
    const std::string diff = first_difference(got, read_file(expected_path));
    if (diff.empty()) return;
    // Written only after a mismatch, so stdout.actual comes from a failed comparison. For a -n
    // file kept_name is the name the program itself wrote to, and this puts the same bytes back.
    dir.write(kept_name, got);
    // Records the failure without ending the test, so a wrong standard output does not hide the
    // checks on standard error and on the -n file that come after it.
    ADD_FAILURE() << "differs from " << expected_path << "\n"
                  << diff << "full output: " << (dir.path() / kept_name).string();
}

TEST_P(TabcliGolden, MatchesExpectedReport) {
    const GoldenCase& c = GetParam();
    // The case name keeps the folders apart, so two cases cannot write the same song.mid or
    // out.txt even when tests run in parallel.
    ScratchDir dir(std::string(SCRATCH_ROOT) + "/" + c.name);
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    // A stem still without its suffix: count_9 names count_too_small and reads
    // count_too_small.expected, while missing_file leaves golden empty and reads
    // missing_file.expected.
    const std::string golden =
        std::string(GOLDEN_DIR) + "/" + (c.golden.empty() ? c.name : c.golden);

    // The program runs inside dir, which lets args use bare names such as song.mid. The scratch
    // path therefore stays out of the command line, and cases in different folders can share one
    // expected report.
    const auto r = run_program(TABCLI, c.args, c.stdin_text, dir);
    EXPECT_EQ(r.status, c.status);
    expect_golden(r.out, golden + ".expected", dir, "stdout.actual");
    EXPECT_EQ(r.err, "");  // nothing of the program goes to standard error
    if (!c.out_file.empty()) {
        // ASSERT leaves the test at once, because there is nothing to compare when the program
        // made no file. It also matters for cases that expect an empty file, where a missing one
        // must not pass for empty.
        ASSERT_TRUE(dir.exists(c.out_file));
        expect_golden(dir.read(c.out_file),
                      std::string(GOLDEN_DIR) + "/" + c.file_golden + ".expected", dir, c.out_file);
    }
}

// Turns each row into its own test, shown as Cases/TabcliGolden.MatchesExpectedReport/one_note.
// GoogleTest accepts only letters, digits and underscores in these names and demands that they are
// unique, so a case name with a dash, or a repeated one, stops the program before any test runs.
INSTANTIATE_TEST_SUITE_P(Cases, TabcliGolden, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
