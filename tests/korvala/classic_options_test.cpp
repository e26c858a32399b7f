// korvala's own options in --format classic, checked against tabcli where
// tabcli can say the same thing: a track left out is a track the report does
// not print; a channel left out, or a note merged into a column, is a file
// without that note, or with it at the column's tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "run_program.h"
#include "schema_check.h"

namespace {

const std::string kScratch = SCRATCH_ROOT;

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// ---- Tracks ------------------------------------------------------------------

// A default report: what precedes the first track, each track's text by its
// number, and the line that ends the tracks.
struct Sections {
    std::string before;
    std::map<int, std::string> tracks;
};

Sections sections_of(const std::string& report) {
    Sections s;
    std::size_t at = report.find("\nTrack ");
    s.before = report.substr(0, at == std::string::npos ? report.size() - 2 : at + 1);
    while (at != std::string::npos) {
        std::size_t from = at + 1;
        at = report.find("\nTrack ", from);
        std::size_t to = at == std::string::npos ? report.size() - 2 : at + 1;
        s.tracks[std::stoi(report.substr(from + 6))] = report.substr(from, to - from);
    }
    return s;
}

TEST(ClassicTracks, PrintOnlyTheChosenTracksUnderTheFileSummary) {
    const struct {
        std::string dir, name;
        std::vector<std::set<int>> choices;
    } cases[] = {
        {REALWORLD_DIR, "reel.mid", {{1}, {2}, {3}, {2, 3}}},
        {REALWORLD_DIR, "duet.mid", {{2}, {3}, {1, 3}}},
        {REALWORLD_DIR, "waltz.mid", {{1}, {2}}},
        {DESKTOP_FIXTURES, "demo.mid", {{1}, {2}}},
    };
    for (const auto& c : cases) {
        ScratchDir dir(kScratch + "/tracks_" + c.name);
        dir.write(c.name, read_file(c.dir + "/" + c.name));
        auto whole = run_program(TABCLI, {c.name}, "", dir);
        ASSERT_EQ(whole.status, 1);
        Sections s = sections_of(whole.out);
        for (const std::set<int>& chosen : c.choices) {
            std::string list, expected = s.before;
            for (int n : chosen) {
                if (!list.empty()) list += ',';
                list += std::to_string(n);
                if (s.tracks.count(n)) expected += s.tracks[n];
            }
            SCOPED_TRACE(c.name + " --tracks " + list);
            auto k = run_program(KORVALA, {"-f", "classic", "--tracks", list, c.name}, "", dir);
            EXPECT_EQ(k.status, 0) << k.err;
            EXPECT_EQ(k.out, expected + "\r\n");
        }
    }
}

// ---- Channels and merged columns ---------------------------------------------

struct Hit {
    uint32_t tick;
    uint8_t pitch, channel;  // channel 0..15
};

// One track of note-ons (the report needs no note-offs), division 96.
Bytes hits_song(std::vector<Hit> hits) {
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.tick < b.tick; });
    Bytes events = cat({{0x00}, meta_text(0x03, "Hits")});
    uint32_t now = 0;
    for (const Hit& h : hits) {
        append(events, {note_on(h.tick - now, h.pitch, 0x50, h.channel)});
        now = h.tick;
    }
    append(events, {end_of_track()});
    return smf(0, 96, {track(events)});
}

// Bars every 384 ticks; lines of ten columns with --columns 10. Channel 2
// notes sit alone at some ticks, share others with channel 1, and one lies
// just before a bar line; channel 10 has a drum of its own.
const std::vector<Hit> kMixed = {
    {0, 64, 0},   {0, 45, 1},   {48, 67, 1},  {96, 69, 0},   {150, 71, 1},  {200, 72, 0},
    {200, 60, 1}, {380, 62, 1}, {400, 74, 0}, {500, 36, 9},  {520, 76, 0},  {700, 40, 1},
    {760, 64, 0}, {800, 67, 0}, {900, 42, 9}, {1000, 69, 0}, {1200, 71, 1}, {1300, 72, 0},
};

std::vector<Hit> only(const std::vector<Hit>& hits, std::set<int> channels) {
    std::vector<Hit> out;
    for (const Hit& h : hits)
        if (channels.count(h.channel)) out.push_back(h);
    return out;
}

