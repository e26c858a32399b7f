// The tab line buffer and its rendering: a full line of columns becomes a
// block of six string lines and the optional channel, marker and chord rows.

#include <algorithm>
#include <cassert>
#include <cstring>

#include "tab.h"

const char* const begin_track_vect[STRINGS] = {"|--", "|K-", "|R-", "|V-", "|L-", "|--"};
const char* const end_track_vect[STRINGS] = {"--|", "-K|", "-R|", "-V|", "-L|", "--|"};

void init_line() {
    for (int16_t i = 0; i < tab_line_count && i < TAB_COLUMNS; i++) {
        TAB_NODE& c = tab[i];
        for (int16_t& f : c.frets) f = -1;
        c.info = INFO_EMPTY;
        c.channel = -1;
        c.special = ' ';
    }
    tab_pos = 0;
    last_string = 3;
    last_fret = 0;
}

namespace {

char* put3(char* p, const char* s) {
    p[0] = s[0];
    p[1] = s[1];
    p[2] = s[2];
    return p + 3;
}

// A block's lines gather here and go out in one write: a stream call per
// line cost more than laying the line out.
char block_text[8192];
std::size_t block_used = 0;

// Adds the line so far and "\r\n" to the block.
void write_line(char* line, char* end) {
    *end++ = '\r';
    *end++ = '\n';
    std::size_t n = std::size_t(end - line);
    assert(block_used + n <= sizeof block_text);
    std::memcpy(block_text + block_used, line, n);
    block_used += n;
}

void write_block() {
    std::fwrite(block_text, 1, block_used, output_file);
    block_used = 0;
}

void wait_for_line() {
    std::fflush(output_file);
    std::fflush(stdout);
    int c;
    do c = std::getchar();
    while (c != '\n' && c != EOF);  // at the end of input nothing is left to wait for
}


// One note cell: "---", "-%1d-" or "-%2d".
char* put_fret(char* p, int f) {
    if (f == -1) return put3(p, "---");
    if (f >= 0 && f <= 9) {
        p[0] = '-';
        p[1] = char('0' + f);
        p[2] = '-';
        return p + 3;
    }
    if (f >= 10 && f <= 99) {
        p[0] = '-';
        p[1] = char('0' + f / 10);
        p[2] = char('0' + f % 10);
        return p + 3;
    }
    int n = std::snprintf(p, 16, "-%2d", f);  // not a fret the placement makes
    return p + n;
}

}  // namespace

void eject_line() {
    constexpr std::size_t width = 16 * TAB_COLUMNS + 2;
    char lines[STRINGS][width];
    char* end[STRINGS];
    for (int s = 0; s < STRINGS; s++) end[s] = lines[s];
    // Column by column into all six string lines at once.
    for (int16_t col = 0; col < tab_pos; col++) {
        const TAB_NODE& c = tab[col];
        switch (c.info) {
        case INFO_NOTE:
            for (int s = 0; s < STRINGS; s++) end[s] = put_fret(end[s], c.frets[s]);
            break;
        case INFO_LOW:
            for (int s = 0; s < STRINGS; s++) end[s] = put3(end[s], s == 5 ? "-?-" : "---");
            break;
        case INFO_UNPLACED:
            for (int s = 0; s < STRINGS; s++) end[s] = put3(end[s], s == 0 ? "-?-" : "---");
            break;
        case INFO_BAR: {
            const char* cell = col == tab_line_count - 1 ? "--|" : "| |";
            for (int s = 0; s < STRINGS; s++) end[s] = put3(end[s], cell);
            break;
        }
        case INFO_BEGIN:
            for (int s = 0; s < STRINGS; s++) end[s] = put3(end[s], begin_track_vect[s]);
            break;
        case INFO_END:
            for (int s = 0; s < STRINGS; s++) end[s] = put3(end[s], end_track_vect[s]);
            break;
        default:
            // The block stops here: only the top line's cells so far are out.
            std::fwrite(lines[0], 1, std::size_t(end[0] - lines[0]), output_file);
            std::snprintf(error_str, sizeof error_str, "Unknown internal info label %d.", c.info);
            end_error(error_str);
            return;
        }
    }
    for (int s = 0; s < STRINGS; s++) write_line(lines[s], end[s]);
    char* line = lines[0];
    if (show_channel) {
        char* p = line;
        for (int16_t col = 0; col < tab_pos; col++) {
            int ch = tab[col].channel;
            p[0] = ' ';
            p[1] = ch == -1 ? ' ' : "0123456789ABCDEF"[ch & 0x0F];
            p[2] = ' ';
            p += 3;
        }
        write_line(line, p);
    }
    if (show_special) {
        char* p = line;
        for (int16_t col = 0; col < tab_pos; col++) {
            p[0] = ' ';
            p[1] = char(tab[col].special);
            p[2] = ' ';
            p += 3;
        }
        write_line(line, p);
    }
    if (show_chord) {
        char names[TAB_COLUMNS][8];
        std::size_t lengths[TAB_COLUMNS];
        std::size_t longest = 0;
        for (int16_t col = 0; col < tab_pos; col++) {
            get_chord(&tab[col], names[col]);
            lengths[col] = std::strlen(names[col]);
            longest = std::max(longest, lengths[col]);
        }
        // Names are written in slices of three, right-aligned, one row per slice.
        std::size_t offset = 0;
        do {
            char* p = line;
            for (int16_t col = 0; col < tab_pos; col++) {
                const char* name = names[col];
                std::size_t len = lengths[col];
                if (len >= offset + 3) {
                    p = put3(p, name + offset);
                } else if (len > offset) {
                    std::size_t n = std::min<std::size_t>(3, len - offset);
                    for (std::size_t i = n; i < 3; i++) *p++ = ' ';
                    std::memcpy(p, name + offset, n);
                    p += n;
                } else {
                    p = put3(p, "   ");
                }
            }
            write_line(line, p);
            offset += 3;
        } while (longest > offset);
    }
    write_line(line, line);  // the empty line that ends the block
    write_block();
    if (wait_line) wait_for_line();
}
