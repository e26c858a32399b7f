// The tab line buffer and its rendering: a full line of columns becomes a
// block of six string lines and the optional channel, marker and chord rows.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "tab.h"

const char* const begin_track_vect[STRINGS] = {"|--", "|K-", "|R-", "|V-", "|L-", "|--"};
const char* const end_track_vect[STRINGS] = {"--|", "-K|", "-R|", "-V|", "-L|", "--|"};

namespace {

// A line of empty columns, copied whole into the line buffer.
struct empty_line {
    TAB_NODE columns[TAB_COLUMNS];
    constexpr empty_line() : columns() {
        for (TAB_NODE& c : columns) c = {{-1, -1, -1, -1, -1, -1}, INFO_EMPTY, -1, ' '};
    }
};
constexpr empty_line empty_columns;

}  // namespace

void init_line() {
    std::memcpy(tab, empty_columns.columns,
                sizeof(TAB_NODE) * std::size_t(std::clamp(int(tab_line_count), 0, TAB_COLUMNS)));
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

// Rows are laid out in place at the block's end; end_row closes the one
// that ends at end.
char* row_start() { return block_text + block_used; }

void end_row(char* end) {
    *end++ = '\r';
    *end++ = '\n';
    block_used = std::size_t(end - block_text);
    assert(block_used <= sizeof block_text);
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

namespace {

constexpr std::size_t LINE_WIDTH = 16 * TAB_COLUMNS + 2;
using string_lines = char[STRINGS][LINE_WIDTH];

// The cell of each fret -1 to 99 on each string ("---", "-%1d-", "-%2d",
// padded to four bytes so a cell is one word copied; the fourth byte is
// overwritten by the next cell or left past the line's end) with its pitch
// class as the bit get_chord sets, for the tuning note_vect held when they
// were made: the chord row then costs a note a look-up, not a remainder.
struct fret_cell {
    char text[4];
    uint32_t pitch_class;  // 0 for fret -1
};
struct tuned_cells {
    int16_t tuned[STRINGS];
    fret_cell cell[STRINGS][101];
};

const tuned_cells& cells_for_tuning() {
    static tuned_cells t = {{-1, -1, -1, -1, -1, -1}, {}};
    static bool made = false;
    if (made && std::memcmp(t.tuned, note_vect, sizeof t.tuned) == 0) return t;
    std::memcpy(t.tuned, note_vect, sizeof t.tuned);
    for (int s = 0; s < STRINGS; s++) {
        for (int f = -1; f <= 99; f++) {
            fret_cell& c = t.cell[s][f + 1];
            c.text[0] = '-';
            c.text[1] = f == -1 ? '-' : f <= 9 ? char('0' + f) : char('0' + f / 10);
            c.text[2] = f <= 9 ? '-' : char('0' + f % 10);
            c.text[3] = '\0';
            c.pitch_class = f == -1 ? 0 : pitch_class_bit(f, s);
        }
    }
    made = true;
    return t;
}

// True when every fret of a note column has a cell of three characters:
// the six compared at once.
bool frets_in_cells(const TAB_NODE& c) {
    typedef int16_t lanes __attribute__((vector_size(16)));
    static_assert(sizeof(TAB_NODE) >= sizeof(lanes) && STRINGS <= 6);
    lanes v;
    std::memcpy(&v, &c, sizeof v);  // the frets, then info and channel, not looked at
    lanes bad = (v < -1) | (v > 99);
    uint64_t low, high;
    std::memcpy(&low, &bad, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&bad) + 8, sizeof high);
    return (low | (high & 0xFFFFFFFF)) == 0;
}

// Every cell the placement makes is three characters wide, so the six lines
// advance together: line s starts at first + s * stride, and column col
// 3 * col further on. Returns the number of
// columns laid out: tab_pos, or the column of an unknown label; -1, with the
// lines unfinished, when a fret has more than two digits (a column can be
// handed anything), which lay_out_cells then handles. With the chord row
// shown, each column's pitch classes go to scales as well.
// A three-character cell and the byte after it, which the next cell or the
// line's end overwrites.
void put_cell(char* p, const char* cell) { std::memcpy(p, cell, 4); }

// The pitch classes of a column that is not a note column, as
// pitch_classes gives them.
unsigned other_scale(const TAB_NODE& c, const tuned_cells& cells) {
    if (!frets_in_cells(c)) return pitch_classes(&c);
    unsigned scale = 0;
    for (int s = 0; s < STRINGS; s++) {
        std::ptrdiff_t f = c.frets[s];
        scale |= cells.cell[s][f + 1].pitch_class;
    }
    return scale;
}

template <bool with_chords>
int lay_out_fixed_cells(char* first, std::size_t stride, unsigned* scales) {
    const tuned_cells& cells = cells_for_tuning();
    const int n = tab_pos;
    const TAB_NODE* c = tab;
    char* at = first;
    for (int col = 0; col < n; col++, c++, at += 3) {
        unsigned scale = 0;
        switch (c->info) {
        case INFO_NOTE:
            if (!frets_in_cells(*c)) return -1;
            for (int s = 0; s < STRINGS; s++) {
                // Widened before the offset, so the look-up is one address.
                std::ptrdiff_t f = c->frets[s];
                const fret_cell& cell = cells.cell[s][f + 1];
                std::memcpy(at + s * stride, cell.text, 4);
                if (with_chords) scale |= cell.pitch_class;
            }
            if (with_chords) scales[col] = scale;
            continue;
        case INFO_LOW:
            for (int s = 0; s < STRINGS; s++) put_cell(at + s * stride, s == 5 ? "-?-" : "---");
            break;
        case INFO_UNPLACED:
            for (int s = 0; s < STRINGS; s++) put_cell(at + s * stride, s == 0 ? "-?-" : "---");
            break;
        case INFO_BAR: {
            const char* cell = col == tab_line_count - 1 ? "--|" : "| |";
            for (int s = 0; s < STRINGS; s++) put_cell(at + s * stride, cell);
            break;
        }
        case INFO_BEGIN:
            for (int s = 0; s < STRINGS; s++) put_cell(at + s * stride, begin_track_vect[s]);
            break;
        case INFO_END:
            for (int s = 0; s < STRINGS; s++) put_cell(at + s * stride, end_track_vect[s]);
            break;
        default: return col;
        }
        if (with_chords) scales[col] = other_scale(*c, cells);
    }
    return n;
}

// Column by column into all six string lines at once, each line with its
// own end. Returns the columns laid out, as lay_out_fixed_cells does.
int lay_out_cells(string_lines& lines, char** end) {
    for (int s = 0; s < STRINGS; s++) end[s] = lines[s];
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
        default: return col;
        }
    }
    return tab_pos;
}