// Runs korvala on the song and tabcli on the song it stands for, both under
// one name in directories of their own, and compares the reports.
void expect_same_report(const std::string& name, const std::vector<Hit>& song,
                        const std::vector<Hit>& meant, const std::vector<std::string>& korvala_args,
                        const std::vector<std::string>& tabcli_args) {
    ScratchDir k_dir(kScratch + "/" + name + "_k"), t_dir(kScratch + "/" + name + "_t");
    k_dir.write("song.mid", hits_song(song));
    t_dir.write("song.mid", hits_song(meant));
    auto t = run_program(TABCLI, with(tabcli_args, {"song.mid"}), "", t_dir);
    auto k =
        run_program(KORVALA, with({"-f", "classic"}, with(korvala_args, {"song.mid"})), "", k_dir);
    ASSERT_EQ(t.status, 1);
    EXPECT_EQ(k.status, 0) << k.err;
    EXPECT_EQ(k.out, t.out);
}

TEST(ClassicChannels, ALeftOutNoteIsAsIfTheFileHadNone) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::set<int> kept;  // channels 0..15
    } cases[] = {
        {"ch1", {"--channels", "1"}, {0}},
        {"ch2", {"--channels", "2"}, {1}},
        {"ch2_10", {"--channels", "2,10"}, {1, 9}},
        // --drums keeps nothing more than the channels named.
        {"ch1_drums", {"--channels", "1", "--drums"}, {0}},
        {"drums", {"--drums"}, {0, 1, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same_report(c.name, kMixed, only(kMixed, c.kept),
                           with(c.args, {"--columns", "10", "--channel-line", "--chord-names"}),
                           {"-c", "10", "-l", "-h"});
    }
}

// Division 96 at 120 bpm: 5.2 ms a tick. A chord strummed over 12 ticks
// (62.5 ms), another over 4 across a bar line's tick, and single notes.
const std::vector<Hit> kStrummed = {
    {0, 64, 0},   {6, 67, 0},   {12, 71, 0},  {96, 72, 0},  {192, 62, 0}, {196, 66, 1},
    {200, 69, 0}, {382, 64, 0}, {386, 67, 0}, {480, 76, 0}, {490, 79, 0}, {600, 60, 0},
};

std::vector<Hit> gathered(std::vector<Hit> hits, uint32_t window_ticks) {
    uint32_t first = 0;
    bool open = false;
    for (Hit& h : hits) {
        if (open && h.tick - first <= window_ticks) {
            h.tick = first;
            continue;
        }
        first = h.tick;
        open = true;
    }
    return hits;
}

TEST(ClassicMerge, AMergedNoteIsAsIfAtItsColumnsTick) {
    const struct {
        const char* name;
        std::string ms;
        uint32_t window_ticks;  // what ms covers at 5.2 ms a tick
        std::set<int> channels;
    } cases[] = {
        {"merge_none", "5", 0, {0, 1}},
        {"merge_30", "30", 5, {0, 1}},
        {"merge_70", "70", 13, {0, 1}},
        {"merge_70_ch1", "70", 13, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--merge", c.ms, "--columns", "10", "--chord-names"};
        if (c.channels.size() == 1) args = with(args, {"--channels", "1"});
        expect_same_report(c.name, kStrummed, gathered(only(kStrummed, c.channels), c.window_ticks),
                           args, {"-c", "10", "-h"});
    }
}

// ---- The playable placement in the report's layout -------------------------------

struct Block {
    std::vector<std::string> strings;  // six lines, the highest string first
    std::vector<std::string> names;    // the chord rows
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// The first of six string lines of one length, in columns of three.
bool starts_block(const std::vector<std::string>& lines, std::size_t i) {
    if (i + 6 > lines.size() || lines[i].empty() || lines[i].size() % 3 != 0) return false;
    if (lines[i][0] != '|' && lines[i][0] != '-') return false;
    for (std::size_t s = 1; s < 6; ++s)
        if (lines[i + s].size() != lines[i].size()) return false;
    return true;
}

// The report as its text outside the tab, and its blocks.
std::pair<std::string, std::vector<Block>> blocks_of(const std::string& report) {
    std::vector<std::string> lines = lines_of(report);
    std::string text;
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!starts_block(lines, i)) {
            text += lines[i] + "\n";
            continue;
        }
        Block b;
        for (int s = 0; s < 6; ++s) b.strings.push_back(lines[i++]);
        for (; i < lines.size() && !lines[i].empty(); ++i) b.names.push_back(lines[i]);
        blocks.push_back(b);
    }
    return {text, blocks};
}

std::string cell(const std::string& line, std::size_t col) { return line.substr(3 * col, 3); }

bool is_note_column(const Block& b, std::size_t col) {
    const std::string top = cell(b.strings[0], col), second = cell(b.strings[1], col);
    return top != "| |" && top != "--|" && top != "|--" && second != "|K-" && second != "-K|";
}

std::string chord_at(const Block& b, std::size_t col) {
    std::string name;
    for (const std::string& row : b.names) name += cell(row, col);
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    return name;
}

// The six cells of a column as the report lays out the playable placement
// of its notes: every placed note at its string and fret; a column that
// places none is marked by its last note, low when below the neck.
std::vector<std::string> cells_for(const nlohmann::json& column) {
    enum { Empty, Note, Low, Unplaced } info = Empty;
    std::vector<int> frets(6, -1);
    for (const auto& n : column.at("notes")) {
        if (!n.contains("string")) {
            if (info != Note) info = n.at("unplaced") == "below-neck" ? Low : Unplaced;
            continue;
        }
        frets[std::size_t(n.at("string").get<int>() - 1)] = n.at("fret");
        info = Note;
    }
    std::vector<std::string> out;
    for (std::size_t s = 0; s < 6; ++s) {
        char text[8];
        if (info == Low)
            std::snprintf(text, sizeof text, "%s", s == 5 ? "-?-" : "---");
        else if (info == Unplaced)
            std::snprintf(text, sizeof text, "%s", s == 0 ? "-?-" : "---");
        else if (frets[s] < 0)
            std::snprintf(text, sizeof text, "---");
        else
            std::snprintf(text, sizeof text, frets[s] < 10 ? "-%d-" : "-%d", frets[s]);
        out.push_back(text);
    }
    return out;
}

// Same layout as the classic report, strings and frets as korvala's JSON
// places the same notes, and chord names from those frets.
TEST(ClassicPlayable, TheReportsLayoutWithThePlayablePlacement) {
    const struct {
        std::string dir, name;
    } cases[] = {{REALWORLD_DIR, "reel.mid"},
                 {REALWORLD_DIR, "duet.mid"},
                 {REALWORLD_DIR, "waltz.mid"},
                 {DESKTOP_FIXTURES, "demo.mid"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir(kScratch + "/playable_" + c.name);
        dir.write(c.name, read_file(c.dir + "/" + c.name));
        auto classic = run_program(KORVALA, {"-f", "classic", "--chord-names", c.name}, "", dir);
        auto playable = run_program(
            KORVALA, {"-f", "classic", "--fingering", "playable", "--chord-names", c.name}, "",
            dir);
        auto json = run_program(KORVALA,
                                {"-f", "json", "--fingering", "playable", "--classic-strings",
                                 "--drums", "--instrument", "guitar", c.name},
                                "", dir);
        ASSERT_EQ(playable.status, 0) << playable.err;
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(schema_problems_of(dir, "playable.json", json.out), "");
        auto [classic_text, classic_blocks] = blocks_of(classic.out);
        auto [playable_text, playable_blocks] = blocks_of(playable.out);
        EXPECT_EQ(playable_text.substr(0, playable_text.rfind("Chords:")),
                  classic_text.substr(0, classic_text.rfind("Chords:")));
        ASSERT_EQ(playable_blocks.size(), classic_blocks.size());

        std::vector<nlohmann::json> columns;  // of every track, in report order
        const nlohmann::json document = nlohmann::json::parse(json.out);
        for (const auto& t : document.at("tracks"))
            for (const auto& col : t.at("columns")) columns.push_back(col);
        std::map<std::vector<std::string>, std::string>
            named;  // classic columns' names by their cells
        for (const Block& b : classic_blocks)
            for (std::size_t col = 0; col < b.strings[0].size() / 3; ++col) {
                std::vector<std::string> cells;
                for (const std::string& line : b.strings) cells.push_back(cell(line, col));
                named[cells] = chord_at(b, col);
            }

        std::size_t next = 0, fretted = 0, names_checked = 0;
        for (std::size_t i = 0; i < playable_blocks.size(); ++i) {
            const Block& p = playable_blocks[i];
            const Block& k = classic_blocks[i];
            ASSERT_EQ(p.strings[0].size(), k.strings[0].size()) << "block " << i;
            for (std::size_t col = 0; col < p.strings[0].size() / 3; ++col) {
                ASSERT_EQ(is_note_column(p, col), is_note_column(k, col))
                    << "block " << i << " col " << col;
                std::vector<std::string> cells;
                for (const std::string& line : p.strings) cells.push_back(cell(line, col));
                if (!is_note_column(p, col)) {
                    for (std::size_t s = 0; s < 6; ++s)
                        EXPECT_EQ(cells[s], cell(k.strings[s], col));
                    continue;
                }
                ASSERT_LT(next, columns.size());
                EXPECT_EQ(cells, cells_for(columns[next++])) << "block " << i << " col " << col;
                fretted++;
                auto n = named.find(cells);
                if (n != named.end()) {
                    EXPECT_EQ(chord_at(p, col), n->second) << "block " << i << " col " << col;
                    names_checked++;
                }
            }
        }
        EXPECT_EQ(next, columns.size());
        EXPECT_GT(fretted, 0u);
        EXPECT_GT(names_checked, 0u);
    }
}

// Two notes a column on the top string's pitch class: the report plays both
// on the top string, losing the first; the playable placement keeps both,
// and an A minor shape (A2 E3 A3 C4 E4, sounding) is named as one.
TEST(ClassicPlayable, KeepsTheNotesTheReportOverwritesAndNamesTheChord) {
    ScratchDir dir(kScratch + "/playable_small");
    // Report pitches are an octave above sounding: 76 is the open top string.
    dir.write("song.mid", hits_song({{0, 76, 0},
                                     {0, 81, 0},
                                     {96, 57, 0},
                                     {96, 64, 0},
                                     {96, 69, 0},
                                     {96, 72, 0},
                                     {96, 76, 0}}));
    auto classic =
        run_program(KORVALA, {"-f", "classic", "--chord-names", "--stats", "song.mid"}, "", dir);
    auto playable = run_program(
        KORVALA,
        {"-f", "classic", "--fingering", "playable", "--chord-names", "--stats", "song.mid"}, "",
        dir);
    ASSERT_EQ(playable.status, 0) << playable.err;
    auto [classic_text, classic_blocks] = blocks_of(classic.out);
    auto [text, blocks] = blocks_of(playable.out);
    ASSERT_EQ(blocks.size(), 1u);
    // The hand stays at the fifth fret for the chord: the A minor barre.
    EXPECT_EQ(blocks[0].strings,
              (std::vector<std::string>{"|---5------|", "|K--5--5--K|", "|R-----5--R|",
                                        "|V-----7--V|", "|L-----7--L|", "|------5---|"}));
    EXPECT_EQ(chord_at(blocks[0], 2), "Am");
    EXPECT_NE(
        classic_text.find("Track 1: 7 notes, 6 placed, 1 unplaced (0 below the neck, 0 beyond "
                          "the frets, 1 with no free string)"),
        std::string::npos)
        << classic_text;
    EXPECT_NE(text.find("Track 1: 7 notes, 7 placed, 0 unplaced"), std::string::npos) << text;
}

// ---- --stats -------------------------------------------------------------------------

std::string stats_figures(const std::string& line, const std::string& start) {
    std::size_t at = line.find(start);
    if (at == std::string::npos) return "";
    std::string rest = line.substr(at + start.size());
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || rest.back() == '.'))
        rest.pop_back();
    return rest;
}

