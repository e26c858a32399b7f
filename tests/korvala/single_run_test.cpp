// One korvala run where things are not as they should be: an output that is
// a FIFO, a device or a link, a file with its own permissions, a signal in
// the middle, closed or full standard streams, hostile option values and
// files whose bytes lie outside MIDI's ranges.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "midi_bytes.h"
#include "run_program.h"
#include "schema_check.h"
#include "songs.h"

namespace fs = std::filesystem;

namespace {

const std::string kScratch = SCRATCH_ROOT;

// korvala run by the shell, for redirections run_program does not make:
// `redirect` follows the command, as in "2>&-" or ">/dev/full".
Run run_redirected(const ScratchDir& dir, const std::vector<std::string>& args,
                   const std::string& redirect) {
    std::vector<std::string> words{"-c", "exec \"$0\" \"$@\" " + redirect, KORVALA};
    words.insert(words.end(), args.begin(), args.end());
    return run_program("/bin/sh", words, "", dir);
}

mode_t lstat_mode(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string tab_of_small_song(const ScratchDir& dir) {
    auto r = run_program(KORVALA, {"song.mid"}, "", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Only a regular file (or a missing one) is replaced through a temporary
// file; a FIFO or a device is written into and stays what it was; a link is
// followed and kept.
TEST(KorvalaOutputKinds, WritesIntoFifosAndDevicesAndFollowsLinks) {
    ScratchDir dir(kScratch + "/output_kinds");
    dir.write("song.mid", small_song());
    const std::string tab = tab_of_small_song(dir);

    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    std::string from_pipe;
    std::thread reader([&] { from_pipe = read_file(dir.path() / "pipe"); });
    auto to_pipe = run_program(KORVALA, {"-o", "pipe", "song.mid"}, "", dir);
    reader.join();
    EXPECT_EQ(to_pipe.status, 0) << to_pipe.err;
    EXPECT_EQ(from_pipe, tab);
    EXPECT_TRUE(S_ISFIFO(lstat_mode(dir.path() / "pipe")));

    fs::create_directory(dir.path() / "real");
    dir.write("real/tab.txt", std::string("an earlier tab\n"));
    fs::create_symlink("real/tab.txt", dir.path() / "link.txt");
    fs::create_symlink("/dev/null", dir.path() / "null");
    fs::create_symlink("nowhere.txt", dir.path() / "dangling.txt");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"-o", "link.txt", "song.mid"}, 0, "", ""},
        {{"-o", "/dev/null", "song.mid"}, 0, "", ""},
        {{"-o", "null", "song.mid"}, 0, "", ""},
        {{"-o", "-", "song.mid"}, 0, tab, ""},
        {{"--output=-", "--list", "song.mid"},
         0,
         run_program(KORVALA, {"--list", "song.mid"}, "", dir).out,
         ""},
        {{"-o", "dangling.txt", "song.mid"},
         2,
         "",
         "korvala: -o: dangling.txt is a link to a missing file\n"},
        {{"-o", "real", "song.mid"}, 2, "", "korvala: -o: real is a directory\n"},
        {{"-o", "/dev/full", "song.mid"}, 1, "", "korvala: /dev/full: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = run_program(KORVALA, c.args, "", dir);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // A link to the process's own standard output, a pipe here: written
    // into, the link and the pipe left as they were.
    fs::create_symlink("/proc/self/fd/1", dir.path() / "stdout");
    auto through =
        run_program("/bin/sh", {"-c", "\"$0\" -o stdout song.mid | cat", KORVALA}, "", dir);
    EXPECT_EQ(through.status, 0) << through.err;
    EXPECT_EQ(through.out, tab);
    EXPECT_TRUE(S_ISLNK(lstat_mode(dir.path() / "stdout")));
    EXPECT_TRUE(S_ISLNK(lstat_mode(dir.path() / "link.txt")));
    EXPECT_EQ(dir.read("real/tab.txt"), tab);
    EXPECT_TRUE(S_ISLNK(lstat_mode(dir.path() / "null")));
    EXPECT_TRUE(S_ISCHR(lstat_mode("/dev/null")));
    EXPECT_TRUE(S_ISLNK(lstat_mode(dir.path() / "dangling.txt")));
    EXPECT_FALSE(dir.exists("nowhere.txt"));
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"dangling.txt", "link.txt", "null", "pipe", "real",
                                        "song.mid", "stdout"}));
    EXPECT_EQ(names_in(dir.path() / "real"), std::vector<std::string>{"tab.txt"});
}

// The replacement is a new file with the permissions of the one it
// replaces; a hard link to the old one keeps the old contents.
TEST(KorvalaOutputKinds, KeepsTheModeOfTheFileItReplaces) {
    ScratchDir dir(kScratch + "/output_keeps_mode");
    dir.write("song.mid", small_song());
    const std::string tab = tab_of_small_song(dir);
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604), mode_t(0444)}) {
        SCOPED_TRACE(mode);
        fs::remove(dir.path() / "tab.txt");
        fs::remove(dir.path() / "other-name.txt");
        dir.write("tab.txt", std::string("old\n"));
        ASSERT_EQ(::chmod((dir.path() / "tab.txt").c_str(), mode), 0);
        fs::create_hard_link(dir.path() / "tab.txt", dir.path() / "other-name.txt");
        auto r = run_program(KORVALA, {"-o", "tab.txt", "song.mid"}, "", dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lstat_mode(dir.path() / "tab.txt") & 07777, mode);
        EXPECT_EQ(dir.read("tab.txt"), tab);
        EXPECT_EQ(dir.read("other-name.txt"), "old\n");
    }
}

