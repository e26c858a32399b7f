// The music database, the fretboard and its tunings, the tab line buffer,
// fret placement and timing, tab block rendering and the track printer.

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tab.h"

int16_t note_vect[6] = {76, 71, 67, 62, 57, 52};
const int16_t orig_note_vect[6] = {76, 71, 67, 62, 57, 52};

const char* const note_str[128] = {
    "C0", "C#0", "D0", "D#0", "E0", "F0", "F#0", "G0", "G#0", "A0", "A#0", "B0",
    "C1", "C#1", "D1", "D#1", "E1", "F1", "F#1", "G1", "G#1", "A1", "A#1", "B1",
    "C2", "C#2", "D2", "D#2", "E2", "F2", "F#2", "G2", "G#2", "A2", "A#2", "B2",
    "C3", "C#3", "D3", "D#3", "E3", "F3", "F#3", "G3", "G#3", "A3", "A#3", "B3",
    "C4", "C#4", "D4", "D#4", "E4", "F4", "F#4", "G4", "G#4", "A4", "A#4", "B4",
    "C5", "C#5", "D5", "D#5", "E5", "F5", "F#5", "G5", "G#5", "A5", "A#5", "B5",
    "C6", "C#6", "D6", "D#6", "E6", "F6", "F#6", "G6", "G#6", "A6", "A#6", "B6",
    "C7", "C#7", "D7", "D#7", "E7", "F7", "F#7", "G7", "G#7", "A7", "A#7", "B7",
    "C8", "C#8", "D8", "D#8", "E8", "F8", "F#8", "G8", "G#8", "A8", "A#8", "B8",
    "C9", "C#9", "D9", "D#9", "E9", "F9", "F#9", "G9", "G#9", "A9", "A#9", "B9",
    "C10", "C#10", "D10", "D#10", "E10", "F10", "F#10", "G10",
};

const char* const begin_track_vect[6] = {"|--", "|K-", "|R-", "|V-", "|L-", "|--"};
const char* const end_track_vect[6] = {"--|", "-K|", "-R|", "-V|", "-L|", "--|"};

namespace {

TRACK_NODE* music_db = nullptr;
uint32_t track_count = 0;
ATOM_NODE* track_tail = nullptr;  // last atom of current_track: appends stay O(1)

// The printer visits tracks in order; remembering the last one found keeps
// the walk to each track constant instead of growing with its position.
TRACK_NODE* walk_node = nullptr;
uint32_t walk_index = 0;

long as_long(uint32_t v) { return long(int32_t(v)); }

// Atoms come from blocks owned by the database: one allocation per block
// instead of one per note, all released together at the next run. Blocks
// grow with what the file holds, never with what it announces.
struct atom_block {
    atom_block* next;
    std::size_t used, size;
    ATOM_NODE* atoms;  // right after the header, in the same allocation
};
atom_block* atom_blocks = nullptr;

ATOM_NODE* new_atom() {
    atom_block* b = atom_blocks;
    if (b == nullptr || b->used == b->size) {
        std::size_t size = b == nullptr ? 64 : std::min<std::size_t>(b->size * 2, 65536);
        void* raw = std::malloc(sizeof(atom_block) + size * sizeof(ATOM_NODE));
        if (raw == nullptr) return nullptr;
        atom_block* fresh = static_cast<atom_block*>(raw);
        fresh->atoms = reinterpret_cast<ATOM_NODE*>(fresh + 1);
        fresh->next = b;
        fresh->used = 0;
        fresh->size = size;
        atom_blocks = b = fresh;
    }
    return &b->atoms[b->used++];
}

void free_atom_blocks() {
    while (atom_blocks != nullptr) {
        atom_block* next = atom_blocks->next;
        std::free(atom_blocks);
        atom_blocks = next;
    }
}

}  // namespace

// ---- Music database -------------------------------------------------------

uint32_t tracks_stored() { return track_count; }

const TRACK_NODE* track_list() { return music_db; }

