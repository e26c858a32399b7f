// The byte readers, the header readers and the event decoders, fed bytes.

#include <cstring>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "core_fixture.h"

namespace {

using Readers = CoreTest;

// Runs the event decoder over one chunk's worth of event bytes, as the driver does.
int16_t decode_track(const Bytes& events) {
    ByteStream in(events);
    add_track();
    bytes_to_read = int32_t(events.size());
    int16_t status = 1;
    while (bytes_to_read > 0 && !premature_end)
        if ((status = read_note(in.fp())) == 0) break;
    return status;
}

// The atoms of a track in order, as the printer walks them.
std::vector<ATOM_NODE> atoms_of(const TRACK_NODE* t) {
    std::vector<ATOM_NODE> atoms;
    for (atom_walk w(t); const ATOM_NODE* a = w.next();) atoms.push_back(*a);
    return atoms;
}

TEST_F(Readers, VariableLengthQuantities) {
    const struct {
        Bytes bytes;
        uint32_t want;
    } cases[] = {
        {{0x00}, 0},
        {{0x7F}, 127},
        {{0x81, 0x00}, 128},
        {{0xC0, 0x00}, 8192},
        {{0xFF, 0x7F}, 16383},
        {{0x81, 0x80, 0x00}, 16384},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 268435455},
        {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 4294967295u},
    };
    for (const auto& c : cases) {
        reset_globals();
        ByteStream in(c.bytes);
        bytes_to_read = int32_t(c.bytes.size());
        EXPECT_EQ(read_variable_len(in.fp()), c.want) << testing::PrintToString(c.bytes);
        EXPECT_EQ(premature_end, 0);
    }
}

TEST_F(Readers, QuantityRunningPastTheChunkSetsPrematureEnd) {
    ByteStream in({0x81, 0x00});
    bytes_to_read = 1;
    EXPECT_EQ(read_variable_len(in.fp()), 1u);
    EXPECT_EQ(premature_end, 1);
    EXPECT_EQ(read_variable_len(in.fp()), 0u);  // nothing more is read once ended
}

TEST_F(Readers, ReadByteCountsTheChunk) {
    ByteStream in({0x12, 0x34});
    bytes_to_read = 0;
    EXPECT_EQ(read_byte(in.fp()), -1);
    EXPECT_EQ(premature_end, 0);

    bytes_to_read = -5;  // a negative count keeps reading
    EXPECT_EQ(read_byte(in.fp()), 0x12);
    EXPECT_EQ(bytes_to_read, -6);

    bytes_to_read = 3;
    EXPECT_EQ(read_byte(in.fp()), 0x34);
    EXPECT_EQ(read_byte(in.fp()), -1);  // end of file: counted, and the run ends
    EXPECT_EQ(bytes_to_read, 1);
    EXPECT_EQ(premature_end, 1);
}

TEST_F(Readers, FileHeaderFields) {
    const struct {
        Bytes type, ntracks, division;
        int16_t override_on;
        int16_t accepted;
        uint32_t want_type, want_tracks, want_division;
        const char* error;
    } cases[] = {
        {{0, 1}, {0, 2}, {0, 0x60}, 0, 1, 1, 2, 96, nullptr},
        {{0, 0}, {0x80, 0}, {0xE7, 0x28}, 0, 1, 0, 0xFFFF8000u, 0xFFFFE728u, nullptr},
        {{0, 2}, {0xFF, 0xFF}, {0, 0}, 0, 1, 2, 0xFFFFFFFFu, 0, nullptr},
        {{0, 3}, {0, 1}, {0, 0x60}, 0, 0, 0, 0, 96, "Invalid MIDI type '3'.\r\n"},
        {{1, 0}, {0, 1}, {0, 0x60}, 0, 0, 0, 0, 96, "Invalid MIDI type '256'.\r\n"},
        {{1, 0}, {0, 1}, {0, 0x60}, 1, 1, 256, 1, 96, nullptr},
    };
    for (const auto& c : cases) {
        reset_globals();
        error_log().clear();
        override = c.override_on;
        ByteStream in(cat({text_bytes("MThd"), be32(6), c.type, c.ntracks, c.division}));
        MIDI_FILE_HEADER mh;
        EXPECT_EQ(read_header(in.fp(), "readers_hdr.mid", &mh), c.accepted);
        EXPECT_EQ(midi_type, c.want_type);
        EXPECT_EQ(num_tracks, c.want_tracks);
        EXPECT_EQ(division, c.want_division);
        if (c.error)
            EXPECT_EQ(error_log(), std::vector<std::string>{c.error});
        else
            EXPECT_TRUE(error_log().empty());
    }
}