// Every name chord_of gives is three characters or more.
std::size_t name_length(const char* name) {
    std::size_t n = 3;
    while (n < 8 && name[n] != '\0') n++;
    return n;
}

// The chord names of the line's columns, slices of three characters,
// right-aligned, one row a slice; scales holds each column's pitch classes.
// The first slice of every name is whole, so the first row is written as
// the names are found; most lines need no other.
void write_chord_rows(const unsigned* scales) {
    const char* names[TAB_COLUMNS];
    std::size_t longest = 3;
    char* p = row_start();
    for (int16_t col = 0; col < tab_pos; col++) {
        const char* name = chord_of(scales[col]);
        names[col] = name;
        std::memcpy(p, name, 4);  // a name and its end, or four characters
        p += 3;
        if (name[3] != '\0') longest = std::max(longest, name_length(name));
    }
    end_row(p);
    for (std::size_t offset = 3; longest > offset; offset += 3) {
        p = row_start();
        for (int16_t col = 0; col < tab_pos; col++) {
            const char* name = names[col];
            std::size_t len = name_length(name);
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
        end_row(p);
    }
}

// The top line's cells before an unknown label go out, then the error.
void report_unknown_label(const char* top_line, std::size_t length, int col) {
    std::fwrite(top_line, 1, length, output_file);
    std::snprintf(error_str, sizeof error_str, "Unknown internal info label %d.", tab[col].info);
    end_error(error_str);
}

// The six string lines, laid out in the block itself when every cell is
// three characters wide, with each column's pitch classes in scales when
// the chord row is shown. False after an unknown label was reported.
bool lay_out_string_lines(unsigned* scales) {
    char* first = row_start();
    std::size_t width = 3 * std::size_t(tab_pos);
    std::size_t stride = width + 2;
    int laid = show_chord ? lay_out_fixed_cells<true>(first, stride, scales)
                          : lay_out_fixed_cells<false>(first, stride, nullptr);
    if (laid == tab_pos) {
        for (int s = 0; s < STRINGS; s++) end_row(first + s * stride + width);
        return true;
    }
    if (laid >= 0) {
        report_unknown_label(first, 3 * std::size_t(laid), laid);
        return false;
    }
    string_lines lines;
    char* end[STRINGS];
    laid = lay_out_cells(lines, end);
    if (laid < tab_pos) {
        report_unknown_label(lines[0], std::size_t(end[0] - lines[0]), laid);
        return false;
    }
    for (int s = 0; s < STRINGS; s++) write_line(lines[s], end[s]);
    if (show_chord)
        for (int16_t col = 0; col < tab_pos; col++) scales[col] = pitch_classes(&tab[col]);
    return true;
}

// A marker row's cell, " x ", as one word: the fourth byte is overwritten
// by the next cell or the row's end.
uint32_t marker_cell(char c) {
    static_assert(std::endian::native == std::endian::little ||
                  std::endian::native == std::endian::big);
    uint32_t letter = static_cast<unsigned char>(c);
    return std::endian::native == std::endian::little ? 0x20200020u | letter << 8
                                                      : 0x20002020u | letter << 16;
}

// Each column's channel in hexadecimal, blank where it has none; chosen
// without a branch, for bars and notes alternate.
char channel_letter(int16_t ch) {
    char letter = "0123456789ABCDEF"[ch & 0x0F];
    return ch == -1 ? ' ' : letter;
}

// The channel row, the marker-letter row, or both in one pass over the line.
template <bool channels, bool specials>
void write_marker_rows() {
    char* p = row_start();
    char* q = p + (channels ? 3 * std::size_t(tab_pos) + 2 : 0);
    for (int16_t col = 0; col < tab_pos; col++) {
        uint32_t c = marker_cell(channel_letter(tab[col].channel));
        uint32_t m = marker_cell(char(tab[col].special));
        if (channels) std::memcpy(p + 3 * col, &c, 4);
        if (specials) std::memcpy(q + 3 * col, &m, 4);
    }
    if (channels) end_row(p + 3 * tab_pos);
    if (specials) end_row(q + 3 * tab_pos);
}

}  // namespace

void eject_line() {
    unsigned scales[TAB_COLUMNS];
    if (!lay_out_string_lines(scales)) return;
    if (show_channel && show_special)
        write_marker_rows<true, true>();
    else if (show_channel)
        write_marker_rows<true, false>();
    else if (show_special)
        write_marker_rows<false, true>();
    if (show_chord) write_chord_rows(scales);
    end_row(row_start());  // the empty line that ends the block
    write_block();
    if (wait_line) wait_for_line();
}
