// The option panel (what it shows, clicks, the Close checks) and the
// 36-byte options files.

#include <algorithm>

#include "midi_bytes.h"
#include "win_fixture.h"

namespace {

// Low byte first. Going through uint16_t gives a negative value its two's complement bit pattern
// before the shift: -7 is 0xFFF9 and becomes F9 FF.
Bytes le16(int16_t v) { return {uint8_t(uint16_t(v) & 0xFF), uint8_t(uint16_t(v) >> 8)}; }

// A record: the magic, then the thirteen fields in file order.
Bytes record(std::vector<int16_t> fields, std::string magic = std::string("KRVLAV1.7\0", 10)) {
    // The default magic is built with an explicit length of 10 because a plain literal would end
    // at its NUL and lose that byte. With thirteen fields the result is 10 + 13 * 2 = 36 bytes;
    // with no fields it is the magic alone.
    Bytes out(magic.begin(), magic.end());
    for (int16_t f : fields) {
        Bytes b = le16(f);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Works on a copy, so the caller's record keeps its length. An n above the current size would pad
// with zero bytes instead of cutting.
Bytes cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

// Same order as record(): the fifth value is doprint, on by default, and the twelfth is
// tab_line_count, 26. The list serves both as the expected content of a saved file and as the
// expected globals after a reset, so a new default must be entered here as well.
const std::vector<int16_t> DEFAULTS = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 26, 0};

// Reads the globals at the moment of the call. The order has to match the one given to record(),
// because tests compare this result directly with the list they wrote to a file.
std::vector<int16_t> settings_in_file_order() {
    return {debug,        adjust,       raw,        version,   doprint,        fit_fret, override,
            show_channel, show_special, show_chord, transpose, tab_line_count, tuning};
}

// Runs the panel with the script; true when Close ended it.
bool run_panel(ScriptedPlatform& ui, std::deque<PanelStep> script) {
    // The search below covers the whole log, not just this run. After a run that Close ended,
    // clear ui.log first, or the next call returns true whatever happens in it.
    ui.panel_script = std::move(script);
    run_command(ui, CMD_OPTION_PANEL);
    return std::find(ui.log.begin(), ui.log.end(), "end_dialog 1") != ui.log.end();
}

}  // namespace

using OptionPanel = WinTest;

// An empty script opens the panel without touching a control, so the checks see just what was
// filled in from the globals. Suppress is the inverse of doprint: doprint 0 gives a checked box. A
// check box shows 1 for a nonzero setting, as fit_fret 2 does here.
TEST_F(OptionPanel, ShowsTheSettingsWithFocusOnTheLineCount) {
    show_channel = 1;
    doprint = 0;
    fit_fret = 2;
    tuning = 2;
    transpose = -7;
    tab_line_count = 12;
    run_panel(ui, {});
    EXPECT_EQ(ui.focus, IDC_LINE_COUNT);
    EXPECT_EQ(ui.fields[IDC_TRANSPOSE], "-7");
    EXPECT_EQ(ui.fields[IDC_LINE_COUNT], "12");
    const struct {
        int control;
        int checked;
    } want[] = {{IDC_CHANNEL, 1},  {IDC_SUPPRESS, 1}, {IDC_DEBUG, 0},    {IDC_FIT_FRET, 1},
                {IDC_SPECIAL, 0},  {IDC_ADJUST, 0},   {IDC_OVERRIDE, 0}, {IDC_CHORD, 0},
                {IDC_STANDARD, 0}, {IDC_DROP_D, 0},   {IDC_OPEN_G, 1},   {IDC_D_MODAL, 0}};
    // The control id is streamed out because the loop would otherwise not tell which of the twelve
    // failed.
    for (const auto& w : want) EXPECT_EQ(ui.buttons[w.control], w.checked) << w.control;
}

TEST_F(OptionPanel, LoadedTuningOutsideTheButtonsChecksNone) {
    // The four buttons stand for tunings 0 to 3, so -1 and 4 are the nearest values on either side
    // that have no button.
    for (int16_t t : {int16_t(-1), int16_t(4), int16_t(5), int16_t(300)}) {
        dir->write("t.cfg", record({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 26, t}));
        ui.names.push_back(path("t.cfg"));
        run_command(ui, CMD_LOAD_OPTIONS);
        // Stops the test if the load did not take. With tuning still 0 the panel would check
        // Standard, and the failures below would point at the wrong place.
        ASSERT_EQ(tuning, t);
        run_panel(ui, {});
        for (int r : {IDC_STANDARD, IDC_DROP_D, IDC_OPEN_G, IDC_D_MODAL})
            EXPECT_EQ(ui.buttons[r], 0) << t << " " << r;
    }
}

TEST_F(OptionPanel, ClicksStoreAtOnceAndHoldWhenCloseFails) {
    // Starts from the defaults, so each clicked box turns its setting from 0 to 1, except
    // Suppress, which takes doprint from 1 to 0. The transpose of 99 is outside -30 to 30, which
    // makes Close refuse.
    run_panel(ui, {click(IDC_CHANNEL), click(IDC_SUPPRESS), click(IDC_DEBUG), click(IDC_FIT_FRET),
                   click(IDC_SPECIAL), click(IDC_ADJUST), click(IDC_OVERRIDE), click(IDC_CHORD),
                   click(IDC_D_MODAL), type(IDC_TRANSPOSE, "99"), click(IDC_CLOSE)});
    // The refused 99 is already in transpose: Close does not roll anything back. The third and
    // fourth values, raw and version, were not clicked and stay 0, and D Modal stores tuning 3.
    EXPECT_EQ(settings_in_file_order(),
              (std::vector<int16_t>{1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 99, 26, 3}));
    EXPECT_EQ(option_panel_showing, 0);  // gone with the panel
    // Clicked again, each box clears its setting; Suppress gives doprint back.
    run_panel(ui, {click(IDC_SUPPRESS), click(IDC_CHORD), click(IDC_STANDARD),
                   type(IDC_TRANSPOSE, "0"), click(IDC_CLOSE)});
    EXPECT_EQ(doprint, 1);
    EXPECT_EQ(show_chord, 0);
    EXPECT_EQ(tuning, 0);
}

// The order is: read transpose, read the count, check the range of transpose, check the range of
// the count. The first failure shows its box and ends the checks. "40" / "40" shows it: both
// numbers are stored, so both were read, but only the transpose message appears.
TEST_F(OptionPanel, CloseChecksTheNumbersInOrder) {
    const std::string bad_transpose = "Invalid Transpose value.";
    const std::string bad_count = "Invalid Tab Line Count value.";
    const std::string transpose_range = "Transpose value must be between -30 and 30.";
    const std::string count_range = "Tab Line Count value must be between 1 and 26.";
    // The last two columns are the globals after Close, including the refused cases. Text that is
    // not a number stores 0, as the count does for "x1", while a count that was not read keeps its
    // 26. Leading blanks are accepted, but a trailing blank or a plus sign is not. "-32768" still
    // fits 16 bits and therefore fails on range, where "32768" fails as text.
    const struct {
        std::string transpose_text, count_text, message;
        int16_t transpose, count;
    } cases[] = {
        {"-30", "1", "", -30, 1},
        {"30", "26", "", 30, 26},
        {"0", "26", "", 0, 26},
        {"-31", "10", transpose_range, -31, 10},
        {"31", "10", transpose_range, 31, 10},
        {"0", "0", count_range, 0, 0},
        {"0", "27", count_range, 0, 27},
        {"abc", "10", bad_transpose, 0, 26},  // the count is not read after the first failure
        {"5", "x1", bad_count, 5, 0},
        {"40", "40", transpose_range, 40, 40},
        {"abc", "zz", bad_transpose, 0, 26},
        {"", "10", bad_transpose, 0, 26},
        {"32768", "10", bad_transpose, 0, 26},  // does not fit 16 bits
        {"-32768", "10", transpose_range, -32768, 10},
        {"  7", "10", "", 7, 10},
        {"7 ", "10", bad_transpose, 0, 26},
        {"+7", "10", bad_transpose, 0, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transpose_text + " / " + c.count_text);
        // Settings outlive a panel run, so both are put back for each case. The 26 matters most:
        // finding it again proves that the count was left alone.
        transpose = 0;
        tab_line_count = 26;
        // Both run_panel() and boxes() look at the log, so an end or a box from the previous case
        // would count for this one.
        ui.log.clear();
        bool closed = run_panel(ui, {type(IDC_TRANSPOSE, c.transpose_text),
                                     type(IDC_LINE_COUNT, c.count_text), click(IDC_CLOSE)});
        EXPECT_EQ(closed, c.message.empty());
        EXPECT_EQ(ui.boxes(), c.message.empty()
                                  ? std::vector<std::string>{}
                                  : std::vector<std::string>{stop_box("panel", c.message)});
        EXPECT_EQ(transpose, c.transpose);
        EXPECT_EQ(tab_line_count, c.count);
    }
}

TEST_F(OptionPanel, OnlyCloseWithValidNumbersEndsIt) {
    // Neither closing the window, Enter nor Escape ends the panel, and none of them starts the
    // number checks, which is why no box may appear either.
    bool closed = run_panel(ui, {close_window(), enter(), escape()});
    EXPECT_FALSE(closed);
    EXPECT_TRUE(ui.boxes().empty());
    // A failed Close keeps it open; mending the number lets the next Close through.
    closed = run_panel(ui, {type(IDC_LINE_COUNT, "0"), click(IDC_CLOSE), escape(),
                            type(IDC_LINE_COUNT, "8"), click(IDC_CLOSE)});
    EXPECT_TRUE(closed);
    EXPECT_EQ(tab_line_count, 8);
    // The log was not cleared between the two runs, so this single box also shows that the
    // successful second Close added none.
    EXPECT_EQ(ui.boxes(), std::vector<std::string>{
                              stop_box("panel", "Tab Line Count value must be between 1 and 26.")});
}

TEST_F(OptionPanel, ShowsNothingWhileClosed) {
    // Called with no panel open. Empty maps are a stronger check than zeros: they show that no
    // control was written at all. Reading an entry with [] before this point would insert one and
    // spoil it.
    update_checkboxes(ui);
    EXPECT_TRUE(ui.buttons.empty());
    EXPECT_TRUE(ui.fields.empty());
}

using OptionsFile = WinTest;

TEST_F(OptionsFile, DefaultsSaveAsAThirtySixByteRecord) {
    ui.names.push_back(path("d.cfg"));
    run_command(ui, CMD_SAVE_OPTIONS);
    // Compares the whole log, so a successful save asks for a name and shows no box.
    EXPECT_EQ(ui.log, std::vector<std::string>{"ask_save_name Save Options CFG *.cfg ext=CFG"});
    std::string bytes = dir->read("d.cfg");
    Bytes want = record(DEFAULTS);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), want);
    EXPECT_EQ(bytes.size(), 36u);
}