TEST_F(Readers, FileHeaderRefusals) {
    MIDI_FILE_HEADER mh;
    ByteStream short_header(text_bytes("MThd\0\0\0\6\0"));
    EXPECT_EQ(read_header(short_header.fp(), "short.mid", &mh), 0);
    ByteStream riff(cat({text_bytes("RIFF"), be32(6), {0, 0, 0, 1, 0, 0x60}}));
    EXPECT_EQ(read_header(riff.fp(), "riff.mid", &mh), 0);
    EXPECT_EQ(error_log(),
              (std::vector<std::string>{"Can't read MIDI file header from 'short.mid'.",
                                        "Unknown header '52 49 46 46'.  Not MIDI!"}));
}

// The driver opens the file: a missing one is refused like a bad header.
TEST_F(Readers, MissingFileIsAHeaderRefusal) {
    std::snprintf(midi_filename, sizeof midi_filename, "%s", "missing.mid");
    EXPECT_EQ(read_music_file(), -1);
    EXPECT_EQ(error_log(), (std::vector<std::string>{"Can't open MIDI file 'missing.mid'.\r\n",
                                                     "Can't read MIDI header."}));
}

TEST_F(Readers, TrackHeaderLength) {
    debug = 1;
    ByteStream in(cat({text_bytes("MTrk"), {0, 0, 1, 0}, text_bytes("MTrk"), {0x80, 0, 0, 0}}));
    MIDI_TRACK_HEADER th;
    EXPECT_EQ(read_track_header(in.fp(), &th), 1);
    EXPECT_EQ(bytes_to_read, 256);
    EXPECT_EQ(read_track_header(in.fp(), &th), 1);
    EXPECT_LT(bytes_to_read, 0);  // read as negative: the event loop skips the chunk
    EXPECT_EQ(report(), "Track size '00 00 01 00'.\r\nTrack size '80 00 00 00'.\r\n");
}

TEST_F(Readers, TextCapture) {
    const struct {
        Bytes event;                     // after the delta time
        const char* TRACK_NODE::*field;  // field of the track that receives it
        const char* want;
    } cases[] = {
        {meta_text(0x03, "Piano"), &TRACK_NODE::track_name, "Piano"},
        {{0xFF, 0x01, 0x04, 'A', 0x09, 'B', 0x0A}, &TRACK_NODE::text_event, "A B"},
        {{0xFF, 0x03, 0x04, 'A', 0x09, 'B', 0x0A}, &TRACK_NODE::track_name, "A B"},
        {{0xFF, 0x03, 0x03, 'A', 0x00, 'B'}, &TRACK_NODE::track_name, "A"},
        {{0xFF, 0x01, 0x03, 'A', 0x00, 'B'}, &TRACK_NODE::text_event, "A B"},
        {{0xFF, 0x03, 0x02, 'A', 0x01}, &TRACK_NODE::track_name, "A "},
        {{0xFF, 0x02, 0x03, 'C', 0xE9, 'D'}, &TRACK_NODE::copyright_notice, "C D"},
        {meta_text(0x04, "Guitar"), &TRACK_NODE::instrument_name, "Guitar"},
        {meta_text(0x05, "la"), &TRACK_NODE::lyric, "la"},
        {meta_text(0x06, "Verse"), &TRACK_NODE::text_marker, "Verse"},
        {meta_text(0x07, "Cue"), &TRACK_NODE::cue_point, "Cue"},
        {meta_text(0x0F, "misc"), &TRACK_NODE::misc_text, "misc"},
    };
    for (const auto& c : cases) {
        reset_globals();
        EXPECT_EQ(decode_track(cat({{0x00}, c.event, end_of_track()})), 0);
        EXPECT_EQ(bytes_to_read, 0) << testing::PrintToString(c.event);
        const char* got = current_track->*c.field;
        EXPECT_STREQ(got, c.want) << testing::PrintToString(c.event);
    }
}

