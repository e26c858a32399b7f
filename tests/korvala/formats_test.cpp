// korvala's own formats as the program writes them: whole outputs of a small
// song, columns and placements read back from the JSON, and every JSON
// document of the real-world files checked against the schema.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "run_program.h"
#include "schema_check.h"
#include "seeded_rng.h"
#include "songs.h"

namespace {

// Runs the korvala program on MIDI files placed in a scratch directory and judges it by exit
// status, error text and output. Some songs are built from bytes, others read from REALWORLD_DIR.
// Whole outputs are compared with files in EXPECTED_DIR, while JSON is parsed for its columns,
// ticks and placements. Schema checks go document by document through schema_problems_of, except
// for the real files: their documents are all written first and then validated in one run.
const std::string kScratch = SCRATCH_ROOT;

TEST(KorvalaFormats, WholeOutputsOfASmallSong) {
    const struct {
        std::vector<std::string> args;
        const char* expected;
        // The whole error output; an empty string means the run must print nothing there.
        std::string err;
    } cases[] = {
        // Each track's own instrument: the bass line without a program goes on the bass.
        {{}, "small_song_instruments.txt", ""},
        {{"--format", "json"}, "small_song_instruments.json", ""},
        {{"--instrument", "guitar"}, "small_song.txt", ""},
        {{"--format", "json", "--instrument", "guitar"}, "small_song.json", ""},
        {{"--tuning", "drop-d", "--capo", "2", "--tracks", "2,3", "--stats"},
         "small_song_drop_d_capo.txt",
         ""},
        // The bass track lies an octave low for a guitar: A1 is below its neck.
        {{"--transpose", "auto", "--tracks", "3", "--fingering", "classic", "--instrument",
          "guitar"},
         "small_song_bass_up.txt",
         "korvala: --transpose auto: +12 semitones (2 of 2 notes on the neck)\n"},
    };
    ScratchDir dir(kScratch + "/formats");
    dir.write("song.mid", small_song());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::vector<std::string> args = c.args;
        args.push_back("song.mid");
        auto r = run_program(KORVALA, args, "", dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, read_file(std::string(EXPECTED_DIR) + "/" + c.expected));
        // The expected file's name picks the check: only a .json output goes through the schema
        // too.
        if (std::string(c.expected).ends_with(".json")) {
            EXPECT_EQ(schema_problems_of(dir, c.expected, r.out), "");
        }
    }
}

// A chord strummed over 8 ticks (division 96 at 120 bpm: 5.2 ms a tick),
// then a note one beat later.
Bytes strum() {
    // Onsets fall at ticks 0, 4, 8 and 104 and all four notes end at tick 200, so they still
    // overlap when the last one starts. Columns must go by onset, not by what sounds together.
    Bytes events =
        cat({note_on(0, 40), note_on(4, 47), note_on(4, 52), note_on(96, 64), note_off(96, 40),
             note_off(0, 47), note_off(0, 52), note_off(0, 64), end_of_track()});
    return smf(0, 96, {track(events)});
}

nlohmann::json first_track(const std::string& document) {
    return nlohmann::json::parse(document).at("tracks").at(0);
}

