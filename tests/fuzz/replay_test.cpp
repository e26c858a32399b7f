// Replays the fuzz target's seeds and every kept finding through the same
// in-process conversions the fuzzer runs: each must end with a result,
// refuse settings outside the layout's range, leave no file open, end in
// time, and a second run must write the same report. Under the sanitizer
// build this also checks every read and write.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "convert_input.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_in(const fs::path& dir) {
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

void replay(const std::vector<fs::path>& files) {
    ScratchDir dir(SCRATCH_DIR);
    fs::current_path(dir.path());  // a short relative name fits midi_filename
    for (const fs::path& f : files) {
        const std::string bytes = read_file(f);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        SCOPED_TRACE(f.filename().string() + " with " + describe_settings(data, bytes.size()));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(write_midi_part(data, bytes.size(), "input.mid"));
        ConvertResult r = run_conversion(data, bytes.size(), "input.mid", true, true);
        // The desktop program's next Open starts from what this run left.
        ConvertResult again = run_conversion(data, bytes.size(), "input.mid", false, true);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
        if (!r.settings_in_range) {
            EXPECT_GT(r.errors, 0) << "settings outside the layout's range not refused";
        }
        if (r.status == 0) {
            EXPECT_GT(r.errors, 0) << "stopped without a message";
        }
        EXPECT_FALSE(r.fd_leaked);
        EXPECT_EQ(again.status, r.status);
        EXPECT_EQ(again.first_error, r.first_error);
        EXPECT_TRUE(again.report == r.report) << "a second run wrote another report";
        EXPECT_LT(took, std::chrono::seconds(10));
    }
}

TEST(FuzzReplay, Seeds) {
    const auto files = inputs_in(fs::path(SEED_DIR) / "convert");
    ASSERT_FALSE(files.empty());
    replay(files);
}

TEST(FuzzReplay, Findings) {
    const auto files = inputs_in(fs::path(REGRESSION_DIR) / "convert");
    if (files.empty()) GTEST_SKIP() << "no finding kept";
    replay(files);
}

}  // namespace