// The reader refills its buffer at multiples of its size, a power of two of
// at most 64 KiB: a note split across a refill at 64 KiB, at every byte,
// and the running-status note after it, read as whole.
TEST_F(Readers, EventsAcrossTheBufferEnd) {
    for (std::size_t split = 0; split <= 4; split++) {
        reset_globals();
        // 6 bytes of event around the text: delta, FF 01, a three-byte length.
        std::string pad(65536 - 6 - split, 'x');
        decode_track(cat(
            {{0x00}, meta_text(0x01, pad), {0x00, 0x91, 60, 100}, {0x05, 62, 90}, end_of_track()}));
        EXPECT_EQ(bytes_to_read, 0) << split;
        auto a = atoms_of(current_track);
        ASSERT_EQ(a.size(), 2u) << split;
        EXPECT_EQ(a[0].note, 60) << split;
        EXPECT_EQ(a[0].channel, 1) << split;
        EXPECT_EQ(a[1].note, 62) << split;
        EXPECT_EQ(a[1].dt, 5u) << split;
    }
}

// Blocks are shared by the tracks read one after another and a track runs
// on from one block into the next: each walk gives back its own notes, in order.
TEST_F(Readers, TracksWalkTheirOwnAtomsAcrossBlocks) {
    const uint32_t counts[] = {100, 0, 64, 1, 200000};
    std::vector<const TRACK_NODE*> tracks;
    uint32_t serial = 0;
    for (uint32_t count : counts) {
        add_track();
        tracks.push_back(current_track);
        for (uint32_t i = 0; i < count; i++, serial++)
            add_note(serial, int16_t(serial % 128), int16_t(serial % 16));
    }
    serial = 0;
    for (std::size_t k = 0; k < tracks.size(); k++) {
        auto atoms = atoms_of(tracks[k]);
        ASSERT_EQ(atoms.size(), counts[k]) << k;
        EXPECT_EQ(tracks[k]->next_atom == nullptr, counts[k] == 0) << k;
        for (const ATOM_NODE& a : atoms) {
            ASSERT_EQ(a.dt, serial) << k;
            ASSERT_EQ(a.note, serial % 128) << k;
            ASSERT_EQ(a.channel, serial % 16) << k;
            ASSERT_EQ(a.special, ' ') << k;
            serial++;
        }
    }
    EXPECT_EQ(empty_tracks(), 1);
}

// A later text of a kind replaces the earlier one, an empty one included;
// other kinds and other tracks keep theirs.
TEST_F(Readers, LaterTextReplacesEarlier) {
    decode_track(cat({{0x00},
                      meta_text(0x03, "First"),
                      {0x00},
                      meta_text(0x04, "Keys"),
                      {0x00},
                      meta_text(0x03, "Second"),
                      end_of_track()}));
    EXPECT_STREQ(current_track->track_name, "Second");
    EXPECT_STREQ(current_track->instrument_name, "Keys");
    const TRACK_NODE* first = current_track;
    add_track();
    EXPECT_STREQ(current_track->track_name, "");
    EXPECT_STREQ(first->track_name, "Second");

    reset_globals();
    decode_track(
        cat({{0x00}, meta_text(0x03, "Name"), {0x00}, meta_text(0x03, ""), end_of_track()}));
    EXPECT_STREQ(current_track->track_name, "");
}

TEST_F(Readers, LongTextsKeepWhatFitsAndConsumeEverything) {
    std::string lyric130(130, 'a');
    std::string text150(150, 'b');
    decode_track(cat({{0x00},
                      meta_text(0x05, lyric130),
                      {0x00},
                      meta_text(0x01, text150),
                      note_on(0, 60),
                      end_of_track()}));
    EXPECT_EQ(bytes_to_read, 0);
    EXPECT_EQ(std::string(current_track->lyric), lyric130);
    EXPECT_EQ(std::string(current_track->text_event), std::string(99, 'b'));
    EXPECT_NE(current_track->next_atom, nullptr);  // the note after them is still read
}

