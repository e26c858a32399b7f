// The text buffer: the report file read back whole, or one track of it cut
// out at the separator bytes the driver writes before each track.

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tab.h"
#include "tabwin.h"

char* output_str = nullptr;
uint32_t buffer_size = 0;

int16_t read_file(Platform& p, const char* s, int16_t alloc) {
    if (s == nullptr || *s == '\0') return 0;
    if (!alloc && output_str == nullptr) return 0;  // nothing to reuse
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(s, ec);
    if (ec) return 0;
    uint32_t limit = size > VIEW_LIMIT ? VIEW_LIMIT : uint32_t(size);
    if (size > VIEW_LIMIT)
        p.message_box(Owner::main_window, "Tabulature truncated.  View tracks individually.\n",
                      "Edit Buffer", MB_OK);
    // Opened before the old buffer goes, so a file that cannot be read
    // leaves buffer and pane as they were.
    std::FILE* fp = std::fopen(s, "r");
    if (fp == nullptr) return 0;
    if (alloc) {
        std::free(output_str);
        output_str = nullptr;
        buffer_size = limit + 80;
        output_str = static_cast<char*>(std::malloc(buffer_size));
        if (output_str == nullptr) {
            std::fclose(fp);
            p.message_box(Owner::main_window, "Output tab buffer malloc failed!.\n", "Edit Buffer",
                          MB_OK);
            return 0;
        }
    }

    // A control character in the last allowed place lets one more in, so a
    // line end is never split: CR brings its LF, and the LF one more.
    uint32_t n = 0;
    while (n < limit && n <= buffer_size - 2) {
        int c = std::getc(fp);
        if (c == EOF) break;
        output_str[n] = char(c);
        if (c < 32 && n == limit - 1) limit++;
        if (c != TRACK_SEPARATOR) n++;
    }
    output_str[n] = '\0';
    std::fclose(fp);
    trim_string(output_str);
    p.set_pane_text(output_str);
    return 1;
}

int16_t read_file_track(Platform& p, const char* s, int16_t tnum) {
    if (s == nullptr || *s == '\0' || output_str == nullptr) return 0;
    std::FILE* fp = std::fopen(s, "r");
    if (fp == nullptr) return 0;

    int c = 0;
    for (int16_t seen = 0; seen < tnum && (c = std::getc(fp)) != EOF;)
        if (c == TRACK_SEPARATOR) seen++;
    // The whole track is read, so the stream ends at the next separator;
    // only its first characters that fit are kept.
    uint32_t n = 0;
    while ((c = std::getc(fp)) != EOF && c != TRACK_SEPARATOR)
        if (n < VIEW_LIMIT && n < buffer_size - 1) output_str[n++] = char(c);
    output_str[n] = '\0';
    trim_string(output_str);
    if (output_str[0] == '\0') std::strcpy(output_str, "Empty Track.");
    p.set_pane_text(output_str);
    std::fclose(fp);
    return 1;
}
