// load_song on files built from bytes: what the observer adds to the
// database (velocities, note ends, programs, tempo, metre), the 64-bit
// onsets, and the errors with their offsets.

#include "tabkit/bridge/load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "midi_bytes.h"
#include "run_program.h"
#include "tab.h"
#include "tabkit/bridge/core_hooks.h"

namespace {

using tabkit::load_song;
using tabkit::LoadError;
using tabkit::Song;

// Builds MIDI files from bytes, reads them with load_song and compares the Song with values worked
// out by hand from the delta times. SongFile prepares each read: it picks a directory named after
// the running test, resets the core's globals and then writes the bytes, so it must exist before
// load_song is called on its path. The core works through global hooks, a note-storing switch and
// a track database, so some tests also check that a read, good or failed, leaves these as they
// should be.
struct SongFile {
    // Needs a running test, as current_test_info() is null outside one. Two objects in the same
    // test share a directory, so they need different file names.
    explicit SongFile(const Bytes& bytes, const std::string& name = "song.mid")
        : dir(std::string(SCRATCH_ROOT) + "/load_" +
              testing::UnitTest::GetInstance()->current_test_info()->name()),
          path((dir.path() / name).string()) {
        reset_globals();
        dir.write(name, bytes);
    }
    // Must stay declared before path: members are initialised in this order, and path is built
    // from dir.
    ScratchDir dir;
    std::string path;
};

// Unlike note_on, it has no default velocity, so each call shows the value that the expected notes
// are checked against.
Bytes note_on_v(uint32_t dt, uint8_t note, uint8_t velocity, uint8_t channel = 0) {
    return note_on(dt, note, velocity, channel);
}

TEST(LoadSong, PairsNoteOffsFirstOnFirstOff) {
    // Two overlapping 60s on one channel, a 64 ended by a velocity-0 note-on,
    // a 67 on channel 2 that never ends, and a 60 on channel 2 that an off on
    // channel 1 must not end.
    Bytes events = cat({note_on_v(0, 60, 100),
                        note_on_v(0, 60, 90),
                        note_on_v(10, 64, 80),
                        note_on_v(0, 67, 70, 1),
                        note_on_v(0, 60, 60, 1),
                        note_off(10, 60),
                        note_off(10, 60),
                        note_on_v(5, 64, 0),
                        note_off(0, 60, 1),
                        {0x14, 0xFF, 0x2F, 0x00}});
    SongFile f(smf(0, 96, {track(events)}));
    Song song = load_song(f.path);
    ASSERT_EQ(song.tracks.size(), 1u);
    const auto& n = song.tracks[0].notes;
    struct Want {
        uint64_t start;
        uint32_t length;
        int pitch, channel, velocity;
    };
    // The 60s on channel 0 end at ticks 20 and 30, in the order they began. The velocity-0 note-on
    // ends the 64 at tick 35, giving 25. The track ends 0x14 ticks later, at 55, and closes the 67
    // there: 55 - 10 = 45.
    const Want want[] = {{0, 20, 60, 0, 100},
                         {0, 30, 60, 0, 90},
                         {10, 25, 64, 0, 80},
                         {10, 45, 67, 1, 70},
                         {10, 25, 60, 1, 60}};
    // Stops here on a wrong count, as the loop indexes want by the size of n.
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

// Later notes of a sounding key wait their turn, per key and per track:
// three 60s on channel 1 ended first on, first off, the last never, and a
// fourth still queued behind it at the track's end; 62s queued between them;
// the next track starts with every key silent.
TEST(LoadSong, QueuesLaterNotesOfASoundingKeyPerTrack) {
    // The velocities are all different and serve as names for the notes. The offs for 62 come at
    // ticks 6, 9, 10 and 11: they end velocities 3, 4 and 6, and the fourth finds nothing sounding
    // and must change nothing. The track ends at tick 17, which closes velocity 5 (17 - 4 = 13)
    // and velocity 8 (17 - 12 = 5).
    Bytes first = cat({note_on_v(0, 60, 1),
                       note_on_v(1, 60, 2),
                       note_on_v(1, 62, 3),
                       note_on_v(1, 62, 4),
                       note_on_v(1, 60, 5),
                       note_off(1, 60),
                       note_off(1, 62),
                       note_off(1, 60),
                       note_on_v(1, 62, 6),
                       note_off(1, 62),
                       note_off(1, 62),
                       note_off(1, 62),
                       note_on_v(1, 60, 8),
                       {0x05, 0xFF, 0x2F, 0x00}});
    // Two 60s were still open when the first track ended. This leading note-off must find neither
    // of them, and the new 60 gets its own length, 5 - 2 = 3.
    Bytes second = cat({note_off(0, 60), note_on_v(2, 60, 7), note_off(3, 60), end_of_track()});
    SongFile f(smf(1, 96, {track(first), track(second)}));
    Song song = load_song(f.path);
    struct Want {
        std::size_t track;
        uint64_t start;
        uint32_t length;
        int pitch, velocity;
    };
    const Want want[] = {
        {0, 0, 5, 60, 1},  {0, 1, 6, 60, 2}, {0, 2, 4, 62, 3},  {0, 3, 6, 62, 4},
        {0, 4, 13, 60, 5}, {0, 8, 2, 62, 6}, {0, 12, 5, 60, 8}, {1, 2, 3, 60, 7},
    };
    ASSERT_EQ(song.tracks.size(), 2u);
    // Counts the rows used so far for each track, which gives the index of the next note. Rows of
    // one track must therefore stand in note order.
    std::size_t seen[2] = {0, 0};
    for (const Want& w : want) {
        const auto& notes = song.tracks[w.track].notes;
        std::size_t i = seen[w.track]++;
        SCOPED_TRACE(testing::Message() << "track " << w.track << " note " << i);
        ASSERT_LT(i, notes.size());
        EXPECT_EQ(notes[i].start, w.start);
        EXPECT_EQ(notes[i].length, w.length);
        EXPECT_EQ(notes[i].pitch, w.pitch);
        EXPECT_EQ(notes[i].velocity, w.velocity);
    }
    // The loop only proves that the wanted notes are there; these counts rule out extra ones.
    EXPECT_EQ(song.tracks[0].notes.size(), seen[0]);
    EXPECT_EQ(song.tracks[1].notes.size(), seen[1]);
}

// Enough notes to cross the 2 MiB pages the notes are reserved in, read from
// a file (its chunk bounds the notes) and from a pipe (no size: the notes
// grow as they come).
TEST(LoadSong, ReadsLargeTracksFromAFileAndAPipe) {
    constexpr uint32_t kNotes = 300000;
    Bytes events;
    // Every delta here is below 128 and takes one byte, so an on and off pair takes eight bytes;
    // the rest is room for the end of the track.
    events.reserve(kNotes * 8 + 16);
    for (uint32_t i = 0; i < kNotes; ++i) {
        // The three cycles have different lengths, so a note stored in the wrong place shows up in
        // its fields. The velocity starts at 1 because a note-on with 0 would be a note end.
        auto pitch = uint8_t(40 + i % 48), channel = uint8_t(i % 3),
             velocity = uint8_t(1 + i % 127);
        append(events,
               {note_on(i % 5, pitch, velocity, channel), note_off(1 + i % 7, pitch, channel)});
    }
    append(events, {end_of_track()});
    const Bytes file = smf(1, 96, {track(events), track(cat({note_on(0, 50), end_of_track()}))});
    // An ASSERT inside the lambda leaves only the lambda, so the pipe is still tested when the
    // plain file fails.
    auto check = [&](const Song& song) {
        ASSERT_EQ(song.tracks.size(), 2u);
        const auto& n = song.tracks[0].notes;
        ASSERT_EQ(n.size(), kNotes);
        // Follows the deltas as they were written: note 0 starts at 0 and lasts 1, note 1 starts
        // at 1 + 1 = 2 and lasts 2, note 2 starts at 4 + 2 = 6.
        uint64_t tick = 0;
        for (uint32_t i = 0; i < kNotes; ++i) {
            tick += i % 5;
            const bool same = n[i].start == tick && n[i].length == 1 + i % 7 &&
                              n[i].pitch == 40 + i % 48 && n[i].channel == i % 3 &&
                              n[i].velocity == 1 + i % 127;
            // One check for each note, stopping at the first bad one, instead of up to 300000
            // failures.
            ASSERT_TRUE(same) << "note " << i;
            tick += 1 + i % 7;
        }
        ASSERT_EQ(song.tracks[1].notes.size(), 1u);
        EXPECT_EQ(song.tracks[1].notes[0].length, 0u);  // never ended: the track ends with it
    };
    SongFile f(file);
    check(load_song(f.path));

    const std::string pipe = (f.dir.path() / "pipe.mid").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    // Opening a FIFO for writing waits for a reader, and writing waits when the pipe is full. The
    // writer therefore needs its own thread while load_song reads in this one.
    std::thread writer([&] {
        std::FILE* out = std::fopen(pipe.c_str(), "wb");
        if (out == nullptr) return;
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    });
    Song piped;
    // An exception that got past this line would destroy a thread not yet joined, which ends the
    // whole process. Caught here, it is a plain failure and the join still runs.
    EXPECT_NO_THROW(piped = load_song(pipe));
    writer.join();
    check(piped);
}

// load_song has the core count notes without storing them; a read after it,
// as tabcli and TAB make, stores every note again.
TEST(LoadSong, LeavesTheCoreStoringNotes) {
    SongFile f(smf(0, 96,
                   {track(cat({note_on(0, 60), note_on(0, 64), note_off(10, 60), note_off(0, 64),
                               note_on(5, 67), end_of_track()}))}));
    f.dir.write("bad.mid", smf(0, 96, {track({0x00, 0x40, 0x40})}));
    Song song = load_song(f.path);
    // A failed read must restore the switch too: the chunk begins with data bytes that no status
    // byte precedes.
    EXPECT_THROW(load_song((f.dir.path() / "bad.mid").string()), LoadError);
    EXPECT_EQ(keep_atoms, 1);

    // The core takes its path from a fixed array. The strict comparison leaves room for the
    // terminating zero that the copy includes.
    ASSERT_LT(f.path.size(), sizeof midi_filename);
    std::memcpy(midi_filename, f.path.c_str(), f.path.size() + 1);
    reset_run_state();
    ASSERT_EQ(read_music_file(), 1);
    const TRACK_NODE* t = track_list();
    ASSERT_NE(t, nullptr);
    std::vector<int> stored;
    // The notes come straight from the core's own track list here, not through a Song.
    for (atom_walk w(t); const ATOM_NODE* a = w.next();) stored.push_back(a->note);
    std::vector<int> loaded;
    for (const tabkit::Note& n : song.tracks[0].notes) loaded.push_back(n.pitch);
    EXPECT_EQ(stored, loaded);
    EXPECT_EQ(stored, (std::vector<int>{60, 64, 67}));
    // This read went to the core directly, so the test has to free the tracks itself.
    free_music_db();
}

// A song read while a report run's hooks are in (the track choice reads the
// file once more) hands every hook and the context back to that run, after
// a good read and after one that failed.
TEST(LoadSong, PutsBackTheHooksOfTheScopeItRunsIn) {
    SongFile f(smf(0, 96, {track(cat({note_on(0, 60), note_off(10, 60), end_of_track()}))}));
    f.dir.write("bad.mid", smf(0, 96, {track({0x00, 0x40, 0x40})}));
    // The contents do not matter: the checks below compare addresses only, to see that these very
    // objects are back in place.
    static const layout_hooks report_layout = {nullptr, nullptr, nullptr, 0};
    static const event_observer report_observer = {};
    int run = 0;
    tabkit::CoreHooks outer({.observer = &report_observer,
                             .layout = &report_layout,
                             .end_error = [](const char*) {},
                             .context = &run});
    // The lambda has no name to compare with later, so its pointer is taken from the hook once
    // outer has installed it.
    const auto report_error = end_error_hook;
    for (const std::string name : {"song.mid", "bad.mid"}) {
        SCOPED_TRACE(name);
        // Only LoadError is expected, from bad.mid; any other exception fails the test. The checks
        // below run after both reads.
        try {
            load_song((f.dir.path() / name).string());
        } catch (const LoadError&) {}
        EXPECT_EQ(observer, &report_observer);
        EXPECT_EQ(layout, &report_layout);
        EXPECT_EQ(end_error_hook, report_error);
        EXPECT_EQ(keep_atoms, 1);
        EXPECT_EQ(&tabkit::CoreHooks::context<int>(), &run);
    }
}

TEST(LoadSong, KeepsProgramsTempoMetreAndTexts) {
    // The tempo bytes 09 27 C0 make 600000 microseconds a quarter, at tick 96. The second number
    // of a metre is a power of two: 2 gives 4 and 3 gives 8, so 3/4 stands at tick 96 and 6/8 at
    // tick 192.
    Bytes conductor = cat({{0x00},
                           meta_text(0x03, "Tune"),
                           {0x60},
                           meta(0x51, {0x09, 0x27, 0xC0}),
                           {0x00},
                           meta(0x58, {3, 2, 24, 8}),
                           {0x60},
                           meta(0x58, {6, 3, 24, 8}),
                           end_of_track()});
    Bytes guitar = cat({{0x00},
                        meta_text(0x03, "Lead"),
                        {0x00},
                        meta_text(0x04, "Nylon"),
                        {0x00, 0xC0, 25},
                        {0x00, 0xC0, 30},
                        note_on(0, 64),
                        note_off(96, 64),
                        end_of_track()});
    // A track with nothing but its end must still appear in the song, as its third track with no
    // notes.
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
    // Unlike the tempo map, the metres get no entry at tick 0: the first one is the file's own, at
    // 96.
    ASSERT_EQ(song.time_signatures.size(), 2u);
    EXPECT_EQ(song.time_signatures[0].tick, 96u);
    EXPECT_EQ(song.time_signatures[0].numerator, 3);
    EXPECT_EQ(song.time_signatures[0].denominator, 4);
    EXPECT_EQ(song.time_signatures[1].tick, 192u);
    EXPECT_EQ(song.time_signatures[1].denominator, 8);
    ASSERT_EQ(song.tracks.size(), 3u);
    // Track numbers count from 1, while the vector counts from 0.
    EXPECT_EQ(song.tracks[1].number, 2);
    EXPECT_EQ(song.tracks[1].name, "Lead");
    EXPECT_EQ(song.tracks[1].instrument_text, "Nylon");
    EXPECT_EQ(song.tracks[1].program, 25);  // the first program change
    // -1 stands for a track without a program change.
    EXPECT_EQ(song.tracks[0].program, -1);
    EXPECT_TRUE(song.tracks[2].notes.empty());
    EXPECT_EQ(tracks_stored(), 0u) << "the database is freed";
}

// Names, lyrics and markers as written, in UTF-8 or Latin-1; the key
// signatures; the file's name as the title of a file that has none.
TEST(LoadSong, DecodesNamesAndReadsKeySignatures) {
    Bytes one = cat({{0x00},
                     meta_text(0x03, "F\xFCr Elise \x96 Klavier"),
                     {0x00},
                     meta_text(0x04, "Fl\xC3\xBBte"),
                     {0x00},
                     meta(0x59, {0xFF, 0x00}),
                     {0x00},
                     meta_text(0x06,
                               "Strophe \xFC"
                               "ber"),
                     {0x00},
                     meta_text(0x05, "S\xFC\xDF"),
                     note_on(0, 64),
                     note_off(96, 64),
                     {0x00},
                     meta(0x59, {0x03, 0x01}),
                     {0x00},
                     meta_text(0x05, "\xC3\xA9t\xC3\xA9"),
                     note_on(0, 69),
                     note_off(96, 69),
                     end_of_track()});
    // The file name holds the single byte FC, which is not valid UTF-8, to show that the title
    // keeps it as it is.
    SongFile f(smf(0, 96, {track(one)}), "F\xFCr Elise.mid");
    Song song = load_song(f.path);
    ASSERT_EQ(song.tracks.size(), 1u);
    // Bytes that are not valid UTF-8 are converted: FC becomes C3 BC, and 96 becomes an en dash,
    // as in Windows-1252. The instrument text is valid UTF-8 already and must not be converted a
    // second time.
    EXPECT_EQ(song.tracks[0].name, "F\xC3\xBCr Elise \xE2\x80\x93 Klavier");
    EXPECT_EQ(song.tracks[0].instrument_text, "Fl\xC3\xBBte");
    EXPECT_EQ(song.title, "F\xFCr Elise")
        << "a format-0 file: its file name, as the file system has it";
    ASSERT_EQ(song.key_signatures.size(), 2u);
    EXPECT_EQ(song.key_signatures[0].tick, 0u);
    // The first byte of a key signature is signed, so FF is -1, one flat; the second is 0 for
    // major and 1 for minor.
    EXPECT_EQ(song.key_signatures[0].key, (tabkit::Key{-1, false}));
    EXPECT_EQ(song.key_signatures[1].tick, 96u);
    EXPECT_EQ(song.key_signatures[1].key, (tabkit::Key{3, true}));
    ASSERT_EQ(song.markers.size(), 1u);
    // The literal is split because a hex escape takes in every hex digit after it, and the b and e
    // of "ber" are hex digits.
    EXPECT_EQ(song.markers[0].text,
              "Strophe \xC3\xBC"
              "ber");
    ASSERT_EQ(song.tracks[0].lyrics.size(), 2u);
    EXPECT_EQ(song.tracks[0].lyrics[0].text, "S\xC3\xBC\xC3\x9F");
    EXPECT_EQ(song.tracks[0].lyrics[1].tick, 96u);
    EXPECT_EQ(song.tracks[0].lyrics[1].text, "\xC3\xA9t\xC3\xA9");
}

TEST(LoadSong, OnsetsAddUpPast32Bits) {
    Bytes events;
    // 268435455, so the sum passes 2^32 at the 17th note. The last starts at 5368709100, which 32
    // bits would cut to 1073741804.
    const uint32_t step = 0x0FFFFFFF;  // the longest delta time a file can hold
    for (int i = 0; i < 20; ++i) append(events, {note_on(step, 50), note_off(0, 50)});
    append(events, {end_of_track()});
    SongFile f(smf(0, 96, {track(events)}));
    Song song = load_song(f.path);
    ASSERT_EQ(song.tracks[0].notes.size(), 20u);
    // The ull suffix makes the expected product 64 bits wide; in 32 bits it would wrap.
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
    // Offsets build on the 14-byte header and the 8 bytes that open a track chunk. no_status: 14 +
    // 8 + 1 delta byte = 23. cut_short: 14 + 8 + 4 bytes of one note-on = 26, the end of the bytes
    // present, though the chunk claims 40. missing_track declares two tracks but holds one, so its
    // offset is the end of the file.
    const Case cases[] = {
        {"not_midi", cat({text_bytes("RIFF"), be32(8), text_bytes("WAVEfmt ")}), "Not MIDI!", 0},
        {"short_header", text_bytes("MThd"), "Can't read MIDI file header", 0},
        {"missing_track", smf(1, 96, {one_note}, 2), "Can't read MIDI track", 14 + one_note.size()},
        // A data byte with no status before it: one byte of the chunk read.
        {"no_status", smf(0, 96, {track({0x00, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00})}),
         "Unknown note type '0'.", 23},
        {"cut_short", cat({smf(0, 96, {}, 1), text_bytes("MTrk"), be32(40), note_on(0, 60)}),
         "the file ends inside track 1", 26},
        // Cut while notes of the second track are still sounding.
        {"cut_later",
         cat({smf(1, 96, {one_note}, 2), text_bytes("MTrk"), be32(40), note_on(0, 60),
              note_on(0, 60), note_on(5, 62)}),
         "the file ends inside track 2", 14 + one_note.size() + 8 + 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongFile f(c.bytes, std::string(c.name) + ".mid");
        try {
            load_song(f.path);
            ADD_FAILURE() << "no error";
        } catch (const LoadError& e) {
            // The full message must carry the path followed by a colon; the wording is looked for
            // in problem() and the position in offset().
            EXPECT_NE(std::string(e.what()).find(f.path + ": "), std::string::npos) << e.what();
            EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
            EXPECT_EQ(e.offset(), c.offset) << e.what();
        }
        // The database must be empty after every error, even when notes were still sounding at the
        // cut.
        EXPECT_EQ(tracks_stored(), 0u);
    }
}

TEST(LoadSong, ReadsAPathLongerThanTheCoreHolds) {
    // The name alone has 124 characters, and the scratch directory adds more.
    SongFile f(smf(0, 96, {track(cat({note_on(0, 60), note_off(10, 60), end_of_track()}))}),
               std::string(120, 'x') + ".mid");
    Song song = load_song(f.path);
    // The song must hold the full path, with nothing cut off.
    EXPECT_EQ(song.file_name, f.path);
    EXPECT_EQ(song.tracks.at(0).notes.size(), 1u);
}

}  // namespace