TEST_F(Readers, TextCutShortCountsMissingBytesAsBlanks) {
    // Announces 50 bytes, holds 3: the track name keeps its blanks, the text trims them.
    decode_track(cat({{0x00, 0xFF, 0x03, 50}, text_bytes("ABC")}));
    EXPECT_EQ(std::string(current_track->track_name), "ABC" + std::string(47, ' '));
    EXPECT_EQ(premature_end, 0);  // the chunk's count ran out, the file did not

    reset_globals();
    decode_track(cat({{0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, text_bytes("AB")}));
    EXPECT_STREQ(current_track->text_event, "AB");

    reset_globals();
    decode_track({0x00, 0xFF, 0x03});  // the length itself is missing
    EXPECT_STREQ(current_track->track_name, "");
    EXPECT_EQ(premature_end, 1);
}

TEST_F(Readers, MetaEventsConsumeTheirBytes) {
    debug = 1;
    decode_track(cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                      {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08},
                      {0x00, 0xFF, 0x59, 0x02, 0xFF, 0x00},
                      {0x00, 0xFF, 0x00, 0x02, 0x00, 0x07},
                      {0x00, 0xFF, 0x21, 0x01, 0x00},
                      {0x00, 0xFF, 0x20, 0x01, 0x05},
                      {0x00, 0xFF, 0x54, 0x05, 0x60, 0x00, 0x00, 0x00, 0x00},
                      {0x00},
                      meta(0x74, Bytes(200, 0x11)),
                      {0x00},
                      meta(0x7F, Bytes(3, 0x22)),
                      end_of_track()}));
    EXPECT_EQ(bytes_to_read, 0);
    EXPECT_EQ(report(),
              "Tempo change.\r\n"
              "Time Signature\r\n"
              "LEN=2: SF=ff,MI=0.\r\n"
              "MIDI: Sequence number '7'.\r\n"
              "Unknown 0x21.\r\n"
              "Channel Prefix found=0x20.\r\n"
              "SMPTE\r\n"
              "Sequencer specific.\r\n"
              "Sequencer=0x7f.\r\n"
              "Track end=0x2f.\r\n");
}

TEST_F(Readers, UnknownMetaType) {
    EXPECT_EQ(decode_track(cat({{0x00, 0xFF, 0x60, 0x01, 0x00}, end_of_track()})), 0);
    EXPECT_EQ(error_log(), std::vector<std::string>{"Unknown system command '60'."});
    EXPECT_EQ(bytes_to_read, 6);  // neither length nor data consumed

    reset_globals();
    error_log().clear();
    override = 1;
    EXPECT_EQ(decode_track(cat({{0x00, 0xFF, 0x60, 0x01, 0x00}, end_of_track()})), 0);
    EXPECT_TRUE(error_log().empty());
    EXPECT_EQ(bytes_to_read, 0);
}

TEST_F(Readers, SystemExclusiveAndEscapes) {
    debug = 1;
    Bytes big = cat({{0x00, 0xF0}, vlq(40000), Bytes(39999, 0x90), {0xF7}});
    decode_track(cat({{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                      {0x00, 0xF0, 0x02, 0x41, 0x10},
                      {0x00, 0xF0, 0x00},
                      big,
                      {0x00, 0xF7, 0x03, 0x90, 0x3C, 0x40},
                      note_on(0, 62),
                      end_of_track()}));
    EXPECT_EQ(bytes_to_read, 0);
    EXPECT_EQ(report(),
              "SYSTEM EXCULSIVE: ended with 10!\r\nMIDI: NOTE On: chan 0: n=62,v=64,dt=0.\r\nCH = "
              "0.\r\nTrack end=0x2f.\r\n");
    auto a = atoms_of(current_track);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].note, 62);  // nothing inside the blocks became a note
}

TEST_F(Readers, RunningStatusAndDeltaTimes) {
    decode_track({0x00, 0x93, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0x3E, 0x40, 0x30, 0x83, 0x3E,
                  0x40, 0x30, 0x93, 0x40, 0x40});
    auto a = atoms_of(current_track);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].channel, 3);
    EXPECT_EQ(a[0].dt, 0u);
    EXPECT_EQ(a[1].note, 0x3E);
    EXPECT_EQ(a[1].dt, 96u);
    EXPECT_EQ(a[2].dt, 96u);  // across the note-off
    EXPECT_EQ(track_time, 192u);
}

