/*
 * Checks how a song's ticks are read as bars and as seconds. bars_before lists the bars up to a
 * tick, Meter finds the bar that holds a tick, and TempoCursor adds up time over the tempo map.
 * BarWant, its comparison and describe let the bar tables be written as plain rows and a mismatch
 * be printed in words. The last test stands apart and checks which channel marks a track as having
 * drums.
 */
#include "tabkit/model/meter.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tabkit {
namespace {

struct BarWant {
    uint64_t number;
    Tick start;
    Tick length;
    int numerator;
    int denominator;
};

// The signature is compared by numerator and denominator, so 3/4 and 6/8 differ although both last
// 288 ticks at 96 a quarter.
bool operator==(const Bar& b, const BarWant& w) {
    return b.number == w.number && b.start == w.start && b.length == w.length &&
           b.signature.numerator == w.numerator && b.signature.denominator == w.denominator;
}

// The check on a bar sees just true or false, so this text is what tells a reader which bar came
// out.
std::string describe(const Bar& b) {
    std::ostringstream os;
    os << "bar " << b.number << " at " << b.start << " +" << b.length << " "
       << b.signature.numerator << '/' << b.signature.denominator;
    return os.str();
}

TEST(Meter, BarsFromTimeSignatures) {
    const struct {
        const char* name;
        int division;
        std::vector<TimeSignature> signatures;
        // Bars that start before end are listed at full length: with end 1000, the bar at 768 runs
        // on to 1152. A bar that starts on end is left out, so end 768 gives two bars of 4/4. In
        // the 7/16 row a bar is 95 * 4 * 7 / 16 = 166.25 ticks; starts are rounded down from the
        // exact sums 166.25, 332.5, 498.75 and 665, which makes the fourth bar 167 long.
        Tick end;
        std::vector<BarWant> want;
    } cases[] = {
        {"none: 4/4", 96, {}, 1000, {{1, 0, 384, 4, 4}, {2, 384, 384, 4, 4}, {3, 768, 384, 4, 4}}},
        {"6/8",
         96,
         {{0, 6, 8}},
         700,
         {{1, 0, 288, 6, 8}, {2, 288, 288, 6, 8}, {3, 576, 288, 6, 8}}},
        {"3/4 then 4/4 on a bar line",
         96,
         {{0, 3, 4}, {576, 4, 4}},
         1000,
         {{1, 0, 288, 3, 4}, {2, 288, 288, 3, 4}, {3, 576, 384, 4, 4}, {4, 960, 384, 4, 4}}},
        {"3/4 from mid-bar cuts the bar",
         96,
         {{192, 3, 4}},
         600,
         {{1, 0, 192, 4, 4}, {2, 192, 288, 3, 4}, {3, 480, 288, 3, 4}}},
        {"first signature late: 4/4 before it",
         96,
         {{768, 2, 4}},
         1000,
         {{1, 0, 384, 4, 4}, {2, 384, 384, 4, 4}, {3, 768, 192, 2, 4}, {4, 960, 192, 2, 4}}},
        {"7/16 at division 95 does not drift",
         95,
         {{0, 7, 16}},
         700,
         {{1, 0, 166, 7, 16},
          {2, 166, 166, 7, 16},
          {3, 332, 166, 7, 16},
          {4, 498, 167, 7, 16},
          {5, 665, 166, 7, 16}}},
        {"two at one tick: the later wins",
         96,
         {{0, 3, 4}, {0, 6, 8}},
         300,
         {{1, 0, 288, 6, 8}, {2, 288, 288, 6, 8}}},
        {"0/4 and 4/0 are ignored",
         96,
         {{384, 0, 4}, {384, 4, 0}},
         768,
         {{1, 0, 384, 4, 4}, {2, 384, 384, 4, 4}}},
        {"division 0: no bars", 0, {{0, 3, 4}}, 1000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song song;
        song.division = c.division;
        song.time_signatures = c.signatures;
        std::vector<Bar> bars = bars_before(song, c.end);
        // The loop indexes the wanted bars by the bars found, so the counts must agree first.
        ASSERT_EQ(bars.size(), c.want.size());
        for (std::size_t i = 0; i < bars.size(); i++)
            EXPECT_TRUE(bars[i] == c.want[i]) << describe(bars[i]);
        EXPECT_EQ(Meter(song).has_bars(), c.division > 0);
    }
}

TEST(Meter, BarAtFindsTheBarHoldingATick) {
    Song song;
    // The song keeps its default division, which the numbers below take to be 96: two bars of 384
    // ticks, then bars of 288 from bar 3 at 768. A thousand bars later, at 288768, bar 1003
    // begins.
    song.time_signatures = {{0, 4, 4}, {768, 3, 4}};
    Meter meter(song);
    const struct {
        Tick tick;
        uint64_t number;
        Tick start;
    } cases[] = {
        {0, 1, 0},     {383, 1, 0},    {384, 2, 384},   {767, 2, 384},
        {768, 3, 768}, {1055, 3, 768}, {1056, 4, 1056}, {768 + 288 * 1000, 1003, 768 + 288 * 1000}};
    for (const auto& c : cases) {
        Bar b = meter.bar_at(c.tick);
        EXPECT_EQ(b.number, c.number) << c.tick;
        EXPECT_EQ(b.start, c.start) << c.tick;
    }
}

TEST(TempoCursor, SecondsFromTheTempoMap) {
    const struct {
        const char* name;
        int division;
        std::vector<TempoChange> map;
        Tick tick;
        // In the row with one change, 192 ticks at half a second a quarter give 1.0 and the next
        // 96 at one second give 1.0 more. Where the map starts late, 0.5 for the first quarter and
        // 0.25 for the second make 0.75.
        double want;
    } cases[] = {
        {"empty map: 120 bpm", 96, {}, 96, 0.5},
        {"one change", 96, {{0, 500000}, {192, 1000000}}, 288, 2.0},
        {"on the change", 96, {{0, 500000}, {192, 1000000}}, 192, 1.0},
        {"map starts late: 120 bpm before it", 96, {{96, 250000}}, 192, 0.75},
        {"division 480", 480, {{0, 600000}}, 960, 1.2},
        {"division 0", 0, {{0, 500000}}, 960, 0.0},
    };
    for (const auto& c : cases) {
        Song song;
        song.division = c.division;
        song.tempo_map = c.map;
        EXPECT_DOUBLE_EQ(TempoCursor(song).seconds_at(c.tick), c.want) << c.name;
    }
}

TEST(TempoCursor, EarlierTicksAfterLaterOnesGiveTheSameSeconds) {
    Song song;
    song.tempo_map = {{0, 500000}, {96, 1000000}, {192, 250000}};
    TempoCursor clock(song);
    // One cursor is asked for ticks that go forward and back across both tempo changes, 96 lying
    // right on one. A fresh cursor gives the wanted value, so whatever the first keeps from an
    // earlier call must not show.
    const Tick ticks[] = {0, 300, 100, 96, 500, 10};
    for (Tick t : ticks)
        EXPECT_DOUBLE_EQ(clock.seconds_at(t), TempoCursor(song).seconds_at(t)) << t;
}

TEST(Track, HasDrumsWhenANoteIsOnChannelTen) {
    Track track;
    EXPECT_FALSE(track.has_drums());
    track.notes = {{0, 1, 40, 0, 100}, {0, 1, 36, 10, 100}};  // channels 1 and 11
    EXPECT_FALSE(track.has_drums());
    // Pitch 36 was already there on channel 11, so it is the channel and not the pitch that
    // decides.
    track.notes.push_back({0, 1, 36, 9, 100});
    EXPECT_TRUE(track.has_drums());
}

}  // namespace
}  // namespace tabkit
