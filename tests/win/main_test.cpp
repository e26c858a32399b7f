// The menu commands against the scripted desktop: opening and converting,
// the Tracks menu, the views, saving, the edit and display commands, Quit.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "midi_bytes.h"
#include "win_fixture.h"

namespace {

// While it lives, no file of the process may grow past the limit: a write
// beyond it fails as on a full disk (with EFBIG, and no signal).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::size_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit saved_{};
    sighandler_t old_handler_;
};

// Another instance of the program in a process of its own, started in the
// current directory: it opens midi and keeps its window open until end().
class OtherInstance {
  public:
    explicit OtherInstance(const std::string& midi) {
        int ready[2], hold[2];
        if (pipe(ready) != 0 || pipe(hold) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(hold[1]);
            reset_win_state();  // a fresh instance holds nothing of this one's
            reset_globals();
            ScriptedPlatform other;
            tab_startup(other);
            other.names.push_back(midi);
            run_command(other, CMD_OPEN);
            char done = other.boxes().size() == 1 ? 'y' : 'n';
            if (write(ready[1], &done, 1) != 1) _exit(2);
            char c;
            while (read(hold[0], &c, 1) > 0) {}
            _exit(0);  // as when its window is closed: no Quit
        }
        close(ready[1]);
        close(hold[0]);
        hold_ = hold[1];
        char done = 'n';
        if (read(ready[0], &done, 1) != 1 || done != 'y')
            ADD_FAILURE() << "the other instance failed";
        close(ready[0]);
    }
    ~OtherInstance() { end(); }
    void end() {
        if (pid_ <= 0) return;
        close(hold_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int hold_ = -1;
};

Bytes one_note_track(uint8_t note) {
    return track(cat({note_on(0, note), note_off(96, note), end_of_track()}));
}

Bytes song(int tracks) {
    std::vector<Bytes> chunks;
    for (int i = 0; i < tracks; i++) chunks.push_back(one_note_track(uint8_t(52 + i)));
    return smf(1, 96, chunks);
}

// The report file cut as the views cut it: [0] before the first separator.
std::vector<std::string> report_parts(const std::string& report) {
    std::vector<std::string> parts(1);
    for (char c : report) {
        if (c == char(TRACK_SEPARATOR))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

std::string trimmed(std::string s) {
    while (!s.empty() && std::strchr(" \t\r\n", s.back()) != nullptr) s.pop_back();
    return s;
}

std::vector<std::string> items(int n, int first = 1) {
    std::vector<std::string> out;
    for (int i = first; i < first + n; i++)
        out.push_back("Track " + std::to_string(i) + "=" + std::to_string(999 + i));
    return out;
}

}  // namespace

using Commands = WinTest;

TEST_F(Commands, StartupEmptiesTheNameAndSetsTheSmallFont) {
    std::snprintf(midi_filename, sizeof midi_filename, "left.mid");
    midi_file_path = "left.mid";
    tab_startup(ui);
    EXPECT_STREQ(midi_filename, "");
    EXPECT_EQ(midi_file_path, "");
    EXPECT_STREQ(midi_path, "");
    EXPECT_EQ(ui.font, DisplayFont::small);
}

TEST_F(Commands, OpenConvertsShowsTheReportAndListsTracks) {
    dir->write("song.mid", song(3));
    open("song.mid");
    EXPECT_EQ(midi_file_path, path("song.mid"));
    EXPECT_EQ(ui.boxes(), std::vector<std::string>{stop_box("main_window", "3 tracks read in.")});
    EXPECT_EQ(ui.track_items(), items(3));
    EXPECT_EQ(ui.hourglass, 0);
    EXPECT_EQ(ui.log.front(), "ask_open_name Load Midifile MID *.mid ext=");
    EXPECT_EQ(ui.log[1], "cursor hourglass");
    EXPECT_EQ(ui.log[2], "cursor arrow");

    std::string report = dir->read(REPORT_FILE);
    EXPECT_EQ(report_path, path(REPORT_FILE));
    std::vector<std::string> parts = report_parts(report);
    ASSERT_EQ(parts.size(), 4u);  // one separator per track
    // The report header: 40 blanks and three line ends, then the summary.
    const std::string head =
        std::string(40, ' ') + "\r\n\r\n\r\nFilename:     " + path("song.mid") + "\r\n";
    EXPECT_EQ(ui.pane.substr(0, head.size()), head);
    std::string whole;
    for (const std::string& p : parts) whole += p;
    EXPECT_EQ(ui.pane, trimmed(whole));
    EXPECT_EQ(ui.pane.find(char(TRACK_SEPARATOR)), std::string::npos);

    // Track views cut at the separators; a fourth track of three is empty.
    for (int t = 1; t <= 3; t++) {
        run_command(ui, CMD_FIRST_TRACK + t - 1);
        EXPECT_EQ(ui.pane, trimmed(parts[size_t(t)])) << t;
        EXPECT_NE(ui.pane, "Empty Track.");
    }
    run_command(ui, 1003);
    EXPECT_EQ(ui.pane, "Empty Track.");
    run_command(ui, CMD_ALL_TRACKS);
    EXPECT_EQ(ui.pane, trimmed(whole));
    EXPECT_EQ(ui.boxes().size(), 1u);
}

TEST_F(Commands, TracksMenuFollowsEveryOpen) {
    const int counts[] = {3, 1, 5, 0, 2};
    for (int n : counts) {
        dir->write("song.mid", song(n));
        open("song.mid");
        EXPECT_EQ(ui.track_items(), items(n)) << n;
        EXPECT_EQ(ui.boxes().back(),
                  stop_box("main_window", std::to_string(n) + " tracks read in."));
    }
}

TEST_F(Commands, CancelledOpenChangesNothing) {
    midi_file_path = "before.mid";
    ui.names.push_back("");
    run_command(ui, CMD_OPEN);
    EXPECT_EQ(ui.log, std::vector<std::string>{"ask_open_name Load Midifile MID *.mid ext="});
    EXPECT_EQ(midi_file_path, "before.mid");
    EXPECT_FALSE(dir->exists(REPORT_FILE));
}

TEST_F(Commands, RefusedHeaderShowsBothErrorsThenEmptiesTheViews) {
    dir->write("song.mid", song(3));
    open("song.mid");
    ui.log.clear();
    dir->write("riff.mid", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 8, 'W', 'A', 'V', 'E', 0, 0});
    open("riff.mid");
    EXPECT_EQ(ui.boxes(), (std::vector<std::string>{
                              stop_box("pane", "Unknown header '52 49 46 46'.  Not MIDI!"),
                              stop_box("pane", "Can't read MIDI header."),
                              stop_box("main_window", "0 tracks read in."),
                          }));
    EXPECT_EQ(ui.pane, "");
    EXPECT_TRUE(ui.track_items().empty());
    // Still usable: the next open works.
    open("song.mid");
    EXPECT_EQ(ui.track_items(), items(3));
}

TEST_F(Commands, MissingFileIsReportedLikeARefusedHeader) {
    open("gone.mid");
    EXPECT_EQ(ui.boxes(),
              (std::vector<std::string>{
                  stop_box("pane", "Can't open MIDI file '" + path("gone.mid") + "'.\r\n"),
                  stop_box("pane", "Can't read MIDI header."),
                  stop_box("main_window", "0 tracks read in."),
              }));
}

TEST_F(Commands, FailedConversionKeepsPaneBufferAndMenu) {
    dir->write("song.mid", song(2));
    open("song.mid");
    std::string shown = ui.pane;
    char* buffer = output_str;
    ui.log.clear();
    // Announces three tracks, holds two.
    dir->write("short.mid", smf(1, 96, {one_note_track(60), one_note_track(62)}, 3));
    open("short.mid");
    EXPECT_EQ(ui.boxes(), (std::vector<std::string>{
                              stop_box("pane", "Can't read MIDI track header, status=0."),
                              stop_box("pane", "Can't read MIDI track."),
                          }));
    EXPECT_EQ(ui.pane, shown);
    EXPECT_EQ(output_str, buffer);
    EXPECT_EQ(ui.track_items(), items(2));
    EXPECT_EQ(midi_file_path, path("short.mid"));
}

TEST_F(Commands, CommandsThatNeedAnOpenFileFirst) {
    const struct {
        int command;
        std::string box;
    } cases[] = {
        {CMD_ALL_TRACKS, stop_box("main_window", "Open a MIDI file first.")},
        {CMD_SAVE_TAB, stop_box("main_window", "No tabulature to write out.")},
        {CMD_FIRST_TRACK, stop_box("main_window", "Can't read single track.")},
        {CMD_PRINT, stop_box("pane", "Nothing to Print.")},
    };
    for (const auto& c : cases) {
        ui.log.clear();
        run_command(ui, c.command);
        EXPECT_EQ(ui.boxes(), std::vector<std::string>{c.box}) << c.command;
        EXPECT_EQ(ui.hourglass, 0) << c.command;
    }
}

TEST_F(Commands, LostReportFileIsReportedAndThePaneKept) {
    dir->write("song.mid", song(2));
    open("song.mid");
    std::string shown = ui.pane;
    std::filesystem::remove(path(REPORT_FILE));
    ui.log.clear();
    run_command(ui, CMD_ALL_TRACKS);
    EXPECT_EQ(ui.boxes(),
              std::vector<std::string>{stop_box("pane", "Can't read temporary tab file.")});
    run_command(ui, CMD_FIRST_TRACK);
    EXPECT_EQ(ui.boxes().back(), stop_box("main_window", "Can't read single track."));
    EXPECT_EQ(ui.pane, shown);
}

TEST_F(Commands, ReportFileStaysWhereTheConversionMadeIt) {
    dir->write("song.mid", song(2));
    open("song.mid");
    std::string shown = ui.pane;
    std::filesystem::create_directory(path("elsewhere"));
    std::filesystem::current_path(path("elsewhere"));
    run_command(ui, CMD_FIRST_TRACK);
    run_command(ui, CMD_ALL_TRACKS);
    EXPECT_EQ(ui.pane, shown);
    EXPECT_TRUE(ui.boxes().size() == 1u);
    run_command(ui, CMD_QUIT);
    EXPECT_FALSE(dir->exists(REPORT_FILE));
    EXPECT_EQ(ui.quit_code, 0);
}

// A conversion that cannot make its report file leaves the last one in
// charge: the views show it and Quit removes it.
TEST_F(Commands, ReportFileThatCannotBeMadeKeepsTheLastOne) {
    dir->write("song.mid", song(2));
    open("song.mid");
    std::string shown = ui.pane;
    std::filesystem::create_directories(path("locked/" + std::string(REPORT_FILE)));
    std::filesystem::current_path(path("locked"));
    ui.log.clear();
    open("song.mid");
    EXPECT_EQ(ui.boxes(),
              std::vector<std::string>{stop_box("pane", "Can't open temporary MIDI output file.")});
    EXPECT_EQ(report_path, path(REPORT_FILE));
    run_command(ui, CMD_FIRST_TRACK);
    run_command(ui, CMD_ALL_TRACKS);
    EXPECT_EQ(ui.pane, shown);
    EXPECT_EQ(ui.boxes().size(), 1u);
    run_command(ui, CMD_QUIT);
    EXPECT_FALSE(dir->exists(REPORT_FILE));
    EXPECT_TRUE(dir->exists("locked/" + std::string(REPORT_FILE)));
}

TEST_F(Commands, QuitRemovesTheReportFileEvenIfAlreadyGone) {
    dir->write("song.mid", song(1));
    open("song.mid");
    ASSERT_TRUE(dir->exists(REPORT_FILE));
    run_command(ui, CMD_QUIT);
    EXPECT_FALSE(dir->exists(REPORT_FILE));
    ui.log.clear();
    run_command(ui, CMD_QUIT);
    EXPECT_EQ(ui.log, std::vector<std::string>{"quit 0"});
}

TEST_F(Commands, SaveTabulatureWritesThePaneByteForByte) {
    dir->write("song.mid", song(2));
    open("song.mid");
    ui.pane += "\r\nmy own line\r\n";  // the user's edit
    std::string edited = ui.pane;
    ui.log.clear();
    ui.names.push_back(path("out.tab"));
    run_command(ui, CMD_SAVE_TAB);
    EXPECT_EQ(ui.log, std::vector<std::string>{"ask_save_name Save Tabulature TAB *.tab ext=TAB"});
    EXPECT_EQ(dir->read("out.tab"), edited);
    EXPECT_EQ(std::string(output_str), edited);  // the buffer now holds the saved text

    // Cancelled: nothing written.
    ui.names.push_back("");
    run_command(ui, CMD_SAVE_TAB);
    EXPECT_FALSE(dir->exists("none.tab"));
    // A name that cannot be opened.
    ui.names.push_back(dir->path().string());
    run_command(ui, CMD_SAVE_TAB);
    EXPECT_EQ(ui.boxes(), std::vector<std::string>{
                              stop_box("main_window", "Can't open tabulature file for write.")});
}

// Text typed at the end of a report is saved too, however long the pane has
// become; the buffer grows with it, so printing prints it all.
TEST_F(Commands, SaveTabulatureWritesTheWholePaneHoweverLong) {
    dir->write("song.mid", song(1));
    open("song.mid");
    for (std::size_t extra : {std::size_t(buffer_size), std::size_t(200000)}) {
        std::string longer = ui.pane + "\r\n" + std::string(extra, 'x');
        ui.pane = longer;
        ui.names.push_back(path("out.tab"));
        run_command(ui, CMD_SAVE_TAB);
        EXPECT_EQ(dir->read("out.tab"), longer) << extra;
        EXPECT_EQ(std::string(output_str), longer) << extra;
        EXPECT_GE(buffer_size, longer.size() + 1) << extra;
    }
    // The grown buffer still serves the views.
    run_command(ui, CMD_FIRST_TRACK);
    EXPECT_NE(ui.pane.find("Track 1:"), std::string::npos);
    run_command(ui, CMD_ALL_TRACKS);
    EXPECT_EQ(ui.pane.find('x'), std::string::npos);
}

TEST_F(Commands, EditCommandsReachThePane) {
    const struct {
        int command;
        std::vector<std::string> log;
    } cases[] = {
        {CMD_UNDO, {"undo"}},
        {CMD_COPY, {"copy"}},
        {CMD_PASTE, {"paste"}},
        {CMD_CUT, {"cut"}},
        {CMD_SELECT_ALL, {"select_all"}},
        {CMD_CLEAR, {"select_all", "cut"}},
    };
    for (const auto& c : cases) {
        ui.log.clear();
        run_command(ui, c.command);
        EXPECT_EQ(ui.log, c.log) << c.command;
    }
}

TEST_F(Commands, ClearBufferMovesTheTextToTheClipboardAndAllTracksBringsItBack) {
    dir->write("song.mid", song(2));
    open("song.mid");
    std::string shown = ui.pane;
    run_command(ui, CMD_CLEAR);
    EXPECT_EQ(ui.pane, "");
    EXPECT_EQ(ui.clipboard, shown);
    run_command(ui, CMD_ALL_TRACKS);
    EXPECT_EQ(ui.pane, shown);
}

TEST_F(Commands, DisplayFontsAndHelp) {
    run_command(ui, CMD_HUGE);
    EXPECT_EQ(ui.font, DisplayFont::huge);
    run_command(ui, CMD_MEDIUM);
    EXPECT_EQ(ui.font, DisplayFont::medium);
    run_command(ui, CMD_SMALL);
    EXPECT_EQ(ui.font, DisplayFont::small);
    ui.log.clear();
    run_command(ui, CMD_HELP);
    EXPECT_EQ(ui.log, std::vector<std::string>{"show_help KRVLA.html"});
}

TEST_F(Commands, NumbersWithoutACommandDoNothing) {
    for (int command : {0, 499, 519, 999, 2000, 2001, 40000, -1}) {
        run_command(ui, command);
        EXPECT_TRUE(ui.log.empty()) << command;
    }
}

TEST_F(Commands, ManyTracksListItemsPastTheLastWorkingCommand) {
    add_menu_buttons(ui, 1002);
    std::vector<std::string> listed = ui.track_items();
    ASSERT_EQ(listed.size(), 1002u);
    EXPECT_EQ(listed[999], "Track 1000=1999");
    EXPECT_EQ(listed[1001], "Track 1002=2001");
    ui.log.clear();
    run_command(ui, 2001);
    EXPECT_TRUE(ui.log.empty());
    // The largest count a 16-bit track number allows, then a small one.
    add_menu_buttons(ui, 32767);
    EXPECT_EQ(ui.track_items().back(), "Track 32767=33766");
    add_menu_buttons(ui, 2);
    EXPECT_EQ(ui.track_items(), items(2));
    // Counts past 32767 arrive negative and list no track.
    add_menu_buttons(ui, int16_t(uint16_t(65535)));
    EXPECT_TRUE(ui.track_items().empty());
}

// The dialogs give absolute paths: a file in a deep folder opens like any
// other, and the report names its whole path.
TEST_F(Commands, MidiFileInADeepFolderOpens) {
    for (int depth : {1, 5, 15}) {
        SCOPED_TRACE(depth);
        std::string folder;
        for (int i = 0; i < depth; i++) folder += std::string(200, char('a' + i)) + "/";
        std::filesystem::create_directories(path(folder));
        dir->write(folder + "song.mid", song(2));
        ui.log.clear();
        open(folder + "song.mid");
        ASSERT_GT(path(folder + "song.mid").size(), 99u);
        EXPECT_EQ(ui.boxes(),
                  std::vector<std::string>{stop_box("main_window", "2 tracks read in.")});
        EXPECT_NE(ui.pane.find("Filename:     " + path(folder + "song.mid") + "\r\n"),
                  std::string::npos);
        EXPECT_EQ(ui.track_items(), items(2));
    }
    // One the platform cannot open is reported with its path.
    ui.log.clear();
    std::string missing = path(std::string(200, 'a') + "/gone.mid");
    ui.names.push_back(missing);
    run_command(ui, CMD_OPEN);
    ASSERT_FALSE(ui.boxes().empty());
    EXPECT_NE(ui.boxes().front().find("Can't open MIDI file '" + missing.substr(0, 100)),
              std::string::npos);
}

TEST_F(Commands, SecondRunStartsAfresh) {
    dir->write("song.mid", song(3));
    open("song.mid");
    std::string first = dir->read(REPORT_FILE);
    open("song.mid");
    EXPECT_EQ(dir->read(REPORT_FILE), first);
}

// ---- A run refused for its settings

// Settings an options file brought in, out of the layout's range, are refused
// before the report file is touched: views and printing keep the last report.
TEST_F(Commands, RefusedSettingsKeepTheLastReport) {
    dir->write("song.mid", song(3));
    open("song.mid");
    const std::string report = dir->read(REPORT_FILE);
    const std::string shown = ui.pane;
    const struct {
        int16_t count, transpose;
        std::string message;
    } cases[] = {
        {60, 0, "Tab line count 60 is outside 1 to 49."},
        {0, 0, "Tab line count 0 is outside 1 to 49."},
        {26, 41, "Transpose value 41 is outside -40 to 40."},
        {26, -41, "Transpose value -41 is outside -40 to 40."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        tab_line_count = c.count;
        transpose = c.transpose;
        ui.log.clear();
        open("song.mid");
        EXPECT_EQ(ui.boxes(), std::vector<std::string>{stop_box("pane", c.message)});
        EXPECT_EQ(dir->read(REPORT_FILE), report);
        run_command(ui, CMD_FIRST_TRACK + 1);
        EXPECT_EQ(ui.pane, trimmed(report_parts(report)[2]));
        run_command(ui, CMD_ALL_TRACKS);
        EXPECT_EQ(ui.pane, shown);
        EXPECT_EQ(ui.track_items(), items(3));
    }
}

// ---- Write failures

// A report that cannot be written whole is said so and never shown as a new
// report: pane, buffer, menu and the last report file stay as they were.
TEST_F(Commands, ReportThatCannotBeWrittenWholeIsReported) {
    dir->write("song.mid", song(1));
    open("song.mid");
    const std::string report = dir->read(REPORT_FILE);
    const std::string shown = ui.pane;
    dir->write("big.mid", song(40));
    ui.log.clear();
    {
        FileSizeLimit limit(report.size() + 100);  // the big report passes it
        open("big.mid");
    }
    EXPECT_EQ(ui.boxes(), std::vector<std::string>{
                              stop_box("pane", "Can't write temporary tab file '" +
                                                   path(REPORT_FILE) + "': File too large.")});
    EXPECT_EQ(ui.pane, shown);
    EXPECT_EQ(ui.track_items(), items(1));
    EXPECT_EQ(dir->read(REPORT_FILE), report);
    run_command(ui, CMD_ALL_TRACKS);
    EXPECT_EQ(ui.pane, shown);
    // Nothing of the failed run is left beside the report.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir->path()),
                            std::filesystem::directory_iterator()),
              3);  // song.mid, big.mid, the report
    open("big.mid");
    EXPECT_EQ(ui.boxes().back(), stop_box("main_window", "40 tracks read in."));
}

TEST_F(Commands, SaveTabulatureSaysWhenTheFileCouldNotBeWritten) {
    dir->write("song.mid", song(1));
    open("song.mid");
    ui.log.clear();
    ui.names.push_back("/dev/full");
    run_command(ui, CMD_SAVE_TAB);
    const std::string box = "Can't write tabulature file '/dev/full': No space left on device.";
    EXPECT_EQ(ui.boxes(), std::vector<std::string>{stop_box("main_window", box)});
}

// ---- The report file is ours alone

// A link or a second name planted at the report's name is replaced, never
// written through: the file it leads to keeps its bytes.
TEST_F(Commands, PlantedLinkAtTheReportNameIsNotFollowed) {
    dir->write("song.mid", song(2));
    const struct {
        const char* name;
        bool symbolic;
    } cases[] = {{"symbolic link", true}, {"hard link", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir->write("victim.txt", std::string("precious\n"));
        std::filesystem::remove(path(REPORT_FILE));
        if (c.symbolic)
            std::filesystem::create_symlink(path("victim.txt"), path(REPORT_FILE));
        else
            std::filesystem::create_hard_link(path("victim.txt"), path(REPORT_FILE));
        open("song.mid");
        EXPECT_EQ(dir->read("victim.txt"), "precious\n");
        EXPECT_FALSE(std::filesystem::is_symlink(path(REPORT_FILE)));
        EXPECT_NE(dir->read(REPORT_FILE).find("Filename:"), std::string::npos);
        EXPECT_EQ(std::filesystem::hard_link_count(path(REPORT_FILE)), 1u);
        EXPECT_EQ(ui.boxes().back(), stop_box("main_window", "2 tracks read in."));
    }
}

// Quit removes the report only while it is still the file this instance
// wrote; whatever took its place since stays, and so does a report left by
// anyone before this instance converted.
TEST_F(Commands, QuitRemovesOnlyTheReportThisInstanceWrote) {
    dir->write(REPORT_FILE, std::string("left by another run\n"));
    run_command(ui, CMD_QUIT);
    EXPECT_EQ(dir->read(REPORT_FILE), "left by another run\n");

    dir->write("song.mid", song(1));
    open("song.mid");
    dir->write("other.txt", std::string("not ours\n"));
    std::filesystem::rename(path("other.txt"), path(REPORT_FILE));
    run_command(ui, CMD_QUIT);
    EXPECT_EQ(dir->read(REPORT_FILE), "not ours\n");

    dir->write("victim.txt", std::string("precious\n"));
    std::filesystem::remove(path(REPORT_FILE));
    open("song.mid");
    std::filesystem::remove(path(REPORT_FILE));
    std::filesystem::create_symlink(path("victim.txt"), path(REPORT_FILE));
    run_command(ui, CMD_QUIT);
    EXPECT_TRUE(std::filesystem::is_symlink(path(REPORT_FILE)));
    EXPECT_EQ(dir->read("victim.txt"), "precious\n");
}

// Two instances in one folder: while the first holds its report there, the
// second says so and converts nothing; once the first has ended, the second
// may convert.
TEST_F(Commands, SecondInstanceInTheFolderConvertsNothing) {
    dir->write("first.mid", song(2));
    dir->write("second.mid", song(3));
    dir->write("other.mid", song(1));
    open("other.mid");  // this instance's last report, kept where it is
    const std::string other_report = dir->read(REPORT_FILE);
    std::filesystem::create_directory(path("shared"));
    std::filesystem::current_path(path("shared"));
    OtherInstance first(path("first.mid"));
    const std::string first_report = dir->read("shared/" + std::string(REPORT_FILE));
    ASSERT_NE(first_report.find("first.mid"), std::string::npos);

    const std::string shown = ui.pane;
    ui.log.clear();
    open("second.mid");
    EXPECT_EQ(ui.boxes(),
              std::vector<std::string>{stop_box(
                  "pane", "The temporary tab file '" + path("shared/" + std::string(REPORT_FILE)) +
                              "' is in use by another instance of TAB.")});
    EXPECT_EQ(dir->read("shared/" + std::string(REPORT_FILE)), first_report);
    EXPECT_EQ(ui.pane, shown);
    run_command(ui, CMD_FIRST_TRACK);  // the views still read this instance's report
    EXPECT_EQ(ui.pane, trimmed(report_parts(other_report)[1]));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("shared")),
                            std::filesystem::directory_iterator()),
              1);

    first.end();  // its window closed without Quit: the report stays, unheld
    open("second.mid");
    EXPECT_EQ(ui.boxes().back(), stop_box("main_window", "3 tracks read in."));
    EXPECT_NE(dir->read("shared/" + std::string(REPORT_FILE)).find("second.mid"),
              std::string::npos);
    run_command(ui, CMD_QUIT);
    EXPECT_FALSE(dir->exists("shared/" + std::string(REPORT_FILE)));
    EXPECT_EQ(dir->read(REPORT_FILE), other_report);  // no longer this instance's
}

