// tabcli on files made by other programs (csvmidi and abc2midi, from the .csv
// and .abc texts beside them): every track is read to its end and a full
// report comes out.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// Number of MTrk chunks, found by walking the chunk lengths of the file.
int count_track_chunks(const std::string& midi) {
    // The casts to uint8_t keep bytes of 0x80 and above from turning negative where char is
    // signed; the bytes 00 00 01 00 give 256.
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(midi[at])) << 24 | uint32_t(uint8_t(midi[at + 1])) << 16 |
               uint32_t(uint8_t(midi[at + 2])) << 8 | uint32_t(uint8_t(midi[at + 3]));
    };
    int tracks = 0;
    // The file header is walked like any chunk: its length of 6 takes the walk from 0 to 14, where
    // the first track starts. The bound keeps the tag and the length read by be32 inside the file.
    for (size_t at = 0; at + 8 <= midi.size(); at += 8 + be32(at + 4))
        if (midi.compare(at, 4, "MTrk") == 0) ++tracks;
    return tracks;
}

// The search resumes one character after a match, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class RealWorldFile : public testing::TestWithParam<std::string> {};

TEST_P(RealWorldFile, TraceReadsEveryTrackToItsEnd) {
    const std::string name = GetParam() + ".mid";
    const std::string midi = read_file(std::string(REALWORLD_DIR) + "/" + name);
    const int tracks = count_track_chunks(midi);
    // With no tracks the loop below would check nothing and the count of totals would match at 0.
    ASSERT_GT(tracks, 0);
    ScratchDir dir(std::string(SCRATCH_ROOT) + "/realworld_trace_" + GetParam());
    dir.write(name, midi);

    const auto r = run_program(TABCLI, {"-d", name}, "", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos);
    for (int i = 1; i <= tracks; ++i)
        EXPECT_NE(r.out.find("MIDI: track " + std::to_string(i) + ".\r\n"), std::string::npos) << i;
    // One total for each track shows that none was broken off early.
    EXPECT_EQ(count(r.out, "\r\nTotal track time: "), size_t(tracks));
    EXPECT_NE(r.out.find("Division = "), std::string::npos);
}

TEST_P(RealWorldFile, FullReportComesOut) {
    const std::string name = GetParam() + ".mid";
    const std::string midi = read_file(std::string(REALWORLD_DIR) + "/" + name);
    ScratchDir dir(std::string(SCRATCH_ROOT) + "/realworld_report_" + GetParam());
    dir.write(name, midi);

    const auto r = run_program(TABCLI, {"-h", "-l", "-s", "-a", name}, "", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // rfind limited to position 0 is a test of how the report starts, not a search through it.
    EXPECT_EQ(r.out.rfind(std::string(40, ' ') + "\n\n", 0), 0u);
    EXPECT_NE(r.out.find("\n\nFilename:     " + name + "\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("\r\nTrack "), std::string::npos);
    EXPECT_NE(r.out.find("\r\nChords:\r\n\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("\r\nNotes:\r\n------\r\n\r\nLowest note:  "), std::string::npos);
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos);
}

// Each value is a file's base name and also ends the scratch directory and test names, so it must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, RealWorldFile, testing::Values("waltz", "reel", "duet"),
                         [](const auto& info) { return info.param; });

}  // namespace
