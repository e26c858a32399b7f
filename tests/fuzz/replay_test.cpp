// Replays the fuzz target's seeds and every kept finding through the same
// in-process conversion the fuzzer runs: each must end with a result, refuse
// settings outside the layout's range, leave no file open and end in time.
// Under the sanitizer build this also checks every read and write.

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
        ConvertResult r = convert_input(data, bytes.size(), "input.mid");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
        if (!r.settings_in_range) {
            EXPECT_GT(r.errors, 0) << "settings outside the layout's range not refused";
        }
        if (r.status == 0) {
            EXPECT_GT(r.errors, 0) << "stopped without a message";
        }
        EXPECT_FALSE(r.fd_leaked);
        EXPECT_LT(took, std::chrono::seconds(5));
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