TEST(KorvalaFormats, MergeGathersAStrumIntoOneColumn) {
    // The onsets lie at 0, 20.8, 41.7 and 541.7 ms. The window counts from a column's first note:
    // with 30, the third note is 20.8 ms after the second but 41.7 ms after the first, so it gets
    // its own column.
    const struct {
        const char* merge;
        std::vector<std::size_t> column_sizes;
    } cases[] = {{"0", {1, 1, 1, 1}},
                 {"30", {2, 1, 1}},
                 {"45", {3, 1}},
                 {"600", {4}},
                 {nullptr, {1, 1, 1, 1}}};  // onsets on a sequencer's grid: kept apart
    ScratchDir dir(kScratch + "/merge");
    dir.write("strum.mid", strum());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.merge ? c.merge : "default");
        std::vector<std::string> args = {"-f", "json", "strum.mid"};
        // Goes in front so that the song stays last; a null entry leaves the option out and tests
        // the default.
        if (c.merge) args.insert(args.begin(), {"--merge", c.merge});
        auto r = run_program(KORVALA, args, "", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(schema_problems_of(dir, "strum.json", r.out), "");
        const nlohmann::json track = first_track(r.out);
        std::vector<std::size_t> sizes;
        std::vector<int> onsets;  // every note's own, whatever column it joined
        for (const auto& column : track.at("columns")) {
            sizes.push_back(column.at("notes").size());
            for (const auto& n : column.at("notes")) {
                // A note carries its own tick only where it differs from its column's, so the
                // fallback below restores the onset of a note that has none.
                if (n.contains("tick")) {
                    EXPECT_NE(n.at("tick"), column.at("tick"));
                }
                onsets.push_back(n.value("tick", column.at("tick").get<int>()));
            }
        }
        EXPECT_EQ(sizes, c.column_sizes);
        // Merging regroups notes but must not move them, so one list of onsets holds for every
        // row.
        EXPECT_EQ(onsets, (std::vector<int>{0, 4, 8, 104}));
    }
}

// Three tracks of some 3,600 notes each, chords among them, with a tempo
// change every few beats and a meter that changes: enough notes for the
// steps to spread over threads.
Bytes large_song() {
    // Every event draws from this one generator, so adding or reordering a draw changes all the
    // notes after it.
    Rng rng{7};
    Bytes conductor = cat({{0x00}, meta_text(0x03, "Large Song")});
    for (int i = 0; i < 400; i++) {
        // Microseconds per quarter, from 200 bpm down to about 67. The range stays below 2^24, as
        // the event has three bytes for it: 900000 is 0D BB A0.
        uint32_t usec = uint32_t(rng.between(300000, 900000));
        append(conductor,
               {vlq(uint32_t(rng.between(60, 500))),
                {0xFF, 0x51, 0x03, uint8_t(usec >> 16), uint8_t(usec >> 8), uint8_t(usec)}});
        // Ten meter changes, at i = 0, 40 and so on to 360. Delta 0 puts each on the tick of the
        // tempo just written.
        if (i % 40 == 0)
            append(conductor, {{0x00, 0xFF, 0x58, 0x04, uint8_t(rng.between(2, 7)), 2, 24, 8}});
    }
    append(conductor, {end_of_track()});
    std::vector<Bytes> tracks{track(conductor)};
    for (uint8_t channel = 0; channel < 3; channel++) {
        Bytes events;
        for (int i = 0; i < 2000; i++) {
            // Four onsets in ten are chords of 2 to 4 notes, which averages 1.8 notes an onset, or
            // 3,600 for 2000 onsets.
            int notes = rng.chance(40) ? rng.between(2, 4) : 1;
            std::vector<uint8_t> pitches;
            // Pitches are drawn independently, so a chord may hold the same key twice.
            for (int n = 0; n < notes; n++)
                pitches.push_back(uint8_t(rng.between(28 + 12 * channel, 90)));
            uint32_t rest =
                rng.chance(2) ? uint32_t(rng.between(800, 3000)) : uint32_t(rng.between(0, 24));
            // Only the first note carries the wait; the others follow at delta 0 and share its
            // tick. The note-offs below do the same.
            for (int n = 0; n < notes; n++)
                append(events, {note_on(n == 0 ? rest : 0, pitches[n], 0x60, channel)});
            for (int n = 0; n < notes; n++)
                append(events,
                       {note_off(n == 0 ? uint32_t(rng.between(12, 96)) : 0, pitches[n], channel)});
        }
        append(events, {end_of_track()});
        tracks.push_back(track(events));
    }
    return smf(1, 96, tracks);
}