TEST_F(OptionsFile, SaveAndLoadRestoreAllThirteenSettings) {
    // The flags get values above 1 to show that they are stored as numbers and not reduced to 0 or
    // 1. Apart from raw and tuning, which are both 3, the values differ, so two swapped fields
    // would be noticed.
    const std::vector<int16_t> values = {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, -12, 17, 3};
    debug = 1, adjust = 2, raw = 3, version = 4, doprint = 0, fit_fret = 5, override = 6;
    show_channel = 7, show_special = 8, show_chord = 9, transpose = -12, tab_line_count = 17;
    tuning = 3;
    ui.names.push_back(path("all.cfg"));
    run_command(ui, CMD_SAVE_OPTIONS);
    std::string bytes = dir->read("all.cfg");
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), record(values));

    // Without the reset the globals would still hold the saved values, and the comparison below
    // would pass even if the load did nothing.
    reset_globals();
    ui.names.push_back(path("all.cfg"));
    run_command(ui, CMD_LOAD_OPTIONS);
    EXPECT_EQ(settings_in_file_order(), values);
    EXPECT_EQ(ui.log.back(), "ask_open_name Load Options CFG *.cfg ext=CFG");
}

TEST_F(OptionsFile, LoadedValuesAreNotRangeChecked) {
    // -32768 and 32767 are the ends of a 16-bit field, far outside the limits that Close applies
    // in the panel. A load stores them unchanged, so code that uses the settings cannot rely on
    // the panel's ranges.
    dir->write("odd.cfg", record({-1, 0, 0, 0, 1, 0, 0, 0, 0, 0, -32768, 32767, 9}));
    ui.names.push_back(path("odd.cfg"));
    run_command(ui, CMD_LOAD_OPTIONS);
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(transpose, -32768);
    EXPECT_EQ(tab_line_count, 32767);
    EXPECT_EQ(tuning, 9);
    EXPECT_EQ(debug, -1);
}

