// The report's opening lines.

#include <cstring>

#include "tab.h"

void print_center(const char* s) {
    std::size_t len = std::strlen(s);
    // The test keeps the unsigned subtraction from wrapping; 70 characters get 5 blanks.
    std::size_t n = len < 80 ? (80 - len) / 2 : 0;
    for (std::size_t i = 0; i < n; i++) std::fputc(' ', output_file);
    std::fprintf(output_file, "%s%s", s, variant.line_end);
}

void print_header() {
    // Empty text still gets 40 blanks before its line end.
    print_center("");
    for (int i = 0; i < variant.header_blank_lines; i++) std::fputs(variant.line_end, output_file);
}
