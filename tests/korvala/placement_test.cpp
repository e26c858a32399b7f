// The pure steps between reading and writing: columns, the classic
// placement through the core, the octave choice and the track choice.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "errors.h"
#include "tab.h"
#include "tabkit/bridge/classic.h"
#include "tabkit/model/columns.h"
#include "tabkit/model/tuning.h"
#include "track_choice.h"
#include "transpose.h"

namespace {

using tabkit::Column;
using tabkit::Note;
using tabkit::Placement;
using tabkit::Unplaced;

// Notes keep the order given. Pitch and channel are narrowed to a byte, so both must fit in 0 to
// 255. Channels count from 0 here, while the track choices and messages below count them from 1.
tabkit::Track track_of(const std::vector<std::pair<uint64_t, int>>& onsets_and_pitches,
                       int channel = 0) {
    tabkit::Track t;
    t.number = 1;
    for (auto [start, pitch] : onsets_and_pitches)
        t.notes.push_back({start, 10, uint8_t(pitch), uint8_t(channel), 64});
    return t;
}

// Reduces each column to the index of its first note and its note count: {0, 2} covers notes 0 and
// 1.
std::vector<std::pair<uint32_t, uint32_t>> spans(const std::vector<Column>& columns) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Column& c : columns) out.push_back({c.first, c.count});
    return out;
}