// ---- Views

TEST_F(Commands, ViewsShowTheBusyCursorWhileTheyLoad) {
    dir->write("song.mid", song(2));
    open("song.mid");
    for (int command : {int(CMD_FIRST_TRACK), CMD_FIRST_TRACK + 1, int(CMD_ALL_TRACKS)}) {
        ui.log.clear();
        run_command(ui, command);
        EXPECT_EQ(ui.log,
                  (std::vector<std::string>{"cursor hourglass", "set_pane_text", "cursor arrow"}))
            << command;
    }
}

// The views of a report with many tracks cut where the separators are, the
// first and the last track included; so does a report changed since.
TEST_F(Commands, TrackViewsOfManyTracksCutAtTheSeparators) {
    dir->write("song.mid", song(300));
    open("song.mid");
    std::vector<std::string> parts = report_parts(dir->read(REPORT_FILE));
    ASSERT_EQ(parts.size(), 301u);
    for (int t : {1, 2, 150, 299, 300}) {
        run_command(ui, CMD_FIRST_TRACK - 1 + t);
        EXPECT_EQ(ui.pane, trimmed(parts[size_t(t)])) << t;
    }
    run_command(ui, CMD_FIRST_TRACK + 300);
    EXPECT_EQ(ui.pane, "Empty Track.");
    const std::string SEP(1, char(TRACK_SEPARATOR));
    dir->write(REPORT_FILE, "head" + SEP + "one" + SEP + "two");
    run_command(ui, CMD_FIRST_TRACK + 1);
    EXPECT_EQ(ui.pane, "two");
}