void add_track() {
    TRACK_NODE* t = new (std::nothrow) TRACK_NODE;
    if (music_db == nullptr) {
        if (t == nullptr) {
            end_error("Memory exhausted!");
            return;
        }
        music_db = t;
    } else {
        if (t == nullptr) {
            end_error("Memory Exhausted!");
            return;
        }
        current_track->next_track = t;
    }
    current_track = t;
    track_count++;
    t->next_track = nullptr;
    t->next_atom = nullptr;
    t->copyright_notice[0] = t->track_name[0] = t->text_event[0] = t->instrument_name[0] = '\0';
    t->lyric[0] = t->misc_text[0] = t->cue_point[0] = t->text_marker[0] = '\0';
    track_tail = nullptr;
    // A controller event before this track's first note marks nothing.
    current_atom = nullptr;
}

void add_note(uint32_t dt, int16_t note, int16_t channel) {
    if (note < lowest_note) lowest_note = note;
    if (note > highest_note) highest_note = note;
    if (debug) std::fprintf(output_file, "CH = %d.%s", channel, "\r\n");
    if (current_track == nullptr) {
        end_error("Uninitalized track !!!!");
        return;
    }
    ATOM_NODE* a = new_atom();
    if (a == nullptr) {
        end_error("Memory Exhausted!");
        return;
    }
    a->next_atom = nullptr;
    a->dt = dt;
    a->note = uint8_t(note);
    a->channel = uint8_t(channel);
    a->special = ' ';
    if (track_tail == nullptr)
        current_track->next_atom = a;
    else
        track_tail->next_atom = a;
    track_tail = a;
    current_atom = a;
}

void add_special(char special) {
    if (current_atom != nullptr) current_atom->special = special;
}

int16_t empty_tracks() {
    int16_t n = 0;
    for (const TRACK_NODE* t = music_db; t != nullptr; t = t->next_track)
        if (t->next_atom == nullptr) n++;
    return n;
}

// The atoms live in the database's blocks, which free_music_db releases
// together; a track's list only has to be let go of.
void free_track(TRACK_NODE* p) { (void)p; }

void free_music_db() {
    TRACK_NODE* t = music_db;
    while (t != nullptr) {
        free_track(t);
        TRACK_NODE* next = t->next_track;
        delete t;
        t = next;
    }
    free_atom_blocks();
    music_db = nullptr;
    track_count = 0;
    track_tail = nullptr;
    walk_node = nullptr;
    walk_index = 0;
}

// ---- Fretboard --------------------------------------------------------------

void tune_dropd() { note_vect[5] -= 2; }

void tune_openg() {
    note_vect[5] -= 2;
    note_vect[4] -= 2;
    note_vect[0] -= 2;
}

void tune_dmodal() {
    note_vect[5] -= 2;
    note_vect[1] -= 2;
    note_vect[0] -= 2;
}

void tune_transpose() {
    for (int16_t& s : note_vect) s = int16_t(s - transpose);
}

const char* note_name(int16_t note, char* buf, std::size_t size) {
    if (note >= 0 && note < 128) return note_str[note];
    static const char* const pitch[12] = {"C", "C#", "D", "D#", "E", "F",
                                          "F#", "G", "G#", "A", "A#", "B"};
    int n = note;
    int pc = ((n % 12) + 12) % 12;
    std::snprintf(buf, size, "%s%d", pitch[pc], (n - pc) / 12);
    return buf;
}

// ---- Line buffer -------------------------------------------------------------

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

// ---- Rendering -----------------------------------------------------------------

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

}  // namespace

