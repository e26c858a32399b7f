// --format classic against tabcli itself: the same files and the same
// settings must give the same bytes. tabcli ends a conversion with 1 and an
// error with 255; korvala with 0 and 1, its message on standard error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

struct OptionSet {
    const char* name;
    std::vector<std::string> tabcli, korvala;
};

const OptionSet kOptionSets[] = {
    {"defaults", {}, {}},
    {"every line",
     {"-h", "-l", "-s", "-a"},
     {"--chord-names", "--channel-line", "--marker-line", "--analyse"}},
    {"raw fit", {"-r", "-f", "-c", "12"}, {"--raw", "--fit", "--columns", "12"}},
    {"trace",
     {"-d", "-c", "30", "-t", "3", "-g", "1"},
     {"--trace", "--columns=30", "--transpose=3", "--tuning=drop-d"}},
    {"no tab", {"-p", "-a", "-g", "2"}, {"--no-tab", "--analyse", "--tuning", "open-g"}},
    {"d modal",
     {"-g", "3", "-t", "-5", "-o", "-h"},
     {"--tuning", "d-modal", "--transpose", "-5", "--override", "--chord-names"}},
    {"capo", {"-t", "-2", "-a", "-l"}, {"--capo", "2", "--analyse", "--channel-line"}},
    {"capo traced", {"-d", "-t", "-3"}, {"--trace", "--capo", "3"}},
    {"standard named", {"-g", "0", "-c", "49"}, {"--tuning", "standard", "--columns", "49"}},
    // The report's lines are three characters a column.
    {"width", {"-c", "20", "-h"}, {"--width", "60", "--chord-names"}},
    {"width traced", {"-d", "-c", "49"}, {"--trace", "--width=149"}},
    {"width rounded down", {"-c", "10", "-l"}, {"--width", "32", "--channel-line"}},
    // Tunings tabcli has no number for: its strings moved by -t.
    {"half step down",
     {"-t", "1", "-a", "-h"},
     {"--tuning", "half-step-down", "--analyse", "--chord-names"}},
    {"whole step down", {"-t", "2"}, {"--tuning", "D2,G2,C3,F3,A3,D4"}},
    {"drop c", {"-g", "1", "-t", "2", "-a"}, {"--tuning", "drop-c", "--analyse"}},
    {"half step down with capo",
     {"-a"},
     {"--tuning", "half-step-down", "--capo", "1", "--analyse"}},
    // Every channel is in already.
    {"drums", {"-l"}, {"--drums", "--channel-line"}},
};

struct Fixture {
    std::string dir, name;
};

const Fixture kFixtures[] = {{REALWORLD_DIR, "duet.mid"},
                             {REALWORLD_DIR, "reel.mid"},
                             {REALWORLD_DIR, "waltz.mid"},
                             {DESKTOP_FIXTURES, "demo.mid"}};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(ClassicFormat, SameBytesAsTabcli) {
    for (const Fixture& f : kFixtures) {
        ScratchDir dir(std::string(SCRATCH_ROOT) + "/classic_" + f.name);
        dir.write(f.name, read_file(f.dir + "/" + f.name));
        for (const OptionSet& set : kOptionSets) {
            SCOPED_TRACE(f.name + std::string(": ") + set.name);
            auto t = run_program(TABCLI, with(set.tabcli, {f.name}), "", dir);
            auto k = run_program(
                KORVALA, with({"--format", "classic"}, with(set.korvala, {f.name})), "", dir);
            ASSERT_EQ(t.status, 1) << t.out;
            EXPECT_EQ(k.status, 0) << k.err;
            EXPECT_EQ(k.err, "");
            EXPECT_EQ(k.out, t.out);
        }
    }
}

TEST(ClassicFormat, FileOutputMatchesTabcliFileOutput) {
    ScratchDir dir(std::string(SCRATCH_ROOT) + "/classic_file");
    dir.write("reel.mid", read_file(std::string(REALWORLD_DIR) + "/reel.mid"));
    auto t = run_program(TABCLI, {"-n", "t.txt", "-d", "-h", "reel.mid"}, "", dir);
    auto k = run_program(
        KORVALA, {"-f", "classic", "-o", "k.txt", "--trace", "--chord-names", "reel.mid"}, "", dir);
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(k.status, 0);
    EXPECT_EQ(dir.read("k.txt"), dir.read("t.txt"));
}

// A file cut inside a track: tabcli writes what it read, then its error line
// and 255; korvala the same report, the message on standard error and 1.
TEST(ClassicFormat, DamagedFileKeepsTheReportAndMovesTheError) {
    ScratchDir dir(std::string(SCRATCH_ROOT) + "/classic_cut");
    std::string reel = read_file(std::string(REALWORLD_DIR) + "/reel.mid");
    dir.write("cut.mid", reel.substr(0, 100));  // inside the second of three tracks
    auto t = run_program(TABCLI, {"-a", "cut.mid"}, "", dir);
    auto k = run_program(KORVALA, {"-f", "classic", "--analyse", "cut.mid"}, "", dir);
    ASSERT_EQ(t.status, 255);
    EXPECT_EQ(k.status, 1);
    const std::string marker = "ERROR: ";
    std::size_t at = t.out.rfind(marker);
    ASSERT_NE(at, std::string::npos);
    std::string message = t.out.substr(at + marker.size());
    message.pop_back();  // its line end
    EXPECT_EQ(k.out, t.out.substr(0, at));
    EXPECT_EQ(k.err, "korvala: cut.mid: " + message + "\n");
}

// The reel's bass runs down to C2 (36): the report's strings start at 52, so
// one octave up puts the most notes on the neck, as tabcli -t 12 shows.
TEST(ClassicFormat, TransposeAutoPicksTheOctaveAndSaysSo) {
    ScratchDir dir(std::string(SCRATCH_ROOT) + "/classic_auto");
    dir.write("reel.mid", read_file(std::string(REALWORLD_DIR) + "/reel.mid"));
    auto t = run_program(TABCLI, {"-a", "-t", "12", "reel.mid"}, "", dir);
    auto k = run_program(KORVALA, {"-f", "classic", "--analyse", "--transpose", "auto", "reel.mid"},
                         "", dir);
    EXPECT_EQ(k.status, 0);
    EXPECT_EQ(k.out, t.out);
    EXPECT_EQ(k.err, "korvala: --transpose auto: +12 semitones (228 of 236 notes on the neck)\n");
}

}  // namespace
