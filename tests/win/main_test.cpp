// The menu commands against the scripted desktop: opening and converting,
// the Tracks menu, the views, saving, the edit and display commands, Quit.

#include <cstring>
#include <fstream>

#include "midi_bytes.h"
#include "win_fixture.h"

namespace {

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
        if (c == char(TRACK_SEPARATOR)) parts.emplace_back();
        else parts.back() += c;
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
    tab_startup(ui);
    EXPECT_STREQ(midi_filename, "");
    EXPECT_EQ(ui.font, DisplayFont::small);
}

TEST_F(Commands, OpenConvertsShowsTheReportAndListsTracks) {
    dir->write("song.mid", song(3));
    open("song.mid");
    EXPECT_STREQ(midi_filename, path("song.mid").c_str());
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
    const std::string head = std::string(40, ' ') + "\r\n\r\n\r\nFilename:     " + path("song.mid") +
                             "\r\n";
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
    std::snprintf(midi_filename, sizeof midi_filename, "before.mid");
    ui.names.push_back("");
    run_command(ui, CMD_OPEN);
    EXPECT_EQ(ui.log, std::vector<std::string>{"ask_open_name Load Midifile MID *.mid ext="});
    EXPECT_STREQ(midi_filename, "before.mid");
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
    EXPECT_EQ(ui.boxes(), (std::vector<std::string>{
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
    EXPECT_STREQ(midi_filename, path("short.mid").c_str());
}

TEST_F(Commands, CommandsThatNeedAnOpenFileFirst) {
    const struct { int command; std::string box; } cases[] = {
        {CMD_ALL_TRACKS, stop_box("main_window", "Open a MIDI file first.")},
        {CMD_SAVE_TAB, stop_box("main_window", "No tabulature to write out.")},
        {CMD_FIRST_TRACK, stop_box("main_window", "Can't read single track.")},
        {CMD_PRINT, stop_box("pane", "Nothing to Print.")},
    };
    for (const auto& c : cases) {
        ui.log.clear();
        run_command(ui, c.command);
        EXPECT_EQ(ui.log, std::vector<std::string>{c.box}) << c.command;
    }
}

TEST_F(Commands, LostReportFileIsReportedAndThePaneKept) {
    dir->write("song.mid", song(2));
    open("song.mid");
    std::string shown = ui.pane;
    std::filesystem::remove(path(REPORT_FILE));
    ui.log.clear();
    run_command(ui, CMD_ALL_TRACKS);
    EXPECT_EQ(ui.boxes(), std::vector<std::string>{stop_box("pane", "Can't read temporary tab file.")});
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
    EXPECT_EQ(ui.boxes(), std::vector<std::string>{
                              stop_box("pane", "Can't open temporary MIDI output file.")});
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

TEST_F(Commands, SaveTabulatureKeepsAtMostTheBufferLessOne) {
    dir->write("song.mid", song(1));
    open("song.mid");
    std::string longer = ui.pane + std::string(buffer_size, 'x');
    ui.pane = longer;
    ui.names.push_back(path("out.tab"));
    run_command(ui, CMD_SAVE_TAB);
    EXPECT_EQ(dir->read("out.tab"), longer.substr(0, buffer_size - 1));
}

TEST_F(Commands, EditCommandsReachThePane) {
    const struct { int command; std::vector<std::string> log; } cases[] = {
        {CMD_UNDO, {"undo"}},           {CMD_COPY, {"copy"}},
        {CMD_PASTE, {"paste"}},         {CMD_CUT, {"cut"}},
        {CMD_SELECT_ALL, {"select_all"}}, {CMD_CLEAR, {"select_all", "cut"}},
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

TEST_F(Commands, LongMidiPathIsRefused) {
    std::string name = "/" + std::string(120, 'm') + ".mid";
    ui.names.push_back(name);
    run_command(ui, CMD_OPEN);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_STREQ(midi_filename, "");
    EXPECT_FALSE(dir->exists(REPORT_FILE));
}

TEST_F(Commands, SecondRunStartsAfresh) {
    dir->write("song.mid", song(3));
    open("song.mid");
    std::string first = dir->read(REPORT_FILE);
    open("song.mid");
    EXPECT_EQ(dir->read(REPORT_FILE), first);
}
