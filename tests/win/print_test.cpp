// Printing against the scripted printer: every failed step with its message
// and what is released, the rows and page breaks, and Print Setup.

#include <cstring>

#include "win_fixture.h"

namespace {

// Puts text in the buffer as a load would.
void load_buffer(const std::string& text) {
    // The old buffer goes back through free, so the new one has to come from malloc. Freeing a
    // null pointer does nothing, which covers a first call with no buffer yet.
    std::free(output_str);
    // The 80 spare bytes leave room for the NUL that memcpy copies along: "a\r\nb" gets 84 bytes
    // and uses 5.
    buffer_size = uint32_t(text.size() + 80);
    output_str = static_cast<char*>(std::malloc(buffer_size));
    std::memcpy(output_str, text.c_str(), text.size() + 1);
}

// The last line has its line end too: lines(2) is "L1\r\nL2\r\n". Tests that need an unfinished
// last line write their text out.
std::string lines(int n) {
    std::string s;
    for (int i = 1; i <= n; i++) s += "L" + std::to_string(i) + "\r\n";
    return s;
}

// One printed row without its x, which rows() checks before dropping it. Pages count from 0. The
// defaulted comparison covers page, y and text, and lets whole vectors be compared with EXPECT_EQ.
struct Row {
    int page, y;
    std::string text;
    bool operator==(const Row&) const = default;
};
// GoogleTest finds this through the namespace of Row, so it must stay in the same one. Without it
// a failed comparison would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.page << ", " << r.y << ", " << r.text << "}";
}

// Keeps the order of printing. The x check uses EXPECT because the ASSERT macros return without a
// value and so do not compile in a function that returns one.
std::vector<Row> rows(const ScriptedPlatform& ui) {
    std::vector<Row> out;
    for (const auto& r : ui.printed) {
        EXPECT_EQ(r.x, 0);
        out.push_back({r.page, r.y, r.text});
    }
    return out;
}

}  // namespace

using Print = WinTest;

TEST_F(Print, AJobRunsEveryStepInOrder) {
    load_buffer("a\r\nb");
    ui.printer = "office";
    run_command(ui, CMD_PRINT);
    // Two lines do not fill a page, so the one new_frame is the final one. The driver is released
    // before the printer here, the reverse of the order after a failed step. The font is chosen
    // for 1 column, the width of the longer line.
    EXPECT_EQ(ui.log,
              (std::vector<std::string>{
                  "default_printer", "make_printer office", "load_driver", "has_setup",
                  "printer_setup", "start_doc KORVALA", "choose_print_font 1", "text_metrics",
                  "page_size", "cursor hourglass", "text_out", "text_out", "new_frame", "end_doc",
                  "release_driver", "release_printer", "cursor arrow"}));
    EXPECT_EQ(ui.hourglass, 0);
}

TEST_F(Print, EveryFailedStepHasItsMessage) {
    // nth is the call of the step that fails. The tail shows how far the job had come: a driver
    // that did not load is not released, and the cursor goes back to the arrow only if the
    // hourglass had been set. Where both are released, the printer goes first.
    const struct {
        const char* step;
        int nth;
        std::string box;
        std::vector<std::string> tail;  // the log after the box
    } cases[] = {
        {"make_printer", 1, "Can't make a printer context for this printer.", {}},
        {"load_driver", 1, "Print driver cannot be located.", {"release_printer"}},
        {"has_setup", 1, "Unknown Printer.", {"release_printer", "release_driver"}},
        {"start_doc", 1, "Can't start printing.", {"release_printer", "release_driver"}},
        {"page_size", 1, "Can't retrieve print PageSize.", {"release_printer", "release_driver"}},
        {"text_out",
         2,
         "Couldn't output tabulature text.",
         {"release_printer", "release_driver", "cursor arrow"}},
        {"new_frame",
         1,
         "Couldn't output NEWFRAME.",  // within the text
         {"release_printer", "release_driver", "cursor arrow"}},
        {"new_frame",
         3,
         "Couldn't output NEWFRAME.",  // at its end
         {"release_printer", "release_driver", "cursor arrow"}},
        {"end_doc",
         1,
         "Couldn't Print Document.",
         {"release_printer", "release_driver", "cursor arrow"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.nth));
        // A fresh platform for each case keeps the planned failure, the log and the call counts of
        // one case out of the next.
        ScriptedPlatform p;
        tab_startup(p);
        p.printer = "office";
        p.fail_at[c.step] = c.nth;
        // The first page takes L1 to L3 because its top row stays empty, the second L4 to L7, the
        // third L8 to L10. That makes three new_frame calls, so failing the first hits the text
        // and failing the third hits the end of the job.
        load_buffer(lines(10));  // 4 rows a page: two page ends inside the text
        print_tabulature(p);
        auto box = std::find(p.log.begin(), p.log.end(), stop_box("pane", c.box));
        ASSERT_NE(box, p.log.end());
        // Compares everything after the box, so an extra step after the failure is noticed as well
        // as a missing release.
        EXPECT_EQ(std::vector<std::string>(box + 1, p.log.end()), c.tail);
        EXPECT_EQ(p.boxes().size(), 1u);
        EXPECT_EQ(p.hourglass, 0);
        // Nothing ends or aborts a document once a step has failed.
        if (std::string(c.step) != "end_doc") {
            EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "end_doc"), 0);
        }
    }
}