TEST_F(Readers, SpecialsMarkTheLastNoteOfTheTrack) {
    decode_track(cat({{0x00, 0xB0, 0x07, 0x64},
                      note_on(0, 60),
                      {0x00, 0xC0, 0x05},
                      {0x00, 0xB0, 0x07, 0x64},
                      note_on(1, 62),
                      {0x00, 0xE0, 0x00, 0x40}}));
    const TRACK_NODE* first = current_track;
    auto a = atoms_of(first);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].special, 'C');
    EXPECT_EQ(a[1].special, 'W');
    decode_track({0x00, 0xD0, 0x10});  // a new track: the previous note is left alone
    EXPECT_EQ(atoms_of(first)[1].special, 'W');
}

TEST_F(Readers, ChannelEventTraces) {
    debug = 1;
    decode_track({0x00, 0xE2, 0x00, 0x40, 0x00, 0x7F, 0x7F, 0x00, 0xC1, 0x05, 0x00, 0xD4, 0x33,
                  0x00, 0xA0, 0x3C, 0x10, 0x00, 0x85, 0x3C, 0x22, 0x00, 0xB6, 0x07, 0x64});
    EXPECT_EQ(report(),
              "MIDI: Pitch wheel: 2,8192.\r\n"
              "MIDI: Pitch wheel: 2,16383.\r\n"
              "MIDI: Program change: 1,5.\r\n"
              "MIDI: pressure: 4,51.\r\n"
              "After touch.\r\n"
              "MIDI: NOTE Off: chan 5: 60,34.\r\n"
              "MIDI: Control change: c=6, 7,64.\r\n");
}

TEST_F(Readers, TrackStartingWithADataByte) {
    EXPECT_EQ(decode_track({0x00, 0x3C, 0x40}), 0);
    EXPECT_EQ(error_log(), std::vector<std::string>{"Unknown note type '0'."});
}

TEST_F(Readers, StatusMissingEndsTheEvent) {
    ByteStream in({0x00});
    add_track();
    bytes_to_read = 1;
    ntype = 0x90;
    EXPECT_EQ(read_note(in.fp()), 1);
    EXPECT_EQ(bytes_to_read, 0);  // nothing handed back, no data read from beyond the chunk
    EXPECT_EQ(current_track->next_atom, nullptr);
}

// What decoding a chunk leaves behind, for comparing two ways of decoding it.
struct DecodeResult {
    int16_t status;
    std::vector<ATOM_NODE> atoms;
    int32_t bytes_left;
    uint32_t time, dt;
    int16_t type, cut_short;
    uint32_t counted;  // the track's note count, kept or not
    int16_t lowest, highest;
};

// Decodes count bytes of stream as a chunk, event by event with read_note
// alone, or as the driver does, runs of buffered channel messages first;
// watched by an observer when one is given.
DecodeResult decode_chunk(const Bytes& stream, int32_t count, bool runs,
                          const event_observer* watch = nullptr, int16_t keep = 1) {
    reset_globals();
    observer = watch;
    keep_atoms = keep;
    ByteStream in(stream);
    add_track();
    bytes_to_read = count;
    int16_t status = 1;
    while (bytes_to_read > 0 && !premature_end) {
        if (runs && read_channel_events(in.fp())) continue;
        if ((status = read_note(in.fp())) == 0) break;
    }
    // Notes only counted leave no atoms to walk.
    return {status,        keep ? atoms_of(current_track) : std::vector<ATOM_NODE>(),
            bytes_to_read, track_time,
            current_dt,    ntype,
            premature_end, current_track->atom_count,
            lowest_note,   highest_note};
}

// Notes, the other channel messages, a system exclusive and a meta event.
const Bytes kMixedEvents = {
    0x00, 0x90, 60,   100,                           // stored, dt 0
    0x10, 64,   90,                                  // running status: stored, dt 16
    0x81, 0x00, 60,   0,                             // off as velocity 0, two-byte delta time
    0x00, 0xB1, 7,    99,                            // controller: 'C'
    0x05, 0xC1, 25,                                  // program change, one data byte: 'P'
    0x00, 0xF0, 0x02, 0x01, 0xF7,                    // system exclusive
    0x00, 0x91, 62,   80,                            // stored, dt 133
    0x83, 0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo
    0x00, 0xA1, 62,   5,                             // after touch: 'A'
    0x00, 0xE1, 0x00, 0x40,                          // pitch wheel: 'W'
    0x7F, 0xD1, 0x10,                                // pressure: 'V'
    0x02, 0x81, 64,   0,                             // off
};

