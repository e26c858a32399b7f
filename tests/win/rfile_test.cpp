// The whole and per-track views of the report file: separators, trailing
// blanks, the 50000-character limit and its growth rule.

#include "win_fixture.h"

namespace {

// A string rather than a char, so it can be joined to the literals with +. It must stay above
// REPORT, whose initializer uses it.
const std::string SEP(1, char(TRACK_SEPARATOR));

// A report of four tracks; the third holds only blanks, the last is followed
// by the closing sections.
const std::string REPORT = "HEAD\r\n\r\n" + SEP + "one\r\n\r\n" + SEP + "two\r\n" + SEP +
                           "  \t\r\n" + SEP + "four\r\n\r\nChords:\r\n\r\n";

}  // namespace

using ReadFile = WinTest;

TEST_F(ReadFile, WholeViewDropsSeparatorsAndTrailingBlanks) {
    dir->write("r.tmp", REPORT);
    ASSERT_EQ(read_file(ui, path("r.tmp").c_str(), 1), 1);
    // The blank track's line stays because text follows it; only the blank lines after "Chords:"
    // go.
    EXPECT_EQ(ui.pane, "HEAD\r\n\r\none\r\n\r\ntwo\r\n  \t\r\nfour\r\n\r\nChords:");
    // The buffer is sized from the whole file, separators and trailing blanks included, plus 80,
    // so it is larger than the shown text needs.
    EXPECT_EQ(buffer_size, REPORT.size() + 80);
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(ReadFile, TrackViewsCutAtSeparators) {
    dir->write("r.tmp", REPORT);
    // The whole view comes first because it creates the buffer that the track views fill.
    ASSERT_EQ(read_file(ui, path("r.tmp").c_str(), 1), 1);
    // Track n is the text between the nth separator and the next one, so HEAD belongs to no track.
    // Numbers past the last separator, such as 5 and 300, succeed with the same text as the blank
    // track 3.
    const struct {
        int16_t track;
        std::string want;
    } cases[] = {{1, "one"},          {2, "two"},
                 {3, "Empty Track."}, {4, "four\r\n\r\nChords:"},
                 {5, "Empty Track."}, {300, "Empty Track."}};
    for (const auto& c : cases) {
        EXPECT_EQ(read_file_track(ui, path("r.tmp").c_str(), c.track), 1) << c.track;
        EXPECT_EQ(ui.pane, c.want) << c.track;
    }
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(ReadFile, EmptyReportEmptiesWholeViewAndEveryTrack) {
    dir->write("r.tmp", std::string());
    // A pane that was never written would still read "old", so the check below proves that an
    // empty report clears it.
    ui.pane = "old";
    ASSERT_EQ(read_file(ui, path("r.tmp").c_str(), 1), 1);
    EXPECT_EQ(ui.pane, "");
    ASSERT_EQ(read_file_track(ui, path("r.tmp").c_str(), 1), 1);
    EXPECT_EQ(ui.pane, "Empty Track.");
}

TEST_F(ReadFile, ReportWithoutSeparatorsHasOnlyEmptyTracks) {
    dir->write("r.tmp", std::string("HEAD\r\nNotes:\r\n"));
    ASSERT_EQ(read_file(ui, path("r.tmp").c_str(), 1), 1);
    ASSERT_EQ(read_file_track(ui, path("r.tmp").c_str(), 1), 1);
    EXPECT_EQ(ui.pane, "Empty Track.");
}

TEST_F(ReadFile, FailuresLeaveBufferAndPaneAlone) {
    EXPECT_EQ(read_file(ui, nullptr, 1), 0);
    EXPECT_EQ(read_file(ui, "", 1), 0);
    EXPECT_EQ(read_file(ui, path("missing.tmp").c_str(), 1), 0);
    EXPECT_EQ(read_file(ui, dir->path().c_str(), 1), 0);  // a directory
    dir->write("r.tmp", REPORT);
    // The file exists here, so the refusal comes from the last argument: 0 asks for the present
    // buffer, and there is none.
    EXPECT_EQ(read_file(ui, path("r.tmp").c_str(), 0), 0);  // no buffer to reuse
    // None of the failed calls above may leave a buffer behind.
    EXPECT_EQ(output_str, nullptr);
    EXPECT_EQ(read_file_track(ui, path("missing.tmp").c_str(), 1), 0);  // no buffer yet

    dir->write("r.tmp", REPORT);
    ASSERT_EQ(read_file(ui, path("r.tmp").c_str(), 1), 1);
    std::string shown = ui.pane;
    EXPECT_EQ(read_file(ui, path("missing.tmp").c_str(), 1), 0);
    EXPECT_EQ(read_file_track(ui, path("missing.tmp").c_str(), 1), 0);
    EXPECT_EQ(read_file_track(ui, "", 1), 0);
    EXPECT_EQ(ui.pane, shown);
    // Fatal on null, since building a std::string from a null pointer is undefined.
    ASSERT_NE(output_str, nullptr);
    EXPECT_EQ(std::string(output_str), shown);
}

TEST_F(ReadFile, LimitAndGrowthRule) {
    const std::string truncated =
        "box main_window Edit Buffer 0: Tabulature truncated.  View tracks individually.\n";
    // The limit counts characters shown, not bytes read. In the control run the buffer holds 50000
    // + 80 bytes and its last one stays free of text, so 50079 characters fit: 49999 letters and
    // 80 of the 300 control characters.
    const struct {
        const char* name;
        std::string file;
        std::string want;
        bool message;
    } cases[] = {
        {"exactly the limit", std::string(50000, 'a'), std::string(50000, 'a'), false},
        {"one over", std::string(50001, 'a'), std::string(50000, 'a'), true},
        // CR in the last place brings its LF, and the LF one more character.
        {"line end at the limit", std::string(49999, 'a') + "\r\nbcd",
         std::string(49999, 'a') + "\r\nb", true},
        {"a letter at the limit", std::string(50000, 'a') + "\r\n", std::string(50000, 'a'), true},
        // Separators take no place.
        {"separators", SEP + std::string(50000, 'a') + SEP + "b", std::string(50000, 'a'), true},
        // A separator in the last place lets nothing more in; the CR after it does.
        {"separator at the limit", std::string(49999, 'a') + SEP + "\r\nxyz",
         std::string(49999, 'a') + "\r\nx", true},
        // Any control character grows the limit, but the text stops short of the buffer's end.
        {"control run at the limit", std::string(49999, 'a') + std::string(300, '\x01'),
         std::string(49999, 'a') + std::string(80, '\x01'), true},
        {"tab at the limit", std::string(49999, 'a') + "\tbc", std::string(49999, 'a') + "\tb",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log runs on from case to case; without this, an earlier truncation box would count
        // against the next case.
        ui.log.clear();
        dir->write("r.tmp", c.file);
        ASSERT_EQ(read_file(ui, path("r.tmp").c_str(), 1), 1);
        EXPECT_EQ(ui.pane, c.want);
        EXPECT_EQ(ui.boxes(),
                  c.message ? std::vector<std::string>{truncated} : std::vector<std::string>{});
        // File sizes above 50000 count as 50000, so each case here ends with 50080 bytes, however
        // far the text grew.
        EXPECT_EQ(buffer_size, (c.file.size() > 50000 ? 50000u : c.file.size()) + 80);
    }
}

TEST_F(ReadFile, ReusedBufferCutsAGrownFileAtItsCapacity) {
    dir->write("r.tmp", std::string(100, 'a'));
    ASSERT_EQ(read_file(ui, path("r.tmp").c_str(), 1), 1);
    ASSERT_EQ(buffer_size, 180u);
    dir->write("r.tmp", std::string(1000, 'b'));
    // With 0 the 180 bytes from the first read are kept, so 179 characters of the longer file fit
    // before the terminator.
    ASSERT_EQ(read_file(ui, path("r.tmp").c_str(), 0), 1);
    EXPECT_EQ(ui.pane, std::string(179, 'b'));
    EXPECT_EQ(buffer_size, 180u);
}

TEST_F(ReadFile, LongTrackIsCutWithoutMessage) {
    dir->write("r.tmp", "HEAD" + SEP + std::string(60000, 't') + SEP + "x");
    ASSERT_EQ(read_file(ui, path("r.tmp").c_str(), 1), 1);
    // The whole view of this 60007-byte file is itself cut and reports it; that box must not count
    // against the track view.
    ui.log.clear();
    ASSERT_EQ(read_file_track(ui, path("r.tmp").c_str(), 1), 1);
    EXPECT_EQ(ui.pane, std::string(50000, 't'));
    EXPECT_TRUE(ui.boxes().empty());
    // Track 2 starts beyond the point where the whole view stopped, so the track view has to take
    // it from the file, not from the buffer.
    ASSERT_EQ(read_file_track(ui, path("r.tmp").c_str(), 2), 1);
    EXPECT_EQ(ui.pane, "x");
}

TEST_F(ReadFile, TrackViewNeverPassesTheBuffer) {
    dir->write("r.tmp", std::string("H"));
    ASSERT_EQ(read_file(ui, path("r.tmp").c_str(), 1), 1);  // buffer of 81 bytes
    // The file grows after the buffer was made. The track's 500 characters are within the 50000
    // limit, so here the 81 bytes decide: 80 characters and the terminator.
    dir->write("r.tmp", "H" + SEP + std::string(500, 't'));
    ASSERT_EQ(read_file_track(ui, path("r.tmp").c_str(), 1), 1);
    EXPECT_EQ(ui.pane, std::string(80, 't'));
}
