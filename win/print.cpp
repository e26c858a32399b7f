// Printing the text buffer, row by row, and choosing the printer. The job
// goes through the platform step by step; each failed step has its message.

#include <cstdio>

#include "tabwin.h"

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

// Rows at y = row x LineSpace. The top row of the first page stays empty;
// a page is ended when the row count reaches LinesPerPage, and once more
// after the text, so a full last page is followed by an empty one.
void print_rows(Platform& p, int16_t LineSpace, int16_t LinesPerPage) {
    int16_t CurrentLine = 0;
    p.set_cursor(Cursor::hourglass);
    const char* cursor = output_str;
    std::string text_out;  // a line of any length is printed whole
    for (;;) {
        CurrentLine++;
        if (CurrentLine >= LinesPerPage) {
            if (!p.new_frame()) return clean_up(p, "Couldn't output NEWFRAME.");
            CurrentLine = 0;
        }
        if (!get_next_string(&cursor, text_out)) break;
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
    print_rows(p, LineSpace, LinesPerPage);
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