// A run stopped by a signal while its temporary file exists removes it,
// leaves the earlier output alone and ends with 128 + the signal. The input
// is a FIFO nobody writes, so the run waits with its temporary file made.
TEST(KorvalaOutputKinds, ASignalRemovesTheTemporaryFile) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchDir dir(kScratch + "/output_signal");
        ASSERT_EQ(::mkfifo((dir.path() / "in.mid").c_str(), 0600), 0);
        dir.write("out.xml", std::string("an earlier score\n"));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A shell running the tests in the background may ignore these.
            for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
            if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
            ::alarm(30);
            ::execl(KORVALA, "korvala", "-f", "musicxml", "-o", "out.xml", "in.mid", nullptr);
            ::_exit(127);
        }
        bool made = false;
        for (int i = 0; i < 1000 && !made; ++i) {
            made = names_in(dir.path()).size() == 3;
            if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(made) << "no temporary file appeared";
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.mid", "out.xml"}));
        EXPECT_EQ(dir.read("out.xml"), "an earlier score\n");
    }
}

// Started with standard error closed, korvala's messages must not become
// the first line of the output file, which would take descriptor 2.
TEST(KorvalaStreams, AClosedStandardErrorStaysOutOfTheOutput) {
    ScratchDir dir(kScratch + "/closed_stderr");
    dir.write("reel.mid", read_file(std::string(REALWORLD_DIR) + "/reel.mid"));
    auto r = run_redirected(
        dir, {"--transpose", "auto", "-f", "json", "-o", "out.json", "reel.mid"}, "2>&-");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(nlohmann::json::accept(dir.read("out.json"))) << dir.read("out.json").substr(0, 80);
    EXPECT_EQ(schema_problems(dir, {"out.json"}), "");
}

// The help and the version are output like any other: one that cannot be
// written is a failure.
TEST(KorvalaStreams, HelpAndVersionIntoAFullDiskFail) {
    ScratchDir dir(kScratch + "/full_stdout");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"--version"}, {"batch", "--help"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto r = run_redirected(dir, args, ">/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "korvala: standard output: No space left on device\n");
    }
}

std::string repeated(const std::string& item, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += item;
    return out;
}

// A long list of large ranges is read as ranges: it answers at once, as a
// short one does, instead of listing every number it covers.
TEST(KorvalaOptions, LongTrackListsAreReadAsRanges) {
    ScratchDir dir(kScratch + "/track_ranges");
    dir.write("song.mid", small_song());
    const std::string many = repeated("1-65535,", 16000);
    const struct {
        std::string tracks;
        int status;
        std::string err;
    } cases[] = {
        {many, 2, "korvala: --tracks: '' is not a whole number\n"},
        {many + "1", 2, "korvala: --tracks: song.mid has no track 5 (its tracks are 1 to 4)\n"},
        {repeated("2-3,", 16000) + "2", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tracks.substr(c.tracks.size() - 10));
        const auto start = std::chrono::steady_clock::now();
        auto r = run_program(KORVALA, {"--tracks", c.tracks, "song.mid"}, "", dir, 20);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_LT(took, std::chrono::seconds(5));
    }
}

Bytes tracks_declared(int count) {
    std::vector<Bytes> tracks{track(cat({note_on(0, 64), note_off(96, 64), end_of_track()}))};
    tracks.resize(std::size_t(count), track(end_of_track()));
    return smf(1, 96, tracks);
}

// Values the file's bytes put outside MIDI's ranges stay inside the
// schema's: the header's track count is unsigned, and a velocity byte of
// 0x80 or more is the loudest velocity.
TEST(KorvalaJsonRanges, FileBytesOutsideMidisRangesStayInsideTheSchema) {
    ScratchDir dir(kScratch + "/json_ranges");
    dir.write("loud.mid",
              smf(0, 96,
                  {track(cat({note_on(0, 64, 0x80), note_off(96, 64), note_on(0, 67, 0xFF),
                              note_off(96, 67), note_on(0, 69, 0x7F), note_off(96, 69),
                              end_of_track()}))}));
    dir.write("many.mid", tracks_declared(40000));
    dir.write("most.mid", tracks_declared(65535));
    const struct {
        const char* file;
        std::string pointer;
        std::vector<int> values;
    } cases[] = {
        {"loud.mid", "/velocity", {127, 127, 127}},
        {"many.mid", "/declared_tracks", {40000}},
        {"most.mid", "/declared_tracks", {65535}},
    };
    std::vector<std::string> documents;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = std::string(c.file) + ".json";
        auto r = run_program(KORVALA, {"-f", "json", "-o", out, c.file}, "", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json doc = nlohmann::json::parse(dir.read(out));
        std::vector<int> values;
        if (c.pointer == "/declared_tracks")
            values.push_back(doc["file"]["declared_tracks"]);
        else
            for (const auto& column : doc["tracks"][0]["columns"])
                values.push_back(column["notes"][0]["velocity"]);
        EXPECT_EQ(values, c.values);
        documents.push_back(out);
    }
    EXPECT_EQ(schema_problems(dir, documents), "");
}