TEST(KorvalaFormats, ALargeSongIsTheSameOnOneThreadOrMany) {
    // The format must stay the second argument of each row: the schema check below reads s[1].
    const std::vector<std::string> settings[] = {
        {"-f", "ascii", "--fingering", "classic"},
        {"-f", "ascii", "--fingering", "classic", "--stats", "-w", "40"},
        {"-f", "ascii", "--fingering", "classic", "--chord-names"},
        {"-f", "json", "--fingering", "classic", "--stats"},
        {"-f", "json", "--merge", "30"},
        {"-f", "ascii"},
    };
    ScratchDir dir(kScratch + "/large");
    dir.write("large.mid", large_song());
    for (const auto& s : settings) {
        SCOPED_TRACE(testing::PrintToString(s));
        std::vector<std::string> one = s, many = s;
        one.insert(one.end(), {"--threads", "1", "large.mid"});
        many.insert(many.end(), {"--threads", "6", "large.mid"});
        auto a = run_program(KORVALA, one, "", dir);
        auto b = run_program(KORVALA, many, "", dir);
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0) << b.err;
        // Keeps two empty or cut-off outputs from passing as equal.
        EXPECT_GT(a.out.size(), 50000u);
        // Compared as a bool, since EXPECT_EQ would print both large outputs on a mismatch.
        EXPECT_TRUE(a.out == b.out) << "outputs differ";
        if (s[1] == "json") {
            EXPECT_EQ(schema_problems_of(dir, "large.json", a.out), "");
        }
    }
}

// Pitch at sounding pitch by default, the report's strings an octave up on
// request: the same E2 is the open low string, or below the neck.
TEST(KorvalaFormats, ClassicStringsLieAnOctaveUp) {
    ScratchDir dir(kScratch + "/octave");
    dir.write("strum.mid", strum());
    auto sounding = run_program(KORVALA, {"-f", "json", "strum.mid"}, "", dir);
    auto classic = run_program(KORVALA, {"-f", "json", "--classic-strings", "strum.mid"}, "", dir);
    ASSERT_EQ(sounding.status, 0);
    ASSERT_EQ(classic.status, 0);
    EXPECT_EQ(schema_problems_of(dir, "sounding.json", sounding.out), "");
    EXPECT_EQ(schema_problems_of(dir, "classic.json", classic.out), "");
    // Without --merge the first column holds the E2 alone. The lambda returns a copy, as the
    // parsed document is gone once it returns.
    const auto low_e = [](const std::string& doc) {
        return first_track(doc)["columns"][0]["notes"][0];
    };
    // The defaults 0, -1 and "" differ from the values wanted, so a missing field fails instead of
    // passing.
    EXPECT_EQ(low_e(sounding.out).value("string", 0), 6);
    EXPECT_EQ(low_e(sounding.out).value("fret", -1), 0);
    EXPECT_EQ(low_e(classic.out).value("unplaced", ""), "below-neck");
}

TEST(KorvalaFormats, JsonOfRealFilesFollowsTheSchema) {
    const std::vector<std::string> option_sets[] = {
        {"--drums", "--stats"},
        {"--tuning", "open-g", "--capo", "3", "--fingering", "classic", "--merge", "20"},
        {"--transpose", "auto", "--tuning", "C2,G2,C3,G3,C4,E4"},
    };
    ScratchDir dir(kScratch + "/schema");
    std::vector<std::string> documents;
    for (const char* name : {"duet", "reel", "waltz"}) {
        dir.write(std::string(name) + ".mid",
                  read_file(std::string(REALWORLD_DIR) + "/" + name + ".mid"));
        for (std::size_t i = 0; i < std::size(option_sets); ++i) {
            // The option set's index keeps the names apart, as in duet_0.json and duet_1.json.
            std::string out = std::string(name) + "_" + std::to_string(i) + ".json";
            std::vector<std::string> args = option_sets[i];
            args.insert(args.end(), {"-o", out, std::string(name) + ".mid"});
            auto r = run_program(KORVALA, args, "", dir);
            ASSERT_EQ(r.status, 0) << name << ": " << r.err;
            EXPECT_TRUE(nlohmann::json::accept(dir.read(out))) << out;
            documents.push_back(out);
        }
    }
    // One validator run takes all nine documents; its output names the problems if the status is
    // not 0.
    std::vector<std::string> args{VALIDATOR, SCHEMA_FILE};
    args.insert(args.end(), documents.begin(), documents.end());
    auto check = run_program(PYTHON, args, "", dir);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

}  // namespace