namespace {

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
    char lines[6][width];
    char* end[6];
    for (int s = 0; s < 6; s++) end[s] = lines[s];
    // Column by column into all six string lines at once.
    for (int16_t col = 0; col < tab_pos; col++) {
        const TAB_NODE& c = tab[col];
        switch (c.info) {
        case INFO_NOTE:
            for (int s = 0; s < 6; s++) end[s] = put_fret(end[s], c.frets[s]);
            break;
        case INFO_LOW:
            for (int s = 0; s < 6; s++) end[s] = put3(end[s], s == 5 ? "-?-" : "---");
            break;
        case INFO_UNPLACED:
            for (int s = 0; s < 6; s++) end[s] = put3(end[s], s == 0 ? "-?-" : "---");
            break;
        case INFO_BAR: {
            const char* cell = col == tab_line_count - 1 ? "--|" : "| |";
            for (int s = 0; s < 6; s++) end[s] = put3(end[s], cell);
            break;
        }
        case INFO_BEGIN:
            for (int s = 0; s < 6; s++) end[s] = put3(end[s], begin_track_vect[s]);
            break;
        case INFO_END:
            for (int s = 0; s < 6; s++) end[s] = put3(end[s], end_track_vect[s]);
            break;
        default:
            // The block stops here: only the top line's cells so far are out.
            std::fwrite(lines[0], 1, std::size_t(end[0] - lines[0]), output_file);
            std::snprintf(error_str, sizeof error_str, "Unknown internal info label %d.", c.info);
            end_error(error_str);
            return;
        }
    }
    for (int s = 0; s < 6; s++) write_line(lines[s], end[s]);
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

// ---- Fret placement and timing ----------------------------------------------------

// The search around the hand exactly as the radius loop states it; insert_note
// makes the same choice directly.
int16_t search_frets_by_radius(int16_t note, int16_t* string, int16_t* fret) {
    for (int r = 0; r < 20; r++)
        for (int s = last_string - 6; s <= last_string + 5; s++) {
            if (s < 0 || s > 5) continue;
            for (int f = last_fret - r; f <= last_fret + r - 1; f++)
                if (f >= 0 && f <= 21 && note_vect[s] + f == note) {
                    *string = int16_t(s);
                    *fret = int16_t(f);
                    return 1;
                }
        }
    return 0;
}

namespace {

// A string whose fret k lies below the hand is reached at radius
// last_fret - k, one at or above it at k - last_fret + 1; the smallest
// radius wins, ties go to the lower index (the higher-pitched string).
bool nearest_fret(int16_t note, int16_t* string, int16_t* fret) {
    int best_r = 20;
    for (int s = 0; s < 6; s++) {
        int k = note - note_vect[s];
        if (k < 0 || k > 21) continue;
        int r = k < last_fret ? last_fret - k : k - last_fret + 1;
        if (r < best_r) {
            best_r = r;
            *string = int16_t(s);
            *fret = int16_t(k);
        }
    }
    return best_r < 20;
}

}  // namespace

namespace {

// An open string if one matches the note, else the nearest fret; f is 0
// exactly for an open string.
bool find_place(int16_t note, int16_t* s, int16_t* f) {
    for (int16_t i = 0; i < 6; i++)
        if (note_vect[i] == note) {
            *s = i;
            *f = 0;
            return true;
        }
    return nearest_fret(note, s, f);
}

// The choice depends only on the note, the hand's fret and the strings, so
// each pair is worked out once per tuning rather than once per note event.
constexpr uint8_t NOWHERE = 254, UNKNOWN = 255;
struct place_cache {
    int16_t strings[6];      // the note_vect the entries were made for
    uint8_t entry[256][22];  // string << 5 | fret, NOWHERE or UNKNOWN
};
place_cache places;
bool places_made = false;

bool place_note(int16_t note, int16_t* s, int16_t* f) {
    if (note < 0 || note > 255 || last_fret < 0 || last_fret > 21) return find_place(note, s, f);
    if (!places_made || std::memcmp(places.strings, note_vect, sizeof note_vect) != 0) {
        std::memcpy(places.strings, note_vect, sizeof note_vect);
        std::memset(places.entry, UNKNOWN, sizeof places.entry);
        places_made = true;
    }
    uint8_t& e = places.entry[note][last_fret];
    if (e == UNKNOWN) e = find_place(note, s, f) ? uint8_t(*s << 5 | *f) : NOWHERE;
    if (e == NOWHERE) return false;
    *s = int16_t(e >> 5);
    *f = int16_t(e & 31);
    return true;
}

}  // namespace

int16_t insert_note(TAB_NODE* tn, int16_t note, char special, int16_t channel) {
    if (note < 0) {
        tn->info = note;
        tn->special = special;
        return 0;
    }
    if (fit_fret) {
        while (note < note_vect[5]) note = int16_t(note + 12);
        while (note > note_vect[0] + 15) note = int16_t(note - 12);
    } else if (note < note_vect[5]) {
        tn->info = INFO_LOW;
        tn->special = special;
        return 0;
    }
    int16_t s, f;
    if (place_note(note, &s, &f)) {
        tn->frets[s] = f;
        // An open string makes the column a note column whatever it held.
        if (f == 0 || tn->info == INFO_EMPTY) tn->info = INFO_NOTE;
        tn->channel = channel;
        tn->special = special;
        last_string = s;
        last_fret = f;
        return 1;
    }
    tn->info = INFO_UNPLACED;
    tn->special = special;
    return 0;
}

namespace {

// Advances to a new column; a full line is rendered and a new one begun.
void line_full_check() {
    if (tab_pos == tab_line_count) {
        eject_line();
        init_line();
    }
}

}  // namespace

int16_t add_line(int16_t note, int16_t channel, char special, uint32_t dt) {
    if (debug) {
        std::fprintf(output_file, "Note = %d, DT = %ld.%s", note, as_long(dt), "\r\n");
        std::fprintf(output_file, "current_ticks before: %ld.%s", as_long(current_ticks), "\r\n");
    }
    uint32_t bar = 4 * division;
    // A division of 0 leaves no bar length: no bars are drawn.
    if (bar == 0 || current_ticks + dt < bar) {
        current_ticks += dt;
    } else {
        if (tab[tab_pos].info != INFO_EMPTY) {
            tab_pos++;
            insert_note(&tab[tab_pos], INFO_BAR, special, channel);
        }
        line_full_check();
        current_ticks = (current_ticks + dt) % bar;  // however many bars dt spans
    }
    if (debug)
        std::fprintf(output_file, "current_ticks after: %ld.%s", as_long(current_ticks), "\r\n");
    if (dt != 0 && tab[tab_pos].info != INFO_EMPTY) tab_pos++;
    if (dt != 0) line_full_check();
    insert_note(&tab[tab_pos], note, special, channel);
    return 1;
}

// ---- Track printer ----------------------------------------------------------------

namespace {

TRACK_NODE* find_track(uint32_t index) {
    if (walk_node == nullptr || index < walk_index) {
        walk_node = music_db;
        walk_index = 0;
    }
    while (walk_node != nullptr && walk_index < index) {
        walk_node = walk_node->next_track;
        walk_index++;
    }
    if (walk_node == nullptr) {
        walk_index = 0;  // start again from the head next time
        return nullptr;
    }
    return walk_node;
}

void print_heading(const TRACK_NODE* t, unsigned number) {
    if (raw) {
        std::fprintf(output_file, "%s", "\r\n");
        return;
    }
    std::fprintf(output_file, "Track %u:%s", number, "\r\n");
    if (t->track_name[0]) std::fprintf(output_file, "Name: %s.%s", t->track_name, "\r\n");
    if (t->copyright_notice[0])
        std::fprintf(output_file, "Copyright Notice: %s.%s", t->copyright_notice, "\r\n");
    if (t->text_event[0]) std::fprintf(output_file, "Text: %s.%s", t->text_event, "\r\n");
    if (t->instrument_name[0])
        std::fprintf(output_file, "Instrument: %s.%s", t->instrument_name, "\r\n");
}

}  // namespace

// Positions are taken as unsigned 16-bit numbers, so a file of more than
// 32767 tracks still finds (and numbers) each of them.
void print_track(int16_t ptrack) {
    uint32_t index = uint16_t(ptrack);
    const TRACK_NODE* t = find_track(index);
    if (t == nullptr) {
        end_error("Invalid track.");
        return;
    }
    if (t->next_atom == nullptr) return;
    print_heading(t, index + 1);

    init_line();
    current_ticks = 0;
    insert_note(&tab[tab_pos], INFO_BEGIN, ' ', -1);
    tab_pos++;
    line_full_check();
    for (const ATOM_NODE* a = t->next_atom; a != nullptr; a = a->next_atom)
        add_line(a->note, a->channel, a->special, a->dt);
    tab_pos++;
    line_full_check();
    insert_note(&tab[tab_pos], INFO_END, ' ', -1);
    tab_pos++;
    eject_line();
}
