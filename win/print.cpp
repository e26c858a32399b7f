// Printing the text buffer, row by row, and choosing the printer. The job
// goes through the platform step by step; each failed step has its message.

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "tabwin.h"
#include "text_chars.h"

int16_t defined_printer = 0;

namespace {

void stop_box(Platform& p, const char* text) {
    p.message_box(Owner::pane, text, nullptr, MB_ICONSTOP | MB_OK);
}

// A step after the document started failed: no further call ends or aborts it.
void clean_up(Platform& p, const char* text) {
    stop_box(p, text);
    p.release_printer();
    p.release_driver();
    p.set_cursor(Cursor::arrow);
}

// The characters that start a row which carries on the line above it.
constexpr std::string_view CONTINUATION_MARK = "\xC2\xBB ";  // "» "
constexpr std::size_t CONTINUATION_COLUMNS = 2;

// The printed rows of the text: a row per line, and where the print font
// cannot hold a line across the page, the rest of it on rows of their own
// behind the mark, so no character is lost from the page.
class PrintRows {
  public:
    PrintRows(const char* text, int columns) : cursor_(text), columns_(columns) {}

    bool next(std::string& row) {
        if (!carrying_) {
            if (!get_next_string(&cursor_, line_)) return false;
            at_ = 0;
        }
        std::size_t end = line_.size();
        if (columns_ > 0) {
            std::size_t room = std::size_t(columns_);
            if (at_ > 0) room = room > CONTINUATION_COLUMNS ? room - CONTINUATION_COLUMNS : 1;
            end = text_advance(line_, at_, room);
        }
        row = at_ > 0 ? std::string(CONTINUATION_MARK) : std::string();
        row.append(line_, at_, end - at_);
        at_ = end;
        carrying_ = at_ < line_.size();
        return true;
    }

  private:
    const char* cursor_;
    int columns_;
    std::string line_;
    std::size_t at_ = 0;
    bool carrying_ = false;
};

// The characters of the text's longest line.
int longest_line(const char* text) {
    std::size_t longest = 0;
    std::string line;
    while (get_next_string(&text, line)) longest = std::max(longest, text_columns(line));
    return int(std::min<std::size_t>(longest, 1 << 20));
}

// Rows at y = row x LineSpace. The top row of the first page stays empty;
// a page is ended when the row count reaches LinesPerPage, and once more
// after the text, so a full last page is followed by an empty one.
void print_rows(Platform& p, int16_t LineSpace, int16_t LinesPerPage, int columns) {
    int16_t CurrentLine = 0;
    p.set_cursor(Cursor::hourglass);
    PrintRows rows(output_str, columns);
    std::string text_out;  // a row of any length is printed whole
    for (;;) {
        CurrentLine++;
        if (CurrentLine >= LinesPerPage) {
            if (!p.new_frame()) return clean_up(p, "Couldn't output NEWFRAME.");
            CurrentLine = 0;
        }
        if (!rows.next(text_out)) break;
        if (!p.text_out(0, int(CurrentLine) * LineSpace, text_out))
            return clean_up(p, "Couldn't output tabulature text.");
    }
    if (!p.new_frame()) return clean_up(p, "Couldn't output NEWFRAME.");
    if (!p.end_doc()) return clean_up(p, "Couldn't Print Document.");
    p.release_driver();
    p.release_printer();
    p.set_cursor(Cursor::arrow);
}

}  // namespace

void print_setup(Platform& p) {
    if (p.print_setup_dialog()) {
        defined_printer = 1;
        return;
    }
    int error = p.print_setup_error();
    if (error != 0) {
        char text[32];
        std::snprintf(text, sizeof text, "Error %d.", error);
        stop_box(p, text);
    }
}

void print_tabulature(Platform& p) {
    if (output_str == nullptr) return stop_box(p, "Nothing to Print.");
    std::string printer = p.default_printer();
    if (!defined_printer && printer.empty()) return stop_box(p, "Unable to start printing.");
    if (!p.make_printer(defined_printer != 0, printer))
        return stop_box(p, "Can't make a printer context for this printer.");
    if (!p.load_driver()) {
        stop_box(p, "Print driver cannot be located.");
        return p.release_printer();
    }
    if (!p.has_setup()) {
        stop_box(p, "Unknown Printer.");
        p.release_printer();
        return p.release_driver();
    }
    p.printer_setup();
    if (!p.start_doc("KORVALA")) {
        stop_box(p, "Can't start printing.");
        p.release_printer();
        return p.release_driver();
    }
    p.choose_print_font(longest_line(output_str));
    TextMetrics tm = p.text_metrics();
    int width = 0, height = 0;
    if (!p.page_size(width, height)) {
        stop_box(p, "Can't retrieve print PageSize.");
        p.release_printer();
        return p.release_driver();
    }
    int16_t LineSpace = int16_t(tm.height + tm.external_leading);
    if (LineSpace <= 0) {
        stop_box(p, "Can't print: the printer font has no line height.");
        p.release_printer();
        return p.release_driver();
    }
    int16_t LinesPerPage = int16_t(height / LineSpace - 6);
    print_rows(p, LineSpace, LinesPerPage, tm.columns);
}

int16_t get_next_string(const char** cursor, std::string& out) {
    out.clear();
    const char* c = *cursor;
    for (; *c != '\0'; c++) {
        if (c[0] == '\r' && c[1] == '\n') {
            *cursor = c + 2;
            return 1;
        }
        out += *c;
    }
    if (out.empty()) return 0;
    *cursor = c;
    return 1;
}
