// tabcli where its output cannot be written whole: a full device, a closed
// standard output, a file size limit and a full file system. The run must say
// so and end with status 255, never pass a cut-short report off as complete.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "run_program.h"

namespace {

using Args = std::vector<std::string>;

Bytes one_note() {
    return smf(0, 96, {track(cat({note_on(0, 60), note_off(96, 60), end_of_track()}))});
}

// Some 90 KB of report with -c 10 -h: more than the report buffer holds, so
// writes fail while the run goes on, not only at the last flush.
Bytes long_song() {
    Bytes events;
    for (int i = 0; i < 3208; ++i) append(events, {note_on(i == 0 ? 0 : 96, 76)});
    return smf(0, 96, {track(cat({events, end_of_track()}))});
}

// A track that promises more than the file holds, after a long first one:
// the report so far is written, then the run ends with an error.
Bytes long_song_then_error() {
    Bytes events;
    for (int i = 0; i < 3208; ++i) append(events, {note_on(i == 0 ? 0 : 96, 76)});
    return cat({smf(1, 96, {track(cat({events, end_of_track()}))}, 2),
                track_with_length(20, cat({note_on(0, 60), {0x60}}))});
}

const std::string kFullStdout = "ERROR: Can't write standard output: No space left on device.\n";
const std::string kClosedStdout = "ERROR: Can't write standard output: Bad file descriptor.\n";
const std::string kFullFile =
    "ERROR: Can't write report file '/dev/full': No space left on device.\n";

struct WriteErrorCase {
    std::string name;
    Args wrapper;  // how with_stdio sets up the program's standard output
    Args args;     // tabcli's own arguments
    Bytes midi;    // song.mid
    int status;
    std::string out;
    std::string err;
};

const WriteErrorCase kCases[] = {
    // Standard output is the report, or carries the usage text or an error line.
    {"long_report_to_full_stdout",
     {"--stdout", "/dev/full"},
     {"-c", "10", "-h", "song.mid"},
     long_song(),
     255,
     "",
     kFullStdout},
    {"short_report_to_full_stdout",
     {"--stdout", "/dev/full"},
     {"song.mid"},
     one_note(),
     255,
     "",
     kFullStdout},
    {"report_then_error_to_full_stdout",
     {"--stdout", "/dev/full"},
     {"-c", "10", "-h", "song.mid"},
     long_song_then_error(),
     255,
     "",
     kFullStdout},
    {"usage_to_full_stdout", {"--stdout", "/dev/full"}, {}, {}, 255, "", kFullStdout},
    {"error_line_to_full_stdout",
     {"--stdout", "/dev/full"},
     {"missing.mid"},
     {},
     255,
     "",
     kFullStdout},
    {"version_to_full_stdout", {"--stdout", "/dev/full"}, {"-v"}, {}, 255, "", kFullStdout},
    {"report_to_closed_stdout",
     {"--close-stdout"},
     {"-h", "song.mid"},
     one_note(),
     255,
     "",
     kClosedStdout},
    {"usage_to_closed_stdout", {"--close-stdout"}, {"-x"}, {}, 255, "", kClosedStdout},
    // The report file would take the closed descriptor and the error line with it.
    {"error_line_to_closed_stdout_with_report_file",
     {"--close-stdout"},
     {"-n", "out.tab", "missing.mid"},
     {},
     255,
     "",
     kClosedStdout},

    // The -n file fails; standard output still takes the error line.
    {"long_report_to_full_file",
     {},
     {"-c", "10", "-h", "-n", "/dev/full", "song.mid"},
     long_song(),
     255,
     kFullFile,
     ""},
    {"short_report_to_full_file",
     {},
     {"-n", "/dev/full", "song.mid"},
     one_note(),
     255,
     kFullFile,
     ""},
    {"version_to_full_file", {}, {"-n", "/dev/full", "-v"}, {}, 255, kFullFile, ""},
    {"echo_to_full_file_then_error",
     {},
     {"-n", "/dev/full", "-d", "missing.mid"},
     {},
     255,
     "ERROR: Can't open MIDI file 'missing.mid'.\r\n\n" + kFullFile,
     ""},
    {"echo_to_full_first_file",
     {},
     {"-n", "/dev/full", "-d", "-n", "b.tab", "song.mid"},
     one_note(),
     255,
     kFullFile,
     ""},
    {"report_file_too_large",
     {"--fsize", "4096"},
     {"-c", "10", "-h", "-n", "out.tab", "song.mid"},
     long_song(),
     255,
     "ERROR: Can't write report file 'out.tab': File too large.\n",
     ""},
    // The error line about the file is lost with standard output: both go to standard error.
    {"full_file_and_full_stdout",
     {"--stdout", "/dev/full"},
     {"-n", "/dev/full", "song.mid"},
     one_note(),
     255,
     "",
     kFullFile + kFullStdout},
};

void PrintTo(const WriteErrorCase& c, std::ostream* os) { *os << c.name; }

Run run_tabcli(const Args& wrapper, const Args& args, const ScratchDir& dir) {
    Args words = wrapper;
    words.push_back(TABCLI);
    words.insert(words.end(), args.begin(), args.end());
    return run_program(WITH_STDIO, words, "", dir);
}

class TabcliWriteError : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(TabcliWriteError, IsReported) {
    const WriteErrorCase& c = GetParam();
    ScratchDir dir(std::string(SCRATCH_ROOT) + "/write_error_" + c.name);
    if (!c.midi.empty()) dir.write("song.mid", c.midi);
    const auto r = run_tabcli(c.wrapper, c.args, dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, TabcliWriteError, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// A file system of a few pages: the long report fills it.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(const std::filesystem::path& at) : at_(at) {
        std::filesystem::create_directories(at_);
        if (mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=16k") == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) umount(at_.c_str());
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string error_;
};

TEST(TabcliFullFileSystem, IsReported) {
    const std::string root = std::string(SCRATCH_ROOT) + "/write_error_full_file_system";
    umount((root + "/disk").c_str());  // left mounted by a run that was killed
    ScratchDir dir(root);
    dir.write("song.mid", long_song());
    SmallFileSystem disk(dir.path() / "disk");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();

    const Args args = {"-c", "10", "-h", "song.mid"};
    Args to_file = {"-n", "disk/out.tab"};
    to_file.insert(to_file.end(), args.begin(), args.end());
    ::Run r = run_tabcli({}, to_file, dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "ERROR: Can't write report file 'disk/out.tab': No space left on device.\n");
    EXPECT_EQ(r.err, "");

    std::filesystem::remove(dir.path() / "disk/out.tab");
    r = run_tabcli({"--stdout", "disk/out.tab"}, args, dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, kFullStdout);
}

}  // namespace
