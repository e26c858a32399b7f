// Each test runs in a scratch directory of its own, which is the current
// directory, so the report file the conversion writes lands there. The
// directory has a short path: a MIDI file's path must fit in 99 characters.

#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "run_program.h"
#include "scripted_platform.h"
#include "tab.h"
#include "tabwin.h"

inline std::filesystem::path short_scratch_path(const std::string& prefix) {
    static int serial = 0;
    return std::filesystem::temp_directory_path() /
           (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
}

class WinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.emplace(short_scratch_path("tabwin"));
        real = std::filesystem::canonical(dir->path());
        home = std::filesystem::current_path();
        std::filesystem::current_path(dir->path());
        reset_globals();
        reset_win_state();
        tab_startup(ui);
        ui.log.clear();
    }
    void TearDown() override {
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir->path());
        reset_win_state();
        end_error_hook = nullptr;
    }

    // As the current directory names it.
    std::string path(const std::string& name) const { return (real / name).string(); }

    // Opens the file through the menu, as a user answering the dialog with name.
    void open(const std::string& name) {
        ui.names.push_back(path(name));
        run_command(ui, CMD_OPEN);
    }

    ScriptedPlatform ui;
    std::optional<ScratchDir> dir;
    std::filesystem::path real;
    std::filesystem::path home;
};
