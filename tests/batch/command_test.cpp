// korvala batch with korvala's own conversion: the program as users run it
// (its streams), and the options its resume journal tells apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