TEST(MakeColumns, GroupsOnsetsAndMergesWithinTheWindow) {
    // Division 96 at 120 bpm: a tick is 5.2 ms. A second tempo from tick 96
    // makes ticks four times longer.
    tabkit::Song song;
    song.division = 96;
    song.tempo_map = {{0, 500000}, {96, 2000000}};
    const auto t = track_of({{0, 60}, {0, 64}, {3, 67}, {6, 72}, {96, 60}, {98, 64}, {100, 67}});
    const struct {
        double merge_ms;
        std::vector<std::pair<uint32_t, uint32_t>> want;
    } cases[] = {
        {0, {{0, 2}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
        {20,
         {{0, 3}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},  // 3 ticks = 15.6 ms joins, 6 = 31.3 does not
        {31.25, {{0, 4}, {4, 1}, {5, 1}, {6, 1}}},   // the window's edge is inside
        {50, {{0, 4}, {4, 2}, {6, 1}}},              // after the change 2 ticks = 41.7 ms
        {90, {{0, 4}, {4, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.merge_ms);
        EXPECT_EQ(spans(tabkit::make_columns(song, t, c.merge_ms)), c.want);
    }
    song.division = 0;  // no musical time: a window of seconds means nothing
    EXPECT_EQ(spans(tabkit::make_columns(song, t, 90)), spans(tabkit::make_columns(song, t, 0)));
}

// Division 960 at 120 bpm: 1.92 ticks a millisecond, as a hand plays.
TEST(MakeColumns, StrumsOfAHandBecomeChords) {
    tabkit::Song song;
    song.division = 960;
    auto at = [](double ms) { return uint64_t(ms * 1.92); };
    const struct {
        const char* name;
        std::vector<std::pair<uint64_t, int>> notes;
        std::vector<std::pair<uint32_t, uint32_t>> want;
    } cases[] = {
        {"strum spread over 40 ms",
         {{at(0), 40}, {at(9), 47}, {at(18), 52}, {at(27), 56}, {at(36), 59}, {at(40), 64}},
         {{0, 6}}},
        {"strum spread over 12 ms",
         {{at(0), 48}, {at(4), 52}, {at(8), 55}, {at(12), 60}},
         {{0, 4}}},
        {"a repeated pitch 30 ms on starts the next",
         {{at(0), 64}, {at(30), 64}},
         {{0, 1}, {1, 1}}},
        {"a strum ends at its repeated pitch",
         {{at(0), 52}, {at(10), 56}, {at(20), 52}, {at(30), 59}},
         {{0, 2}, {2, 2}}},
        {"arpeggio 80 ms apart",
         {{at(0), 48}, {at(80), 52}, {at(160), 55}},
         {{0, 1}, {1, 1}, {2, 1}}},
        {"a seventh note starts a strum of its own",
         {{at(0), 40},
          {at(5), 45},
          {at(10), 50},
          {at(15), 55},
          {at(20), 59},
          {at(25), 64},
          {at(30), 69}},
         {{0, 6}, {6, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Played on three strums later, so the track is not on a grid.
        auto notes = c.notes;
        for (int k = 1; k <= 3; ++k) notes.push_back({at(1000.0 * k + 3), 40});
        const auto t = track_of(notes);
        EXPECT_EQ(tabkit::strum_window_ms(song, t), tabkit::kStrumMs);
        auto got = spans(tabkit::make_columns(song, t, tabkit::strum_window_ms(song, t)));
        got.resize(got.size() - 3);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(spans(tabkit::make_columns(song, t, 0)).size(),
                  [&] {  // --merge 0: every onset apart
                      std::vector<uint64_t> starts;
                      for (auto [start, pitch] : notes)
                          if (starts.empty() || starts.back() != start) starts.push_back(start);
                      return starts.size();
                  }());
    }
}

TEST(MakeColumns, AStrumCrossesEachStringOfTheInstrumentOnce) {
    // Eight distinct pitches 5 ms apart at 960 a quarter and 120 bpm.
    tabkit::Song song;
    song.division = 960;
    std::vector<std::pair<uint64_t, int>> notes;
    for (int k = 0; k < 8; ++k) notes.push_back({uint64_t(k * 5 * 1.92), 35 + 5 * k});
    const auto t = track_of(notes);
    const struct {
        std::size_t strings;
        std::vector<std::pair<uint32_t, uint32_t>> want;
    } cases[] = {
        {4, {{0, 4}, {4, 4}}},
        {6, {{0, 6}, {6, 2}}},
        {7, {{0, 7}, {7, 1}}},
        {8, {{0, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strings);
        EXPECT_EQ(spans(tabkit::make_columns(song, t, tabkit::kStrumMs, c.strings)), c.want);
    }
}

TEST(MakeColumns, NotesOnASequencersGridKeepTheirOnsets) {
    // Sixteenths and a 64th grace note at 960 a quarter: close, but meant apart.
    tabkit::Song song;
    song.division = 960;
    const auto grid = track_of({{0, 60}, {60, 62}, {240, 64}, {480, 65}, {720, 67}, {720, 71}});
    EXPECT_EQ(tabkit::strum_window_ms(song, grid), 0);
    const auto played = track_of({{3, 60}, {61, 62}, {247, 64}, {489, 65}, {731, 67}, {745, 71}});
    EXPECT_EQ(tabkit::strum_window_ms(song, played), tabkit::kStrumMs);
    song.division = 0;
    EXPECT_EQ(tabkit::strum_window_ms(song, played), 0);
}

struct Placed {
    int string, fret;
    // Equality compares this field too, so a placed note leaves it at the default on both sides
    // and only string and fret decide.
    Unplaced reason = Unplaced::NoFreeString;
    bool operator==(const Placed&) const = default;
};

// A dropped note becomes -1, -1 with its reason, whatever string and fret its placement holds.
std::vector<Placed> placed(const std::vector<Placement>& p) {
    std::vector<Placed> out;
    for (const Placement& x : p)
        out.push_back(x.placed() ? Placed{x.string, x.fret} : Placed{-1, -1, x.reason});
    return out;
}

tabkit::Tuning tuning_of(const char* instrument) {
    return tabkit::instrument_named(instrument).tunings.front();
}

TEST(PlaceClassic, ChoosesAsTheReportAndNamesWhatItDrops) {
    tabkit::Tuning standard;
    const Placed below{-1, -1, Unplaced::BelowNeck}, beyond{-1, -1, Unplaced::BeyondFrets},
        taken{-1, -1, Unplaced::NoFreeString};
    const struct {
        const char* name;
        std::vector<std::pair<uint64_t, int>> notes;
        tabkit::ClassicOptions options;
        std::vector<Placed> want;  // strings counted from the lowest
    } cases[] = {
        // The report's strings (52 to 76): a C chord from a fresh hand.
        {"chord", {{0, 60}, {0, 64}, {0, 67}}, {standard, 0, true}, {{1, 3}, {2, 2}, {3, 0}}},
        // 64 takes the string the open 62 was on.
        {"replaced", {{0, 62}, {0, 64}}, {standard, 0, true}, {taken, {2, 2}}},
        {"off the neck", {{0, 40}, {1, 100}}, {standard, 0, true}, {below, beyond}},
        // At sounding pitch the same 40 is the open low string.
        {"sounding", {{0, 40}, {1, 64}}, {standard, 0, false}, {{0, 0}, {5, 0}}},
        // A capo at 2: 42 is the low string's capo, 41 lies below it.
        {"capo", {{0, 42}, {1, 41}}, {standard, 2, false}, {{0, 0}, below}},
        // Other instruments on the core's string sets, the same search: the
        // bass from its open E1 across the strings, nothing below it.
        {"bass",
         {{0, 28}, {1, 31}, {2, 35}, {3, 40}, {4, 27}},
         {tuning_of("bass"), 0, false},
         {{0, 0}, {0, 3}, {1, 2}, {2, 2}, below}},
        {"seven strings",
         {{0, 35}, {1, 37}, {2, 34}},
         {tuning_of("guitar7"), 0, false},
         {{0, 0}, {0, 2}, below}},
        // Re-entrant: the G string holds G4 and up, C4 to F#4 go elsewhere.
        {"ukulele",
         {{0, 60}, {1, 62}, {2, 67}, {3, 65}, {4, 59}},
         {tuning_of("ukulele"), 0, false},
         {{1, 0}, {1, 2}, {0, 0}, {2, 1}, below}},
        // The short fifth string: open G4; A4 at the seventh fret ties with
        // the first string's and the first string, earlier, wins; F#4 lies
        // below the fifth string.
        {"banjo",
         {{0, 67}, {1, 69}, {2, 66}, {3, 49}},
         {tuning_of("banjo"), 0, false},
         {{0, 0}, {4, 7}, {3, 7}, below}},
        // The bass's 20 frets: D#4 at the G string's fret 20 from a hand at 14;
        // E4, one fret higher, is beyond them.
        {"bass frets",
         {{0, 57}, {1, 63}, {2, 64}},
         {tuning_of("bass"), 0, false},
         {{3, 14}, {3, 20}, beyond}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_globals();
        int16_t before[6];
        std::memcpy(before, note_vect, sizeof before);
        const auto t = track_of(c.notes);
        tabkit::Song song;
        const auto columns = tabkit::make_columns(song, t);
        EXPECT_EQ(placed(tabkit::place_classic(t.notes, columns, c.options)), c.want);
        EXPECT_EQ(std::memcmp(before, note_vect, sizeof before), 0)
            << "the core's strings are put back";
    }
}

TEST(BestOctave, CountsNotesOnTheNeck) {
    const std::vector<int> standard{40, 45, 50, 55, 59, 64};
    const struct {
        const char* name;
        std::vector<std::pair<uint64_t, int>> notes;
        int want;
    } cases[] = {
        {"already on", {{0, 40}, {1, 85}}, 0},
        {"an octave low", {{0, 28}, {1, 33}, {2, 50}}, 12},
        {"two octaves high", {{0, 100}, {1, 105}}, -24},
        {"a tie keeps the notes", {{0, 40}, {1, 90}}, 0},  // every shift places one
        {"a tie goes up", {{0, 35}, {1, 88}}, 12},
        {"no notes", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = track_of(c.notes);
        EXPECT_EQ(korvala::best_octave({&t}, standard).semitones, c.want);
    }
}

// Track 1 is empty, track 2 has two notes on channel 1 and a drum, track 3 has one note on channel
// 3: four notes, three without the drum.
tabkit::Song three_tracks() {
    tabkit::Song song;
    song.file_name = "song.mid";
    song.tracks.push_back(track_of({}));
    song.tracks.push_back(track_of({{0, 60}, {1, 62}}, 0));
    song.tracks.back().notes.push_back({1, 10, 36, 9, 64});  // a drum on channel 10
    song.tracks.push_back(track_of({{0, 40}}, 2));
    // track_of numbers every track 1, so the numbers that choices and messages go by are set here.
    for (int i = 0; i < 3; ++i) song.tracks[std::size_t(i)].number = i + 1;
    return song;
}

TEST(ChooseTracks, TakesTracksChannelsAndDrums) {
    const struct {
        const char* name;
        // Track numbers, channels, then whether drums are kept. An empty list sets no limit, and
        // naming channel 10 brings the drums in even with the flag off.
        korvala::TrackChoice choice;
        std::vector<int> tracks;
        // Shows filtering inside a track: the first two cases choose the same tracks and differ
        // only by the drum. A track left with no notes drops out of the result.
        std::size_t notes;  // in all chosen tracks
    } cases[] = {
        {"everything but drums", {}, {2, 3}, 3},
        {"drums", {{}, {}, true}, {2, 3}, 4},
        {"one track", {{3}, {}, false}, {3}, 1},
        {"channel 1", {{}, {1}, false}, {2}, 2},
        {"channel 10 names the drums", {{}, {10}, false}, {2}, 1},
        {"an empty track chosen", {{1}, {}, false}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case and kept in a variable, since the chosen tracks are reached
        // through pointers.
        auto song = three_tracks();
        std::vector<int> numbers;
        std::size_t notes = 0;
        for (const tabkit::Track* t : korvala::choose_tracks(song, c.choice)) {
            numbers.push_back(t->number);
            notes += t->notes.size();
        }
        EXPECT_EQ(numbers, c.tracks);
        EXPECT_EQ(notes, c.notes);
    }
}

TEST(ChooseTracks, NamesTheValidOnesWhenAChoiceDoesNotExist) {
    const struct {
        korvala::TrackChoice choice;
        const char* message;
    } cases[] = {
        {{{4}, {}, false}, "--tracks: song.mid has no track 4 (its tracks are 1 to 3)"},
        {{{}, {5}, false},
         "--channels: no note on channel 5 of song.mid (channels with notes: 1,3,10)"},
        {{{3}, {1}, false},
         "--channels: no note on channel 1 in the chosen tracks of song.mid (channels with notes: "
         "3)"},
    };
    for (const auto& c : cases) {
        auto song = three_tracks();
        try {
            korvala::choose_tracks(song, c.choice);
            ADD_FAILURE() << c.message;
        } catch (const korvala::UsageError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
