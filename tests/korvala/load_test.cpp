// load_song on files built from bytes: what the observer adds to the
// database (velocities, note ends, programs, tempo, metre), the 64-bit
// onsets, and the errors with their offsets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi_bytes.h"
#include "run_program.h"
#include "tab.h"
#include "tabkit/load.h"

namespace {

using tabkit::load_song;
using tabkit::LoadError;
using tabkit::Song;

struct SongFile {
    explicit SongFile(const Bytes& bytes, const std::string& name = "song.mid")
        : dir(std::string(SCRATCH_ROOT) + "/load_" +
              testing::UnitTest::GetInstance()->current_test_info()->name()),
          path((dir.path() / name).string()) {
        reset_globals();
        dir.write(name, bytes);
    }
    ScratchDir dir;
    std::string path;
};

Bytes note_on_v(uint32_t dt, uint8_t note, uint8_t velocity, uint8_t channel = 0) {
    return note_on(dt, note, velocity, channel);
}

TEST(LoadSong, PairsNoteOffsFirstOnFirstOff) {
    // Two overlapping 60s on one channel, a 64 ended by a velocity-0 note-on,
    // a 67 on channel 2 that never ends, and a 60 on channel 2 that an off on
    // channel 1 must not end.
    Bytes events = cat({note_on_v(0, 60, 100), note_on_v(0, 60, 90), note_on_v(10, 64, 80),
                        note_on_v(0, 67, 70, 1), note_on_v(0, 60, 60, 1), note_off(10, 60),
                        note_off(10, 60), note_on_v(5, 64, 0), note_off(0, 60, 1),
                        {0x14, 0xFF, 0x2F, 0x00}});
    SongFile f(smf(0, 96, {track(events)}));
    Song song = load_song(f.path);
    ASSERT_EQ(song.tracks.size(), 1u);
    const auto& n = song.tracks[0].notes;
    struct Want { uint64_t start; uint32_t length; int pitch, channel, velocity; };
    const Want want[] = {{0, 20, 60, 0, 100}, {0, 30, 60, 0, 90}, {10, 25, 64, 0, 80},
                         {10, 45, 67, 1, 70}, {10, 25, 60, 1, 60}};
    ASSERT_EQ(n.size(), std::size(want));
    for (std::size_t i = 0; i < n.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(n[i].start, want[i].start);
        EXPECT_EQ(n[i].length, want[i].length);
        EXPECT_EQ(n[i].pitch, want[i].pitch);
        EXPECT_EQ(n[i].channel, want[i].channel);
        EXPECT_EQ(n[i].velocity, want[i].velocity);
    }
}

TEST(LoadSong, KeepsProgramsTempoMetreAndTexts) {
    Bytes conductor = cat({{0x00}, meta_text(0x03, "Tune"), {0x60}, meta(0x51, {0x09, 0x27, 0xC0}),
                           {0x00}, meta(0x58, {3, 2, 24, 8}), {0x60}, meta(0x58, {6, 3, 24, 8}),
                           end_of_track()});
    Bytes guitar = cat({{0x00}, meta_text(0x03, "Lead"), {0x00}, meta_text(0x04, "Nylon"),
                        {0x00, 0xC0, 25}, {0x00, 0xC0, 30}, note_on(0, 64), note_off(96, 64),
                        end_of_track()});
    Bytes empty = end_of_track();
    SongFile f(smf(1, 96, {track(conductor), track(guitar), track(empty)}));
    Song song = load_song(f.path);
    EXPECT_EQ(song.type, 1);
    EXPECT_EQ(song.declared_tracks, 3);
    EXPECT_EQ(song.division, 96);
    EXPECT_EQ(song.title, "Tune");
    ASSERT_EQ(song.tempo_map.size(), 2u);  // 120 bpm until the file's first tempo
    EXPECT_EQ(song.tempo_map[0].tick, 0u);
    EXPECT_EQ(song.tempo_map[0].usec_per_quarter, 500000u);
    EXPECT_EQ(song.tempo_map[1].tick, 96u);
    EXPECT_EQ(song.tempo_map[1].usec_per_quarter, 600000u);
    ASSERT_EQ(song.time_signatures.size(), 2u);
    EXPECT_EQ(song.time_signatures[0].tick, 96u);
    EXPECT_EQ(song.time_signatures[0].numerator, 3);
    EXPECT_EQ(song.time_signatures[0].denominator, 4);
    EXPECT_EQ(song.time_signatures[1].tick, 192u);
    EXPECT_EQ(song.time_signatures[1].denominator, 8);
    ASSERT_EQ(song.tracks.size(), 3u);
    EXPECT_EQ(song.tracks[1].number, 2);
    EXPECT_EQ(song.tracks[1].name, "Lead");
    EXPECT_EQ(song.tracks[1].instrument_text, "Nylon");
    EXPECT_EQ(song.tracks[1].program, 25);  // the first program change
    EXPECT_EQ(song.tracks[0].program, -1);
    EXPECT_TRUE(song.tracks[2].notes.empty());
    EXPECT_EQ(tracks_stored(), 0u) << "the database is freed";
}

TEST(LoadSong, OnsetsAddUpPast32Bits) {
    Bytes events;
    const uint32_t step = 0x0FFFFFFF;  // the longest delta time a file can hold
    for (int i = 0; i < 20; ++i) append(events, {note_on(step, 50), note_off(0, 50)});
    append(events, {end_of_track()});
    SongFile f(smf(0, 96, {track(events)}));
    Song song = load_song(f.path);
    ASSERT_EQ(song.tracks[0].notes.size(), 20u);
    EXPECT_EQ(song.tracks[0].notes.back().start, 20ull * step);
}

TEST(LoadSong, ErrorsNameTheFileAndOffset) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* problem;  // part of what()
        std::optional<uint64_t> offset;
    };
    const Bytes one_note = track(cat({note_on(0, 60), note_off(10, 60), end_of_track()}));
    const Case cases[] = {
        {"not_midi", cat({text_bytes("RIFF"), be32(8), text_bytes("WAVEfmt ")}), "Not MIDI!", 0},
        {"short_header", text_bytes("MThd"), "Can't read MIDI file header", 0},
        {"missing_track", smf(1, 96, {one_note}, 2), "Can't read MIDI track", 14 + one_note.size()},
        // A data byte with no status before it: one byte of the chunk read.
        {"no_status", smf(0, 96, {track({0x00, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00})}),
         "Unknown note type '0'.", 23},
        {"cut_short", cat({smf(0, 96, {}, 1), text_bytes("MTrk"), be32(40), note_on(0, 60)}),
         "the file ends inside track 1", 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongFile f(c.bytes, std::string(c.name) + ".mid");
        try {
            load_song(f.path);
            ADD_FAILURE() << "no error";
        } catch (const LoadError& e) {
            EXPECT_NE(std::string(e.what()).find(f.path + ": "), std::string::npos) << e.what();
            EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
            EXPECT_EQ(e.offset(), c.offset) << e.what();
        }
        EXPECT_EQ(tracks_stored(), 0u);
    }
}

TEST(LoadSong, ReadsAPathLongerThanTheCoreHolds) {
    SongFile f(smf(0, 96, {track(cat({note_on(0, 60), note_off(10, 60), end_of_track()}))}),
               std::string(120, 'x') + ".mid");
    Song song = load_song(f.path);
    EXPECT_EQ(song.file_name, f.path);
    EXPECT_EQ(song.tracks.at(0).notes.size(), 1u);
}

}  // namespace