TEST_F(OptionsFile, RefusedFilesChangeNoSetting) {
    const std::string not_valid = stop_box("main_window", "Not a valid options file.");
    // Differs from DEFAULTS in each of its thirteen places, so even one field stored before the
    // refusal would show.
    std::vector<int16_t> some = {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 5, 5, 1};
    // The first four cases have the full 36 bytes but a wrong magic; the last three are too short,
    // with 35, 10 and 0 bytes. At 35 bytes twelve fields are complete, yet none of them may be
    // used.
    const struct {
        const char* name;
        Bytes bytes;
        std::string box;
    } cases[] = {
        {"tenth byte not NUL", record(some, std::string("KRVLAV1.7x", 10)), not_valid},
        {"lower case", record(some, std::string("krvlav1.7\0", 10)), not_valid},
        {"other version", record(some, std::string("KRVLAV1.8\0", 10)), not_valid},
        {"short magic", record(some, std::string("KRVLA\0\0\0\0\0", 10)), not_valid},
        {"35 bytes", cut(record(some), 35), not_valid},
        {"magic only", record({}), not_valid},
        {"empty", Bytes{}, not_valid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_globals();
        ui.log.clear();
        dir->write("bad.cfg", c.bytes);
        ui.names.push_back(path("bad.cfg"));
        run_command(ui, CMD_LOAD_OPTIONS);
        EXPECT_EQ(ui.boxes(), std::vector<std::string>{c.box});
        EXPECT_EQ(settings_in_file_order(), DEFAULTS);
    }
}

TEST_F(OptionsFile, LongerFileIsReadForItsFirst36Bytes) {
    // One byte is added to make 37. The count of 20 sits at offset 10 + 11 * 2 = 32, near the end
    // of the part that is read.
    Bytes bytes = record({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 20, 1});
    bytes.push_back(0x55);
    dir->write("long.cfg", bytes);
    ui.names.push_back(path("long.cfg"));
    run_command(ui, CMD_LOAD_OPTIONS);
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(adjust, 1);
    EXPECT_EQ(tab_line_count, 20);
}

TEST_F(OptionsFile, OpenFailuresAndCancels) {
    // Assigning the list replaces answers left from earlier commands. The save gets the name of a
    // directory, which cannot be opened as a file for writing.
    ui.names = {path("missing.cfg")};
    run_command(ui, CMD_LOAD_OPTIONS);
    ui.names = {dir->path().string()};
    run_command(ui, CMD_SAVE_OPTIONS);
    ui.names = {"", ""};
    run_command(ui, CMD_LOAD_OPTIONS);
    run_command(ui, CMD_SAVE_OPTIONS);
    // Four commands but two boxes: a cancelled dialog says nothing.
    EXPECT_EQ(ui.boxes(), (std::vector<std::string>{
                              stop_box("main_window", "Can't open option file for read."),
                              stop_box("main_window", "Can't open options file for write."),
                          }));
    EXPECT_EQ(settings_in_file_order(), DEFAULTS);
}

TEST_F(OptionsFile, SaveOptionsSaysWhenTheFileCouldNotBeWritten) {
    // On Linux this device can be opened, but writes to it fail for lack of space. That reaches
    // the failure after a successful open, which the directory name in the test above cannot.
    ui.names = {"/dev/full"};
    run_command(ui, CMD_SAVE_OPTIONS);
    EXPECT_EQ(ui.boxes(), std::vector<std::string>{stop_box(
                              "main_window",
                              "Can't write options file '/dev/full': No space left on device.")});
}

TEST_F(OptionsFile, SettingsTakeEffectAtTheNextOpenOnly) {
    dir->write("song.mid",
               smf(0, 96, {track(cat({note_on(0, 60), note_off(96, 60), end_of_track()}))}));
    open("song.mid");
    std::string shown = ui.pane;
    doprint = 0;  // as "Suppress Tab Output" would
    // Showing the tracks again gives the same text although doprint has changed. The new value
    // counts only when the file is opened again.
    run_command(ui, CMD_ALL_TRACKS);
    EXPECT_EQ(ui.pane, shown);
    open("song.mid");
    EXPECT_NE(ui.pane, shown);
    run_command(ui, CMD_FIRST_TRACK);
    EXPECT_EQ(ui.pane, "Empty Track.");  // no separators without tab output
}

// Whatever 36 bytes after the magic a file holds, a conversion with them
// either reports or refuses; it never reaches outside its buffers.
TEST_F(OptionsFile, AnyLoadedRecordKeepsTheConversionSafe) {
    dir->write("song.mid", smf(1, 96,
                               {track(cat({note_on(0, 40), note_on(0, 64), note_off(96, 40),
                                           note_off(0, 64), end_of_track()}))}));
    // A fixed seed gives the same records in every run, so a failing one can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps modulo 2^32 by definition, which the generator relies on. The
        // shift drops the lowest eight bits, which repeat after short periods in a generator of
        // this kind, and the cast keeps the next sixteen.
        seed = seed * 1103515245u + 12345u;
        return int16_t(seed >> 8);
    };
    // Hand-picked records come first: both ends of the 16-bit range in transpose, line count and
    // tuning, then values just beyond what the panel accepts, such as a count of 49 or 50 and a
    // transpose of 40 or -40. Random draws would rarely hit these.
    std::vector<std::vector<int16_t>> records = {
        {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 32767, 32767, 32767},
        {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, -32768, -32768, -32768},
        {0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 40, 49, 3},
        {0, 1, 0, 0, 1, 1, 0, 1, 1, 1, -40, 1, -1},
        {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 50, 0},
    };
    for (int i = 0; i < 20; i++) {
        std::vector<int16_t> r;
        for (int f = 0; f < 13; f++) r.push_back(next());
        // An odd draw becomes 0 and an even one stays as it is.
        r[3] = int16_t(r[3] & 1 ? 0 : r[3]);  // version only now and then
        records.push_back(r);
    }
    for (const auto& r : records) {
        SCOPED_TRACE(testing::PrintToString(r));
        dir->write("any.cfg", record(r));
        ui.names.push_back(path("any.cfg"));
        run_command(ui, CMD_LOAD_OPTIONS);
        // The conversion below tests this record only if it was loaded exactly, so a mismatch ends
        // the test.
        ASSERT_EQ(settings_in_file_order(), r);
        // Drops what the load logged, so a box found below must come from the open.
        ui.log.clear();
        open("song.mid");
        // Either the report came (and its notice), or the conversion refused with a box.
        EXPECT_FALSE(ui.boxes().empty());
    }
}
