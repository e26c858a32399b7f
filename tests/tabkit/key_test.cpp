/*
 * Checks how pitch classes and keys are spelled, how a key is estimated from a track's notes, and
 * how track_keys and key_at choose between a song's signatures and that estimate. A Key is written
 * as a number of sharps, or of flats below zero, with a flag for minor. The helpers melody and
 * scale lay notes end to end, so their lengths also set their onsets.
 */
#include "tabkit/model/key.h"

#include <gtest/gtest.h>

#include <vector>

namespace tabkit {
namespace {

TEST(Spelling, FollowsTheKey) {
    const struct {
        // Pitch classes run from 0 for C to 11 for B. The minor flag counts as well as the
        // signature: one flat with the flag set is D minor, which spells 1 as C#, its raised
        // seventh.
        int pc;
        Key key;
        const char* want;
    } cases[] = {
        {10, {-1, false}, "Bb"},                         // F major
        {10, {0, false}, "Bb"},                          // C major: the flat seventh
        {6, {0, false}, "F#"},                           // C major: the sharp fourth
        {6, {2, false}, "F#"},                           // D major
        {6, {-6, false}, "Gb"},                          // Gb major
        {8, {0, true}, "G#"},                            // A minor's leading note
        {3, {0, false}, "Eb"},   {1, {-1, true}, "C#"},  // D minor's leading note
        {1, {-4, false}, "Db"},  {5, {6, false}, "E#"},  // F# major
        {11, {-6, false}, "Cb"},                         // Gb major
        {0, {7, false}, "B#"},                           // C# major
        {7, {7, false}, "G"},                            // C# major: no double sharps
        {4, {-7, false}, "Fb"},                          // Cb major
        {9, {-7, false}, "A"},                           // no double flats
    };
    for (const auto& c : cases) EXPECT_EQ(pitch_class_name(c.pc, c.key), c.want) << c.want;
}

TEST(KeyName, NamesTonicAndMode) {
    EXPECT_EQ(key_name({-1, false}), "F major");
    // Four sharps are E major or C# minor; the flag picks the tonic.
    EXPECT_EQ(key_name({4, true}), "C# minor");
    EXPECT_EQ(key_name({-3, true}), "C minor");
    EXPECT_EQ(key_name({0, false}), "C major");
    EXPECT_EQ(key_name({6, false}), "F# major");
}

// A track of notes: each pitch held one quarter (at 96 ticks a quarter)
// unless it comes with a length of its own.
Track melody(const std::vector<std::pair<int, uint32_t>>& notes, uint8_t channel = 0) {
    Track t;
    Tick at = 0;
    for (const auto& [pitch, length] : notes) {
        // With lengths 96, 48 and 96 the notes start at 0, 96 and 144, with no gap or overlap.
        t.notes.push_back({at, length, uint8_t(pitch), channel, 100});
        at += length;
    }
    return t;
}

Track scale(std::vector<int> pitches, uint32_t length = 96) {
    std::vector<std::pair<int, uint32_t>> notes;
    for (int p : pitches) notes.push_back({p, length});
    return melody(notes);
}

TEST(EstimateKey, FindsMajorAndMinorKeys) {
    const struct {
        // Each row climbs an octave and comes back down through fifth and third to the tonic. The
        // minor rows raise the seventh, as 68 in A minor, a note that the relative major, with the
        // same signature, does not have.
        Track track;
        Key want;
        const char* what;
    } cases[] = {
        {scale({60, 62, 64, 65, 67, 69, 71, 72, 67, 64, 60}), {0, false}, "C major"},
        {scale({65, 67, 69, 70, 72, 74, 76, 77, 72, 69, 65}), {-1, false}, "F major"},
        {scale({62, 64, 66, 67, 69, 71, 73, 74, 69, 66, 62}), {2, false}, "D major"},
        {scale({63, 65, 67, 68, 70, 72, 74, 75, 70, 67, 63}), {-3, false}, "Eb major"},
        {scale({57, 59, 60, 62, 64, 65, 68, 69, 64, 60, 57}), {0, true}, "A minor"},
        {scale({64, 66, 67, 69, 71, 72, 75, 76, 71, 67, 64}), {1, true}, "E minor"},
        {scale({62, 64, 65, 67, 69, 70, 73, 74, 69, 65, 62}), {-1, true}, "D minor"},
        {scale({61, 63, 64, 66, 68, 69, 72, 73, 68, 64, 61}), {4, true}, "C# minor"},
    };
    for (const auto& c : cases) EXPECT_EQ(estimate_key(c.track, 96), c.want) << c.what;
}

TEST(EstimateKey, WeighsNotesByLengthAndLeavesDrumsOut) {
    // G B D held long against short passing notes outside G major.
    Track t = melody(
        {{55, 384}, {59, 384}, {62, 384}, {66, 192}, {61, 24}, {63, 24}, {68, 24}, {55, 384}});
    EXPECT_EQ(estimate_key(t, 96), (Key{1, false}));
    // The F# lasts a million ticks against 3840 for the other seven notes together, so without a
    // limit on its length it would drown out C major.
    Track hung = melody({{66, 1000000},
                         {60, 768},
                         {62, 384},
                         {64, 768},
                         {65, 384},
                         {67, 768},
                         {69, 384},
                         {71, 384}});
    EXPECT_EQ(estimate_key(hung, 96), (Key{0, false})) << "a hung note counts as a whole note";
    // Channels are stored from 0, so 9 is MIDI channel 10, the drums. With its notes left out the
    // track has nothing to weigh, and the default key comes back.
    Track drums = melody({{61, 96}, {66, 96}, {68, 96}}, 9);
    EXPECT_EQ(estimate_key(drums, 96), Key{}) << "drums only: no key to find";
}

TEST(TrackKeys, PrefersTheFilesSignatures) {
    Song song;
    Track t = scale({62, 64, 66, 67, 69, 71, 73, 74});
    // The song has no signatures yet, so this key is estimated from the D major scale.
    EXPECT_EQ(track_keys(song, t).front().key, (Key{2, false}));
    // The notes are still in D major, but now the song's signatures are taken as they stand.
    song.key_signatures = {{0, {-2, false}}, {384, {1, true}}};
    const std::vector<KeySignature> keys = track_keys(song, t);
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(key_at(keys, 0).key, (Key{-2, false}));
    // A signature holds from its own tick on: 383 is still in B flat major, 384 in E minor.
    EXPECT_EQ(key_at(keys, 383).key, (Key{-2, false}));
    EXPECT_EQ(key_at(keys, 384).key, (Key{1, true}));
    song.key_signatures = {{96, {3, false}}};
    EXPECT_EQ(key_at(track_keys(song, t), 0).key, (Key{3, false}))
        << "before the first, the first holds";
}

}  // namespace
}  // namespace tabkit