TEST_F(Readers, RunsOfChannelMessagesDecodeAsSingleEvents) {
    const Bytes& notes = kMixedEvents;
    const struct {
        Bytes stream;
        int32_t count;
    } cases[] = {
        {notes, int32_t(notes.size())},
        {notes, 9},                          // the chunk ends inside a message
        {notes, 20},                         // inside the system exclusive
        {notes, 33},                         // inside the tempo
        {notes, int32_t(notes.size()) + 5},  // the file ends before the chunk
        {{0x00, 0x40, 0x90, 60}, 4},         // a data byte with no status yet
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1, 0x00, 61, 2}, 11},  // a five-byte delta time
    };
    for (const auto& c : cases) {
        DecodeResult one = decode_chunk(c.stream, c.count, false);
        DecodeResult runs = decode_chunk(c.stream, c.count, true);
        EXPECT_EQ(runs.status, one.status);
        ASSERT_EQ(runs.atoms.size(), one.atoms.size()) << "count " << c.count;
        for (std::size_t i = 0; i < one.atoms.size(); i++) {
            EXPECT_EQ(runs.atoms[i].dt, one.atoms[i].dt);
            EXPECT_EQ(runs.atoms[i].note, one.atoms[i].note);
            EXPECT_EQ(runs.atoms[i].channel, one.atoms[i].channel);
            EXPECT_EQ(runs.atoms[i].special, one.atoms[i].special);
        }
        EXPECT_EQ(runs.bytes_left, one.bytes_left);
        EXPECT_EQ(runs.time, one.time);
        EXPECT_EQ(runs.dt, one.dt);
        EXPECT_EQ(runs.type, one.type);
        EXPECT_EQ(runs.cut_short, one.cut_short);
    }
    // The whole chunk: three notes stored, the marks of the controllers on them.
    DecodeResult whole = decode_chunk(notes, int32_t(notes.size()), true);
    ASSERT_EQ(whole.atoms.size(), 3u);
    EXPECT_EQ(whole.atoms[1].dt, 0x10u);
    EXPECT_EQ(whole.atoms[1].special, 'P');
    EXPECT_EQ(whole.atoms[2].dt, 128u + 5u);
    EXPECT_EQ(whole.atoms[2].special, 'V');
    EXPECT_EQ(whole.time, 0x10u + 128u + 5u + 480u + 0x7Fu + 2u);
}

// What an observer is told, in order, each with the track time it came at.
std::vector<std::string>& told() {
    static std::vector<std::string> log;
    return log;
}

void tell(const char* what, int channel, int value, int extra, uint32_t time) {
    told().push_back(testing::PrintToString(std::make_tuple(what, channel, value, extra, time)));
}

void told_on(int16_t channel, int16_t note, int16_t velocity) {
    tell("on", channel, note, velocity, track_time);
}
void told_off(int16_t channel, int16_t note) { tell("off", channel, note, 0, track_time); }
void told_program(int16_t channel, int16_t program) {
    tell("program", channel, program, 0, track_time);
}
void told_tempo(uint32_t usec) { tell("tempo", 0, int(usec), 0, track_time); }
void told_run(const NOTE_EVENT* events, std::size_t count) {
    for (const NOTE_EVENT& e : std::span(events, count)) {
        if (e.velocity != 0)
            tell("on", e.channel, e.note, e.velocity, e.time);
        else
            tell("off", e.channel, e.note, 0, e.time);
    }
}

const event_observer kOneByOne = {nullptr, told_on, told_off, told_program, told_tempo,
                                  nullptr, nullptr, nullptr,  nullptr,      nullptr};
const event_observer kInRuns = {nullptr, told_on,  told_off, told_program, told_tempo,
                                nullptr, told_run, nullptr,  nullptr,      nullptr};

