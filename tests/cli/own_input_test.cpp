// tabcli asked to write its report over the MIDI file it reads, under the
// same name or another one: refused before anything is opened for writing.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "run_program.h"

namespace {

Bytes one_note() {
    return smf(0, 96, {track(cat({note_on(0, 60), note_off(96, 60), end_of_track()}))});
}

// The names every case can use: song.mid, a hard link and a symbolic link to
// it, the same under a folder, and other.mid, a different file.
void plant_names(const ScratchDir& dir) {
    namespace fs = std::filesystem;
    dir.write("song.mid", one_note());
    dir.write("other.mid", one_note());
    fs::create_hard_link(dir.path() / "song.mid", dir.path() / "hard.mid");
    fs::create_symlink("song.mid", dir.path() / "soft.mid");
    fs::create_directory_symlink(".", dir.path() / "here");
}

struct OwnInputCase {
    std::string name;
    std::vector<std::string> args;
    std::string report;  // the -n word the message names
    std::string midi;    // the file name the message names
};

const OwnInputCase kCases[] = {
    {"same_name", {"-n", "song.mid", "song.mid"}, "song.mid", "song.mid"},
    {"file_name_first", {"song.mid", "-n", "song.mid"}, "song.mid", "song.mid"},
    {"other_spelling", {"-n", "./here/song.mid", "song.mid"}, "./here/song.mid", "song.mid"},
    {"hard_link", {"-h", "-n", "hard.mid", "song.mid"}, "hard.mid", "song.mid"},
    {"symbolic_link", {"-n", "soft.mid", "song.mid"}, "soft.mid", "song.mid"},
    {"midi_through_link", {"-n", "song.mid", "soft.mid"}, "song.mid", "soft.mid"},
    // The last file name is the one read, even when it comes after -n.
    {"later_file_name", {"-n", "song.mid", "other.mid", "song.mid"}, "song.mid", "song.mid"},
    {"with_version", {"-n", "song.mid", "-v", "song.mid"}, "song.mid", "song.mid"},
};

void PrintTo(const OwnInputCase& c, std::ostream* os) { *os << c.name; }

class TabcliOwnInput : public testing::TestWithParam<OwnInputCase> {};

TEST_P(TabcliOwnInput, IsRefusedAndLeftUntouched) {
    const OwnInputCase& c = GetParam();
    ScratchDir dir(std::string(SCRATCH_ROOT) + "/own_input_" + c.name);
    plant_names(dir);
    const auto r = run_program(TABCLI, c.args, "", dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "ERROR: Can't write report file '" + c.report + "' over the MIDI file '" +
                         c.midi + "'.\n");
    EXPECT_EQ(r.err, "");
    const Bytes midi = one_note();
    EXPECT_EQ(dir.read("song.mid"), std::string(midi.begin(), midi.end()));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "soft.mid"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TabcliOwnInput, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