// The validator holds the documents to the schema's minimum and maximum,
// not only to its types: else the test above would pass whatever korvala wrote.
TEST(KorvalaJsonRanges, TheValidatorEnforcesMinimumAndMaximum) {
    ScratchDir dir(kScratch + "/json_validator");
    dir.write("song.mid", small_song());
    ASSERT_EQ(run_program(KORVALA, {"-f", "json", "-o", "good.json", "song.mid"}, "", dir).status,
              0);
    const nlohmann::json good = nlohmann::json::parse(dir.read("good.json"));
    const struct {
        const char* name;
        nlohmann::json::json_pointer at;
        int value;
    } cases[] = {
        {"velocity 131", nlohmann::json::json_pointer("/tracks/0/columns/0/notes/0/velocity"), 131},
        {"velocity -1", nlohmann::json::json_pointer("/tracks/0/columns/0/notes/0/velocity"), -1},
        {"declared_tracks -25536", nlohmann::json::json_pointer("/file/declared_tracks"), -25536},
        {"channel 17", nlohmann::json::json_pointer("/tracks/0/columns/0/notes/0/channel"), 17},
        {"string 9", nlohmann::json::json_pointer("/tracks/0/columns/0/notes/0/string"),
         9},  // eight strings at most
    };
    EXPECT_EQ(schema_problems(dir, {"good.json"}), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json bad = good;
        bad[c.at] = c.value;
        const std::string problems = schema_problems_of(dir, "bad.json", bad.dump());
        EXPECT_EQ(problems.rfind("status 1: bad.json: ", 0), 0u) << problems;
    }
}

// A few notes months apart (delta times of 0x0FFFFFFF) once filled
// gigabytes with empty measures: now each silence is 32 measures and a line.
TEST(KorvalaMusicxmlSilences, NotesMonthsApartGiveASmallScoreAtOnce) {
    ScratchDir dir(kScratch + "/musicxml_far");
    Bytes events;
    for (int i = 0; i < 27; ++i)
        append(events, {note_on(0x0FFFFFFF, uint8_t(52 + i)), note_off(10, uint8_t(52 + i))});
    append(events, {end_of_track()});
    const Bytes file = smf(0, 96, {track(events)});
    ASSERT_LT(file.size(), 400u);
    dir.write("far.mid", file);
    for (const char* notation : {"--drums", "--notation"}) {
        SCOPED_TRACE(notation);
        const auto start = std::chrono::steady_clock::now();
        auto r = run_program(KORVALA, {"-f", "musicxml", notation, "far.mid"}, "", dir, 20);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_LT(r.out.size(), 1'000'000u);
        EXPECT_LT(took, std::chrono::seconds(5));
        std::size_t lines = 0;
        for (std::size_t at = r.out.find("quiet measures left out"); at != std::string::npos;
             at = r.out.find("quiet measures left out", at + 1))
            ++lines;
        EXPECT_EQ(lines, 27u);
    }
}

std::vector<std::string> octaves(const std::string& xml) {
    std::vector<std::string> out;
    const std::string open = "<octave>";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1))
        out.push_back(
            xml.substr(at + open.size(), xml.find('<', at + open.size()) - at - open.size()));
    return out;
}

// MusicXML names octaves 0 to 9: a note below C0 (MIDI 0 to 11) has no
// pitch there, so the standard staff leaves it out as it leaves out notes
// above G9; a tuning with a string below C0 cannot be written at all.
TEST(KorvalaMusicxmlPitches, NotesBelowC0AreLeftOutOfTheStandardStaff) {
    ScratchDir dir(kScratch + "/musicxml_low");
    dir.write("low.mid", smf(0, 96,
                             {track(cat({note_on(0, 0), note_off(96, 0), note_on(0, 11),
                                         note_off(96, 11), note_on(0, 12), note_off(96, 12),
                                         note_on(0, 64), note_off(96, 64), end_of_track()}))}));
    auto r = run_program(KORVALA, {"-f", "musicxml", "--notation", "low.mid"}, "", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The standard staff's C0 and E4, then the tab staff's E4: the three
    // notes below the neck are not placed.
    EXPECT_EQ(octaves(r.out), (std::vector<std::string>{"0", "4", "4"}));
    auto low_string = run_program(
        KORVALA, {"-f", "musicxml", "--tuning", "11,45,50,55,59,64", "low.mid"}, "", dir);
    EXPECT_EQ(low_string.status, 1);
    EXPECT_EQ(low_string.err,
              "korvala: low.mid: tuning custom has open string 11 outside C0 to G9 (MIDI 12 to "
              "127), which "
              "MusicXML names\n");
}

}  // namespace
