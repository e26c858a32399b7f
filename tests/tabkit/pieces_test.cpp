// The writers' parallel paths against their single-thread ones: a song
// large enough to be split, and small pieces forced so that boundaries fall
// at bars, at system wraps, inside tempo changes and beside unplaced notes.

#include <gtest/gtest.h>

#include <sstream>

#include "first_difference.h"
#include "seeded_rng.h"
#include "tabkit/model/tuning.h"
#include "tabkit/runtime/parallel.h"
#include "tabkit/writers/ascii.h"
#include "tabkit/writers/json.h"

namespace tabkit {
namespace {

// Puts the process's budget back, so other tests run as they would alone.
struct Budget {
    explicit Budget(unsigned n) { set_thread_budget(n); }
    // Sets 0, not the budget found on entry, so two guards must not overlap: the inner one's end
    // would lift the outer one's limit too.
    ~Budget() { set_thread_budget(0); }
};

// Each tab points at its track inside song. Moving a Generated keeps the tracks where they are,
// but a copy's tabs still point into the source and have to be set again.
struct Generated {
    Song song;
    std::vector<TabTrack> tabs;
};

// Chords and single notes, stretches of empty bars, a meter that changes
// (mid-bar too), a tempo change every few beats, and placements with every
// reason a note may stay off the neck, frets of one to three digits.
Generated generated_song(uint64_t seed, std::size_t columns_per_track) {
    Rng rng{seed};
    Generated g;
    Song& song = g.song;
    song.file_name = "generated.mid";
    song.division = 96;
    song.tempo_map.push_back({0, 500000});
    song.time_signatures = {{0, 4, 4}};
    const int tracks = 3;
    for (int t = 0; t < tracks; t++) {
        Track& track = song.tracks.emplace_back();
        track.number = t + 1;
        track.name = "Part " + std::to_string(t + 1);
    }
    song.tracks.emplace_back().number = tracks + 1;  // no notes: a track with no columns
    Tick end = 0;
    for (int t = 0; t < tracks; t++) {
        Track& track = song.tracks[std::size_t(t)];
        TabTrack& tab = g.tabs.emplace_back();
        Tick tick = Tick(rng.below(400));
        for (std::size_t c = 0; c < columns_per_track; c++) {
            tick += rng.chance(3) ? Tick(rng.between(400, 4000)) : Tick(rng.between(1, 96));
            int notes = rng.chance(30) ? rng.between(2, 7) : 1;
            tab.columns.push_back({uint32_t(track.notes.size()), uint32_t(notes)});
            for (int n = 0; n < notes; n++) {
                track.notes.push_back({tick, uint32_t(rng.between(1, 200)),
                                       uint8_t(rng.between(20, 110)), uint8_t(t),
                                       uint8_t(rng.between(1, 127))});
                Placement p;
                if (rng.chance(8)) {
                    p.reason = Unplaced(rng.below(3));
                } else {
                    p.string = int8_t(rng.below(6));
                    p.fret = int8_t(rng.chance(2) ? rng.between(100, 127) : rng.below(22));
                }
                tab.placements.push_back(p);
            }
        }
        end = std::max(end, tick);
    }
    for (Tick at = 0; at < end; at += Tick(rng.between(50, 700)))
        song.tempo_map.push_back({at + 1, uint32_t(rng.between(250000, 1500000))});
    const TimeSignature meters[] = {{0, 3, 4}, {0, 6, 8}, {0, 4, 4}, {0, 5, 16}, {0, 7, 8}};
    for (Tick at = 0; at < end; at += Tick(rng.between(2000, 20000))) {
        TimeSignature ts = meters[rng.below(5)];
        ts.tick = at + Tick(rng.below(200));  // often mid-bar
        song.time_signatures.push_back(ts);
    }
    for (std::size_t t = 0; t < g.tabs.size(); t++) g.tabs[t].track = &song.tracks[t];
    g.tabs.push_back({&song.tracks.back(), {}, {}, {}});
    return g;
}

AsciiOptions ascii_options(int width, int spacing, std::size_t piece_columns) {
    AsciiOptions o;
    o.tuning = parse_tuning("drop-d");
    o.capo = 1;
    o.width = width;
    o.spacing = spacing;
    o.piece_columns = piece_columns;
    o.track_footer = [](const TabTrack& t) {
        return "Columns: " + std::to_string(t.columns.size()) + "\n";
    };
    return o;
}

std::string ascii(const Generated& g, unsigned threads, const AsciiOptions& o) {
    // Lives until the function returns, so the limit covers the whole write and is lifted before
    // the next run sets its own.
    Budget b(threads);
    std::ostringstream out;
    write_ascii(out, g.song, g.tabs, o);
    return out.str();
}

std::string json_text(const Generated& g, unsigned threads, std::size_t piece_notes) {
    Budget b(threads);
    JsonOptions o;
    o.piece_notes = piece_notes;
    o.track_stats = [](const TabTrack& t) { return nlohmann::json{{"columns", t.columns.size()}}; };
    std::ostringstream out;
    write_json(out, g.song, g.tabs, o);
    return out.str();
}

const Generated& large_song() {
    // Built on first use and shared by the tests. It is handed out as a const reference, so the
    // track pointers in its tabs stay good.
    static const Generated g = generated_song(10, 6000);  // 3 tracks, some 28000 notes
    return g;
}

TEST(WriterPieces, AsciiIsTheSameWhateverTheThreadsAndPieces) {
    const Generated& g = large_song();
    // Width 12 is narrower than some pieces: lone pieces overflow their
    // system, and most bars are split. The rhythm line adds rests and ties
    // to the pieces, proportional spacing widens them; chord names widen the
    // columns they label, and a piece starts with the chord last named before it.
    const struct {
        int width, spacing;
        bool rhythm, proportional, chord_names;
    } layouts[] = {
        {80, 1, false, false, false}, {80, 2, false, false, false}, {12, 1, false, false, false},
        {12, 2, false, false, false}, {80, 1, true, false, false},  {40, 1, true, true, false},
        {12, 2, true, true, false},   {80, 1, false, false, true},  {12, 1, true, true, true},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE("width " + std::to_string(l.width) + ", spacing " + std::to_string(l.spacing) +
                     (l.rhythm ? ", rhythm" : "") + (l.proportional ? ", proportional" : "") +
                     (l.chord_names ? ", chord names" : ""));
        auto options = [&](std::size_t piece_columns) {
            AsciiOptions o = ascii_options(l.width, l.spacing, piece_columns);
            o.rhythm = l.rhythm;
            o.proportional = l.proportional;
            o.chord_names = l.chord_names;
            return o;
        };
        const std::string want = ascii(g, 1, options(0));
        const struct {
            unsigned threads;
            std::size_t piece_columns;
        } cases[] = {{4, 0}, {15, 0}, {1, 1}, {1, 50}, {3, 1}, {8, 7}, {8, 333}};
        for (const auto& c : cases) {
            std::string got = ascii(g, c.threads, options(c.piece_columns));
            EXPECT_EQ(first_difference(got, want), "")
                << c.threads << " threads, pieces of " << c.piece_columns << " columns";
        }
    }
}

TEST(WriterPieces, JsonIsTheSameWhateverTheThreadsAndPieces) {
    const Generated& g = large_song();
    const std::string want = json_text(g, 1, 0);
    const struct {
        unsigned threads;
        std::size_t piece_notes;
    } cases[] = {{4, 0}, {15, 0}, {1, 1}, {4, 1}, {8, 5}, {3, 4096}, {8, 1000000}};
    for (const auto& c : cases) {
        std::string got = json_text(g, c.threads, c.piece_notes);
        EXPECT_EQ(first_difference(got, want), "")
            << c.threads << " threads, pieces of " << c.piece_notes << " notes";
    }
}

// A track whose onsets go back in time is one piece, even when pieces are asked for.
TEST(WriterPieces, OnsetsOutOfOrderStillMatch) {
    Generated g = generated_song(11, 300);
    // Swaps the column entries alone; notes and placements keep their order. Column 10 now leads
    // to a later onset than column 11, and column 200 to an earlier one than column 199.
    std::swap(g.tabs[1].columns[10], g.tabs[1].columns[200]);
    const std::string want_ascii = ascii(g, 1, ascii_options(80, 1, 0));
    const std::string want_json = json_text(g, 1, 0);
    EXPECT_EQ(first_difference(ascii(g, 4, ascii_options(80, 1, 3)), want_ascii), "");
    EXPECT_EQ(first_difference(json_text(g, 4, 3), want_json), "");
}

}  // namespace
}  // namespace tabkit