// The playable summary of the report is the one the ASCII tab gives for the
// same notes and strings; it follows the report in the report's line style.
TEST(ClassicStats, SummaryFollowsTheReportWithTheFiguresOfTheTab) {
    const struct {
        std::string file;
        std::vector<std::string> choice;
    } cases[] = {
        {"reel.mid", {"--tracks", "2"}},
        {"reel.mid", {"--tracks", "3", "--transpose", "12"}},
        {"duet.mid", {"--tracks", "2-3", "--merge", "40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + testing::PrintToString(c.choice));
        ScratchDir dir(kScratch + "/stats_" + c.file);
        dir.write(c.file, read_file(std::string(REALWORLD_DIR) + "/" + c.file));
        auto report = run_program(
            KORVALA,
            with({"-f", "classic", "--fingering", "playable", "--stats"}, with(c.choice, {c.file})),
            "", dir);
        auto plain = run_program(
            KORVALA, with({"-f", "classic", "--fingering", "playable"}, with(c.choice, {c.file})),
            "", dir);
        auto ascii =
            run_program(KORVALA,
                        with({"--classic-strings", "--drums", "--stats", "--instrument", "guitar"},
                             with(c.choice, {c.file})),
                        "", dir);
        ASSERT_EQ(report.status, 0) << report.err;
        ASSERT_EQ(report.out.rfind(plain.out, 0), 0u);
        std::string summary = report.out.substr(plain.out.size());
        ASSERT_EQ(summary.rfind("Playability:\r\n------------\r\n\r\n", 0), 0u) << summary;
        EXPECT_EQ(summary.substr(summary.size() - 5), ".\r\n\r\n");
        std::vector<std::string> ours, theirs;
        for (const std::string& line : lines_of(summary))
            if (line.rfind("Track ", 0) == 0) ours.push_back(stats_figures(line, ": "));
        for (const std::string& line : lines_of(ascii.out))
            if (line.rfind("Playability: ", 0) == 0)
                theirs.push_back(stats_figures(line, "Playability: "));
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, theirs);
    }
}

}  // namespace