TEST_F(Print, NeedsABufferAndAPrinter) {
    run_command(ui, CMD_PRINT);
    load_buffer("text");
    run_command(ui, CMD_PRINT);  // no default printer, none chosen
    // The buffer is checked first: the opening command logs its box without asking for a default
    // printer. The second has text and gets as far as that question.
    EXPECT_EQ(ui.log,
              (std::vector<std::string>{stop_box("pane", "Nothing to Print."), "default_printer",
                                        stop_box("pane", "Unable to start printing.")}));
}

TEST_F(Print, ZeroLineSpaceIsRefused) {
    load_buffer("text");
    ui.printer = "office";
    // The rows on a page come from dividing its height by the line height, so a height of 0 has to
    // be refused before that division.
    ui.metrics = {0, 0};
    run_command(ui, CMD_PRINT);
    EXPECT_EQ(ui.boxes(), std::vector<std::string>{stop_box(
                              "pane", "Can't print: the printer font has no line height.")});
    EXPECT_TRUE(ui.printed.empty());
    // The log ends with the release of the driver and not with the arrow cursor, so the refusal
    // comes before the hourglass is set.
    EXPECT_EQ(ui.log.back(), "release_driver");
}

// A page is ended as soon as its last row is used, without looking whether text follows. Text that
// stops exactly there therefore gets an empty page: three lines fill the first page and give 2
// pages, and 3 + 4 = 7 lines give 3. y is the row times 12, so the first line of the job is at 12
// and that of a later page at 0.
TEST_F(Print, RowsAndPageBreaks) {
    // LineSpace 10 + 2; a page of 120 holds 120 / 12 - 6 = 4 rows.
    const struct {
        const char* name;
        std::string text;
        std::vector<Row> want;
        int pages;
    } cases[] = {
        {"empty buffer: one empty page", "", {}, 1},
        {"first page leaves its top row empty", lines(2), {{0, 12, "L1"}, {0, 24, "L2"}}, 1},
        {"full first page adds an empty one",
         lines(3),
         {{0, 12, "L1"}, {0, 24, "L2"}, {0, 36, "L3"}},
         2},
        {"later pages start at row 0",
         lines(6),
         {{0, 12, "L1"}, {0, 24, "L2"}, {0, 36, "L3"}, {1, 0, "L4"}, {1, 12, "L5"}, {1, 24, "L6"}},
         2},
        {"full last page adds an empty one",
         lines(7),
         {{0, 12, "L1"},
          {0, 24, "L2"},
          {0, 36, "L3"},
          {1, 0, "L4"},
          {1, 12, "L5"},
          {1, 24, "L6"},
          {1, 36, "L7"}},
         3},
        {"empty lines and a last line without its end",
         "a\r\n\r\n\r\nb",
         {{0, 12, "a"}, {0, 24, ""}, {0, 36, ""}, {1, 0, "b"}},
         2},
        {"long line printed whole", std::string(300, 'w'), {{0, 12, std::string(300, 'w')}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPlatform p;
        tab_startup(p);
        p.printer = "office";
        load_buffer(c.text);
        print_tabulature(p);
        EXPECT_EQ(rows(p), c.want);
        // The rows cannot show an empty page, so the pages are counted separately.
        EXPECT_EQ(p.frames, c.pages);
        EXPECT_TRUE(p.boxes().empty());
    }
}

// The print font is chosen for the longest line, counted in characters.
TEST_F(Print, FontIsChosenForTheLongestLine) {
    // Line ends do not count towards the width, and a last line without one is still measured. The
    // file name has 17 bytes but 8 + 1 + 1 + 4 = 14 characters, as its two special characters take
    // 2 and 3 bytes.
    const struct {
        std::string text;
        int columns;
    } cases[] = {
        {"", 0},
        {"a\r\nbcd\r\n\r\nef", 3},
        {std::string(151, '-') + "\r\nshort", 151},
        {"chanson_\xC3\xA9\xE2\x80\x94.mid", 14},  // a UTF-8 character is one
        {"raw\xE9\xFF", 5},                        // and so is a byte outside UTF-8
    };
    for (const auto& c : cases) {
        ScriptedPlatform p;
        tab_startup(p);
        p.printer = "office";
        load_buffer(c.text);
        print_tabulature(p);
        EXPECT_NE(
            std::find(p.log.begin(), p.log.end(), "choose_print_font " + std::to_string(c.columns)),
            p.log.end())
            << testing::PrintToString(c.text);
    }
}

// Where even the smallest print font cannot hold a line across the page, it
// carries on in rows of its own behind a mark: no character is lost.
TEST_F(Print, LinesWiderThanThePageCarryOnBehindAMark) {
    // Three bytes but two characters. The mark uses up part of the width, so with 10 columns a
    // continued row has room for 8 characters of the line: 20 characters split into 10, 8 and 2.
    const std::string mark = "\xC2\xBB ";
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> want;
    } cases[] = {
        {"fits", "0123456789\r\nab", {"0123456789", "ab"}},
        {"one over", "0123456789X", {"0123456789", mark + "X"}},
        {"three rows",
         std::string(10, 'a') + std::string(8, 'b') + "cc",
         {std::string(10, 'a'), mark + std::string(8, 'b'), mark + "cc"}},
        {"characters, not bytes",
         "\xC3\xA9" + std::string(9, 'e') + "\xC3\xA9\xE9",
         {"\xC3\xA9" + std::string(9, 'e'), mark + "\xC3\xA9\xE9"}},
        {"empty lines stay", "\r\n\r\nx", {"", "", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPlatform p;
        tab_startup(p);
        p.printer = "office";
        p.metrics.columns = 10;
        // 1000 / 12 - 6 gives 77 rows, so page breaks play no part in these cases.
        p.page_height = 1000;
        load_buffer(c.text);
        print_tabulature(p);
        std::vector<std::string> got;
        for (const auto& r : rows(p)) got.push_back(r.text);
        EXPECT_EQ(got, c.want);
        EXPECT_TRUE(p.boxes().empty());
    }
}

// Continued rows count as rows: they fill pages like any other.
TEST_F(Print, ContinuedRowsTakeTheirPlaceOnThePage) {
    ui.printer = "office";
    // After the two characters of the mark, a continued row holds 2 more. The 12 characters take 4
    // and then four times 2, five rows in all, and "d" makes six: three on the first page and
    // three on the second, which is not full.
    ui.metrics.columns = 4;
    load_buffer("aaaabbbbcccc\r\nd");  // 4 rows a page
    run_command(ui, CMD_PRINT);
    const std::string mark = "\xC2\xBB ";
    EXPECT_EQ(rows(ui), (std::vector<Row>{{0, 12, "aaaa"},
                                          {0, 24, mark + "bb"},
                                          {0, 36, mark + "bb"},
                                          {1, 0, mark + "cc"},
                                          {1, 12, mark + "cc"},
                                          {1, 24, "d"}}));
    EXPECT_EQ(ui.frames, 2);
}

TEST_F(Print, TinyPagesPrintEveryLineOnAPageOfItsOwn) {
    ui.printer = "office";
    for (int height : {84, 72, 60, 12}) {  // 1, 0, -1 and -5 rows a page
        ScriptedPlatform p;
        tab_startup(p);
        p.printer = "office";
        p.page_height = height;
        load_buffer(lines(2));
        print_tabulature(p);
        // The top row that the first page leaves empty already fills it, so page 0 goes out blank
        // and L1 starts page 1. Zero or negative row counts give the same result as one row.
        EXPECT_EQ(rows(p), (std::vector<Row>{{1, 0, "L1"}, {2, 0, "L2"}})) << height;
        EXPECT_EQ(p.frames, 4) << height;  // each page is full, so an empty one ends the job
    }
}

TEST_F(Print, PrintsTheBufferNotThePane) {
    load_buffer("report\r\n");
    ui.pane = "report";
    ui.printer = "office";
    // Clearing empties the pane but leaves the buffer, so the print that follows still has its
    // text.
    run_command(ui, CMD_CLEAR);
    run_command(ui, CMD_PRINT);
    EXPECT_EQ(rows(ui), (std::vector<Row>{{0, 12, "report"}}));
    // Edits reach the printout once saved.
    ui.pane = "edited";
    // Leaves just the rows of the next job to compare. Their pages start at 0 again.
    ui.printed.clear();
    run_command(ui, CMD_PRINT);
    EXPECT_EQ(rows(ui), (std::vector<Row>{{0, 12, "report"}}));
    ui.names.push_back(path("e.tab"));
    // Saving is what carries the edited pane into the buffer, as the two prints around it show.
    run_command(ui, CMD_SAVE_TAB);
    ui.printed.clear();
    run_command(ui, CMD_PRINT);
    EXPECT_EQ(rows(ui), (std::vector<Row>{{0, 12, "edited"}}));
}

TEST_F(Print, PrintSetupChoosesThePrinterForLaterJobs) {
    load_buffer("x");
    // One answer for each Print Setup below: cancel, choose, fail. The first and third are both
    // false; what sets them apart is setup_error, which turns the third into a failure with a
    // message.
    ui.setup_answers = {false, true, false};
    run_command(ui, CMD_PRINT_SETUP);  // a plain cancel: no message
    EXPECT_EQ(defined_printer, 0);
    run_command(ui, CMD_PRINT_SETUP);
    EXPECT_EQ(defined_printer, 1);
    ui.setup_error = 4107;
    run_command(ui, CMD_PRINT_SETUP);  // fails: the earlier choice holds
    EXPECT_EQ(defined_printer, 1);
    EXPECT_EQ(ui.boxes(), std::vector<std::string>{stop_box("pane", "Error 4107.")});
    ui.log.clear();
    run_command(ui, CMD_PRINT);  // no default printer needed now
    EXPECT_EQ(ui.log[1], "make_printer chosen");
    EXPECT_EQ(rows(ui), (std::vector<Row>{{0, 12, "x"}}));
    run_command(ui, CMD_PRINT);  // and again for the next job
    // The printed rows were not cleared, so this is one row from each of the two jobs.
    EXPECT_EQ(rows(ui).size(), 2u);
}

TEST(GetNextString, SplitsAtCarriageReturnLineFeedOnly) {
    // A line end closes a line and does not open another: "a\r\nb\r\n" gives two lines, not a
    // third empty one, while "\r\n" alone gives one empty line. A single carriage return or line
    // feed stays in the text.
    const struct {
        const char* text;
        std::vector<std::string> want;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"\r\n", {""}},
        {"\r\n\r\nz", {"", "", "z"}},
        {"a\rb\nc", {"a\rb\nc"}},
        {"a\r", {"a\r"}},
    };
    for (const auto& c : cases) {
        // The function moves this pointer forward through the text, so the loop needs no index,
        // and the line buffer can be reused because each result is copied into got.
        const char* cursor = c.text;
        std::vector<std::string> got;
        std::string line;
        while (get_next_string(&cursor, line)) got.push_back(line);
        EXPECT_EQ(got, c.want) << testing::PrintToString(std::string(c.text));
        // The cursor must stop on the NUL and not behind it. "a\r" is the case to watch, since
        // looking for the line feed there already meets the end of the text.
        EXPECT_EQ(*cursor, '\0');
    }
}
