// Each test runs in a scratch directory of its own, which is the current
// directory, so the report file the conversion writes lands there.

#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "run_program.h"
#include "scripted_platform.h"
#include "tab.h"
#include "tabwin.h"

class WinTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir.emplace(std::filesystem::path(SCRATCH_ROOT) /
                    (std::string(info->test_suite_name()) + "." + info->name()));
        home = std::filesystem::current_path();
        std::filesystem::current_path(dir->path());
        reset_globals();
        reset_win_state();
        tab_startup(ui);
        ui.log.clear();
    }
    void TearDown() override {
        std::filesystem::current_path(home);
        reset_win_state();
        end_error_hook = nullptr;
    }

    std::string path(const std::string& name) const { return (dir->path() / name).string(); }

    // Opens the file through the menu, as a user answering the dialog with name.
    void open(const std::string& name) {
        ui.names.push_back(path(name));
        run_command(ui, CMD_OPEN);
    }

    ScriptedPlatform ui;
    std::optional<ScratchDir> dir;
    std::filesystem::path home;
};
