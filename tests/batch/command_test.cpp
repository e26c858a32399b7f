// korvala batch with korvala's own conversion: the program as users run it
// (its streams), and the options its resume journal tells apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "run_program.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string kScratch = SCRATCH_ROOT;

std::string reel() { return read_file(fs::path(REALWORLD_DIR) / "reel.mid"); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Started with a standard descriptor closed, korvala must not hand its number
// to the summary or an output: the final line would land in the file.
TEST(KorvalaBatchStreams, ClosedDescriptorsStayOutOfFiles) {
    for (const char* closing : {"2>&-", "1>&- 2>&-", "0<&- 1>&- 2>&-"}) {
        SCOPED_TRACE(closing);
        ScratchDir dir(kScratch + "/closed_streams");
        fs::create_directories(dir.path() / "in");
        dir.write("in/a.mid", reel());
        const std::string command =
            std::string("exec \"$0\" batch in -o out --no-progress --summary s.jsonl ") + closing;
        const ::Run r = run_program("/bin/sh", {"-c", command, KORVALA}, "", dir);
        EXPECT_EQ(r.status, 0);
        const std::vector<std::string> lines = lines_of(dir.read("s.jsonl"));
        ASSERT_EQ(lines.size(), 2u);
        for (const std::string& line : lines) EXPECT_TRUE(json::accept(line)) << line;
        EXPECT_EQ(json::parse(lines.back())["record"], "totals");
        EXPECT_EQ(dir.read("out/a.txt").rfind("korvala", 0), std::string::npos);
    }
}

std::string fingerprint_of(const std::vector<std::string>& words) {
    std::vector<std::string> all{"in"};
    all.insert(all.end(), words.begin(), words.end());
    return korvala::fingerprint(korvala::parse_batch_options(all).options);
}

// --resume keeps an output only when the options would write the same bytes:
// each pair writes different ones, so their fingerprints must differ.
TEST(KorvalaBatchFingerprint, TellsApartOptionsThatChangeTheOutput) {
    using Words = std::vector<std::string>;
    const struct {
        Words a, b;
    } cases[] = {
        // The report places by its own rule unless playable is asked for.
        {{"-f", "classic"}, {"-f", "classic", "--fingering", "playable"}},
        {{"--merge", "99.999951"}, {"--merge", "100"}},
        {{"--merge", "0.1"}, {"--merge", "0.10000000000000002"}},
        {{"--capo", "1"}, {"--capo", "2"}},
        {{"-f", "json"}, {"-f", "json", "--stats"}},
        {{"--fingering", "classic"}, {}},
        {{"--max-fret", "12"}, {"--max-fret", "13"}},
        {{"--tracks", "1"}, {"--tracks", "1,2"}},
    };
    for (const auto& c : cases)
        EXPECT_NE(fingerprint_of(c.a), fingerprint_of(c.b))
            << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
    // And what only shares out the work is no part of it.
    EXPECT_EQ(fingerprint_of({"--threads", "4"}), fingerprint_of({}));
}

std::map<std::string, std::string> statuses(const std::string& summary) {
    std::map<std::string, std::string> by_output;
    for (const std::string& line : lines_of(summary)) {
        const json j = json::parse(line);
        if (j["record"] == "file") by_output[j["output"]] = j["status"];
    }
    return by_output;
}

// End to end: a second run with other options converts again, one with the
// same skips, and a file name that is not UTF-8 goes through both.
TEST(KorvalaBatchFingerprint, ResumeRedoesWhatOtherOptionsChange) {
    ScratchDir dir(kScratch + "/resume_options");
    fs::create_directories(dir.path() / "in");
    dir.write("in/caf\xe9.mid", reel());
    auto batch = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"batch",         "in",        "-o",     "out",
                                      "--no-progress", "--summary", "s.jsonl"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ::Run r = run_program(KORVALA, args, "", dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return statuses(dir.read("s.jsonl"));
    };
    const std::string out = "caf\xef\xbf\xbd.tab";
    EXPECT_EQ(batch({"-f", "classic"})[out], "ok");
    const std::string classic = dir.read("out/caf\xe9.tab");
    EXPECT_EQ(batch({"-f", "classic", "--resume"})[out], "skipped");
    EXPECT_EQ(batch({"-f", "classic", "--fingering", "playable", "--resume"})[out], "ok");
    EXPECT_NE(dir.read("out/caf\xe9.tab"), classic);
    EXPECT_EQ(batch({"-f", "classic", "--fingering", "playable", "--resume"})[out], "skipped");
}

}  // namespace
