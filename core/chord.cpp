// The chord namer: pitch classes of a column against 48 chord patterns, and
// the "Chords:" section with a fingering diagram for every chord met.

#include <cstring>

#include "tab.h"

namespace {

// The tables keep their columns.
// clang-format off
const char* const chord_name[CHORD_COUNT] = {
    " C ", " C#", " D ", " D#", " E ", " F ", " F#", " G ", " G#", " A ", " A#", " B ",
    " Cm", "Cm#", " Dm", "Dm#", " Em", " Fm", "Fm#", " Gm", "Gm#", " Am", "Am#", " Bm",
    " C7", "C#7", " D7", "D#7", " E7", " F7", "F#7", " G7", "G#7", " A7", "A#7", " B7",
    "Cm7", "Cm#7", "Dm7", "Dm#7", "Em7", "Fm7", "Fm#7", "Gm7", "Gm#7", "Am7", "Am#7", "Bm7",
};

// Row i: root at pitch class i mod 12; major, minor, "seventh" (root + 11)
// and minor "seventh" by i div 12.
const char* const chord_pattern[CHORD_COUNT] = {
    "X   X  X    ", " X   X  X   ", "  X   X  X  ", "   X   X  X ",
    "    X   X  X", "X    X   X  ", " X    X   X ", "  X    X   X",
    "X  X    X   ", " X  X    X  ", "  X  X    X ", "   X  X    X",

    "X  X   X    ", " X  X   X   ", "  X  X   X  ", "   X  X   X ",
    "    X  X   X", "X    X  X   ", " X    X  X  ", "  X    X  X ",
    "   X    X  X", "X   X    X  ", " X   X    X ", "  X   X    X",

    "X   X  X   X", "XX   X  X   ", " XX   X  X  ", "  XX   X  X ",
    "   XX   X  X", "X   XX   X  ", " X   XX   X ", "  X   XX   X",
    "X  X   XX   ", " X  X   XX  ", "  X  X   XX ", "   X  X   XX",

    "X  X   X   X", "XX  X   X   ", " XX  X   X  ", "  XX  X   X ",
    "   XX  X   X", "X   XX  X   ", " X   XX  X  ", "  X   XX  X ",
    "   X   XX  X", "X   X   XX  ", " X   X   XX ", "  X   X   XX",
};

// Row i belongs to chord_name[i] and column s to string s: 0 is an open string, -1 one that is not
// played, and 1 to 6 the fret to mark. Row 0, C, reads open, 1, open, 2, 3, not played.
const int16_t chord_positions[CHORD_COUNT][STRINGS] = {
    {0, 1, 0, 2, 3, -1},   {1, 2, 1, 3, 4, -1},    {2, 3, 2, 0, 0, -1},   {3, 4, 3, 1, 1, -1},
    {0, 0, 1, 2, 2, 0},    {1, 1, 2, 3, 3, 1},     {2, 2, 3, 4, 4, 2},    {3, 0, 0, 0, 2, 3},
    {4, 1, 1, 1, -1, -1},  {0, 2, 2, 2, 0, -1},    {1, 3, 3, 0, -1, -1},  {2, 4, 4, 4, 2, 2},
    {3, 4, 5, 5, 3, 3},    {0, 2, 1, 2, -1, -1},   {1, 3, 2, 0, 0, -1},   {-1, 4, 3, 4, 1, -1},
    {0, 0, 0, 2, 2, 0},    {1, 1, 1, 3, 3, 1},     {2, 2, 2, 4, 4, 2},    {3, 3, 3, 5, 5, 3},
    {4, 4, 1, 1, 2, -1},   {0, 1, 2, 2, 0, -1},    {1, 2, 3, 3, 1, 1},    {2, 3, 4, 0, -1, -1},
    {0, 0, 0, 2, 3, -1},   {1, 1, 1, 3, 4, -1},    {2, 2, 2, 0, 0, -1},   {3, 3, 3, 1, -1, -1},
    {0, 0, 1, 1, 2, 0},    {0, 1, 2, 3, -1, -1},   {1, 2, 3, 4, -1, -1},  {2, 0, 0, 0, 2, 3},
    {3, 1, 1, 1, -1, -1},  {0, 2, 1, 2, 0, -1},    {1, 3, 2, 3, 1, -1},   {2, 4, 3, 4, 2, 2},
    {3, 1, 3, 1, -1, -1},  {4, 2, 4, 2, -1, -1},   {1, 1, 2, 0, -1, -1},  {2, 2, 3, 1, -1, -1},
    {0, 0, 0, 0, 2, 0},    {-1, 1, 1, 1, -1, 1},   {-1, 2, 2, 2, -1, 2},  {3, 3, 3, 3, -1, -1},
    {-1, 4, 4, 5, -1, 4},  {3, 1, 2, 2, 0, -1},    {1, 2, 1, 3, 1, 1},    {2, 0, 2, 0, 2, -1},
};
// clang-format on

}  // namespace