// Note pairs in many forms: delta times of one byte and two, running status
// over a switch between 0x80 and 0x90 offs, channels 1 to 3; enough of them
// to fill runs many times over and, long, to cross the reader's buffer.
Bytes many_notes(int pairs) {
    Bytes out;
    for (int i = 0; i < pairs; ++i) {
        auto pitch = uint8_t(30 + i % 61), channel = uint8_t(i % 3);
        append(out,
               {note_on(uint32_t(i % 4 == 0 ? 200 : i % 5), pitch, uint8_t(1 + i % 127), channel),
                i % 2 ? note_off(uint32_t(i % 7), pitch, channel)
                      : note_on(uint32_t(i % 3 == 0 ? 130 : 1), pitch, 0, channel)});
        if (i % 97 == 0) append(out, {{0x00, uint8_t(0xC0 | channel), uint8_t(i % 128)}});
        if (i % 251 == 0) append(out, {{0x00}, meta(0x51, {0x07, 0xA1, 0x20})});
        if (i % 13 == 0) append(out, {{0x00, uint8_t(0x90 | channel), 20, 9, 0x01, 20, 0}});
    }
    return out;
}

// The observer taking runs of note events is told what one taking them one
// by one is, at the same times and in the same order among the programs and
// tempos, and the notes stored, their delta times and the reader's state
// come out as with no observer at all.
TEST_F(Readers, RunsOfNoteEventsTellWhatSingleEventsTell) {
    const Bytes few = many_notes(40), long_run = many_notes(4000);
    const struct {
        const char* name;
        Bytes stream;
        int32_t count;
        std::size_t told_at_least;  // so that agreeing on nothing cannot pass
    } cases[] = {
        {"mixed", kMixedEvents, int32_t(kMixedEvents.size()), 7},
        {"mixed cut in a message", kMixedEvents, 9, 2},
        {"mixed cut in the tempo", kMixedEvents, 33, 5},
        {"mixed past the file", kMixedEvents, int32_t(kMixedEvents.size()) + 5, 7},
        {"a few", few, int32_t(few.size()), 80},
        {"across the buffer", long_run, int32_t(long_run.size()), 8000},
        {"cut in a long run", long_run, int32_t(long_run.size()) - 2, 8000},
        {"no status yet", {0x00, 0x40, 0x90, 60}, 4, 0},
    };
    // Kept as atoms, or only counted: a run counts its notes itself then.
    for (const auto& c : cases)
        for (int16_t keep : {1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (keep ? ", kept" : ", counted"));
            DecodeResult unwatched = decode_chunk(c.stream, c.count, true, nullptr, keep);
            told().clear();
            DecodeResult singly = decode_chunk(c.stream, c.count, true, &kOneByOne, keep);
            std::vector<std::string> told_singly = told();
            told().clear();
            DecodeResult in_runs = decode_chunk(c.stream, c.count, true, &kInRuns, keep);
            EXPECT_EQ(told(), told_singly);
            EXPECT_GE(told().size(), c.told_at_least);
            for (const DecodeResult* r : {&singly, &in_runs}) {
                EXPECT_EQ(r->counted, unwatched.counted);
                EXPECT_EQ(r->lowest, unwatched.lowest);
                EXPECT_EQ(r->highest, unwatched.highest);
                EXPECT_EQ(r->status, unwatched.status);
                ASSERT_EQ(r->atoms.size(), unwatched.atoms.size());
                for (std::size_t i = 0; i < r->atoms.size(); i++) {
                    EXPECT_EQ(r->atoms[i].dt, unwatched.atoms[i].dt) << "atom " << i;
                    EXPECT_EQ(r->atoms[i].note, unwatched.atoms[i].note) << "atom " << i;
                    EXPECT_EQ(r->atoms[i].special, unwatched.atoms[i].special) << "atom " << i;
                }
                EXPECT_EQ(r->bytes_left, unwatched.bytes_left);
                EXPECT_EQ(r->time, unwatched.time);
                EXPECT_EQ(r->dt, unwatched.dt);
                EXPECT_EQ(r->type, unwatched.type);
                EXPECT_EQ(r->cut_short, unwatched.cut_short);
            }
        }
}

TEST(Strings, TrimAndClean) {
    EXPECT_EQ(trim_string(nullptr), nullptr);
    const struct {
        const char* in;
        const char* trimmed;
        const char* cleaned;
    } cases[] = {
        {"  a b \t\r\n", "  a b", "  a b"},
        {"\n\n", "", ""},
        {"x\x01y\x7f", "x\x01y\x7f", "x y\x7f"},
        {"\xe9t\xe9 ", "\xe9t\xe9", " t "},
    };
    for (const auto& c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        EXPECT_STREQ(trim_string(buf), c.trimmed);
        clean_string(buf);
        EXPECT_STREQ(buf, c.cleaned);
    }
}

}  // namespace
