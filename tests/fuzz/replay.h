// Replays kept fuzz inputs through a fuzz target's check (fuzz/checks.h):
// the committed seeds and the findings kept as regression fixtures.

#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "checks.h"
#include "run_program.h"

using Check = std::string (*)(const uint8_t*, std::size_t);

inline std::vector<std::filesystem::path> inputs_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Each input must pass the check, and in a few seconds even under the
// sanitizers: the fuzzer's own limit is ten.
inline void replay(Check check, const std::vector<std::filesystem::path>& files) {
    ASSERT_TRUE(make_scratch_dir("tabreplay"));
    for (const auto& f : files) {
        const std::string bytes = read_file(f);
        InScratchDir in_scratch;
        ASSERT_TRUE(in_scratch.ok());
        const auto start = std::chrono::steady_clock::now();
        const std::string failure =
            check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(failure, "") << f.filename();
        EXPECT_LT(took, std::chrono::seconds(5)) << f.filename();
    }
}

inline void replay_seeds(Check check, const char* target) {
    const auto files = inputs_in(std::filesystem::path(SEED_DIR) / target);
    ASSERT_FALSE(files.empty()) << "no seeds for " << target;
    replay(check, files);
}

inline void replay_findings(Check check, const char* target) {
    const auto files = inputs_in(std::filesystem::path(REGRESSION_DIR) / target);
    if (files.empty()) GTEST_SKIP() << "no finding kept for " << target;
    replay(check, files);
}