int16_t found_chords[CHORD_COUNT];

namespace {

// The pitch classes of a pattern as twelve bits, C lowest.
uint16_t mask_of(const char* pattern) {
    uint16_t m = 0;
    // C major, "X   X  X    ", sets bits 0, 4 and 7, so its mask is 1 + 16 + 128 = 145.
    for (int pc = 0; pc < 12; pc++)
        if (pattern[pc] == 'X') m = uint16_t(m | 1u << pc);
    return m;
}

// Row of every possible set of pitch classes, -1 for none. The patterns are
// all different, so the lookup finds the row a comparison in row order finds.
const int8_t* chord_rows() {
    // Twelve bits give 4096 possible sets, and the rows 0 to 47 fit in int8_t with -1 left for
    // none.
    static int8_t rows[4096];
    static bool ready = false;
    if (!ready) {
        for (int8_t& r : rows) r = -1;
        // Counting down lets the lowest row win if two patterns were ever equal, as a search from
        // row 0 would.
        for (int i = CHORD_COUNT - 1; i >= 0; i--) rows[mask_of(chord_pattern[i])] = int8_t(i);
        ready = true;
    }
    return rows;
}

}  // namespace

// reset_run_state calls this, so a report lists only the chords named in its own run.
void init_chords() {
    for (int16_t& f : found_chords) f = 0;
}

unsigned pitch_class_bit(int fret, int string) {
    // The remainder of a negative sum is negative, so 12 is added and the remainder taken again: a
    // sum of -1 gives bit 11 and not a negative shift, and 48 gives bit 0.
    return 1u << (((fret + note_vect[string]) % 12 + 12) % 12);
}

// A fret of -1 marks a string that is not played. Octaves and doubled notes fall together when the
// bits are combined, and a column with nothing played gives 0.
unsigned pitch_classes(const TAB_NODE* tn) {
    unsigned scale = 0;
    for (int s = 0; s < STRINGS; s++) {
        int f = tn->frets[s];
        if (f != -1) scale |= pitch_class_bit(f, s);
    }
    return scale;
}

// Naming a chord also marks it for print_chords. The set indexes the table unchecked, so scale
// must stay below 4096, as the result of pitch_classes does. Only an exact match gets a name;
// other sets, the empty one included, give three blanks.
const char* chord_of(unsigned scale) {
    static const int8_t* const rows = chord_rows();
    int row = rows[scale];
    if (row < 0) return "   ";
    found_chords[row] = 1;
    return chord_name[row];
}

// The buffer needs at least 5 bytes: the longest names, such as "Cm#7", have four characters and a
// closing null.
void get_chord(const TAB_NODE* tn, char* buffer) {
    std::strcpy(buffer, chord_of(pitch_classes(tn)));
}

void print_chords() {
    std::fprintf(output_file, "Chords:%s%s", "\r\n", "\r\n");
    bool any = false;
    // Chords come out in table order, whatever order the run met them in.
    for (int i = 0; i < CHORD_COUNT; i++) {
        if (!found_chords[i]) continue;
        any = true;
        std::fprintf(output_file, "%s:%s", chord_name[i], "\r\n");
        for (int s = 0; s < STRINGS; s++) {
            int16_t pos = chord_positions[i][s];
            char row[9];
            row[0] = pos == 0 ? 'o' : pos == -1 ? 'x' : ' ';
            row[1] = '|';
            // Fret f lands in row[1 + f], behind the mark and the bar: position 3 gives "
            // |--X---", an open string "o|------".
            for (int f = 1; f <= 6; f++) row[1 + f] = pos == f ? 'X' : '-';
            row[8] = '\0';
            std::fprintf(output_file, "%s%s", row, "\r\n");
        }
        std::fprintf(output_file, "%s", "\r\n");
    }
    if (!any) std::fprintf(output_file, "  None.%s", "\r\n");
    std::fprintf(output_file, "%s", "\r\n");
}
