// Fret placement and timing: each note goes to the string and fret nearest
// the hand, and the bars fall every four quarter notes.

#include <algorithm>
#include <cstring>

#include "nadd_internal.h"

namespace {

// The strings a search runs over, the tab's top line first: the core's own
// (note_vect, highest-pitched first, every string from the nut, frets up to
// HIGHEST_FRET) or a front end's STRING_SET.
struct search_strings {
    const int16_t* open;
    const int16_t* skip;  // null: every string starts at fret 0
    int count;
    int highest_fret;
};

// A string whose fret k lies below the hand is reached at radius
// last_fret - k, one at or above it at k - last_fret + 1; the smallest
// radius wins, ties go to the lower index (the higher line; on the core's
// strings the higher-pitched string). A short string's fret k sounds
// open + k - skip, from fret skip + 1 on.
bool nearest_fret(const search_strings& b, int16_t note, int16_t* string, int16_t* fret) {
    int best_r = SEARCH_RADIUS;
    for (int s = 0; s < b.count; s++) {
        int skip = b.skip ? b.skip[s] : 0;
        int k = note - b.open[s] + skip;
        if (k < (skip ? skip + 1 : 0) || k > b.highest_fret) continue;
        int r = k < last_fret ? last_fret - k : k - last_fret + 1;
        if (r < best_r) {
            best_r = r;
            *string = int16_t(s);
            *fret = int16_t(k);
        }
    }
    return best_r < SEARCH_RADIUS;
}

// An open string if one matches the note, else the nearest fret; f is 0
// exactly for an open string. Out of line: the cache below answers nearly
// every note, and the call-free path is the one that counts.
[[gnu::noinline]] bool find_place(const search_strings& b, int16_t note, int16_t* s, int16_t* f) {
    for (int16_t i = 0; i < b.count; i++)
        if (b.open[i] == note) {
            *s = i;
            *f = 0;
            return true;
        }
    return nearest_fret(b, note, s, f);
}

search_strings core_strings() { return {note_vect, nullptr, STRINGS, HIGHEST_FRET}; }

// The choice depends only on the note, the hand's fret and the strings, so
// each pair is worked out once per tuning rather than once per note event.
constexpr uint8_t NOWHERE = 254, UNKNOWN = 255;
struct place_cache {
    int16_t strings[STRINGS];              // the note_vect the entries were made for
    uint8_t entry[256][HIGHEST_FRET + 1];  // as place_table, below
};
// Per thread, as the strings it was made for.
thread_local place_cache places;
thread_local bool places_made = false;

// Two tunings compared in two loads, not a library call per note.
bool same_strings(const int16_t* a, const int16_t* b) {
    static_assert(sizeof(int16_t) * STRINGS == sizeof(uint64_t) + sizeof(uint32_t));
    uint64_t a8, b8;
    uint32_t a4, b4;
    std::memcpy(&a8, a, sizeof a8);
    std::memcpy(&b8, b, sizeof b8);
    std::memcpy(&a4, a + 4, sizeof a4);
    std::memcpy(&b4, b + 4, sizeof b4);
    return a8 == b8 && a4 == b4;
}

bool cache_holds(int16_t note, int16_t fret = last_fret) {
    return note >= 0 && note <= 255 && fret >= 0 && fret <= HIGHEST_FRET;
}

// Makes the place cache answer for the strings as they are.
void make_places_current() {
    if (places_made && same_strings(places.strings, note_vect)) return;
    std::memcpy(places.strings, note_vect, sizeof note_vect);
    std::memset(places.entry, UNKNOWN, sizeof places.entry);
    places_made = true;
}

using place_table = uint8_t[256][HIGHEST_FRET + 1];  // string << 5 | fret, NOWHERE or UNKNOWN

// The place of a note from the hand, worked out the first time table is
// asked for it and kept there for the strings b.
bool cached_place(place_table& table, const search_strings& b, int16_t note, int16_t* s,
                  int16_t* f) {
    if (!cache_holds(note)) return find_place(b, note, s, f);
    uint8_t& e = table[note][last_fret];
    if (e == UNKNOWN) e = find_place(b, note, s, f) ? uint8_t(*s << 5 | *f) : NOWHERE;
    if (e == NOWHERE) return false;
    *s = int16_t(e >> 5);
    *f = int16_t(e & 31);
    return true;
}

bool place_note(int16_t note, int16_t* s, int16_t* f) {
    if (cache_holds(note)) make_places_current();
    return cached_place(places.entry, core_strings(), note, s, f);
}

// A front end's strings and the place cache made for them, per thread.
struct set_cache {
    STRING_SET set;         // as given to use_string_set
    search_strings search;  // over set, its count and frets within the core's bounds
    int16_t lowest;         // the lowest open string: nothing below it is placed
    place_table entry;
};
thread_local set_cache set_places;
thread_local bool set_made = false;

// The column's label, and for a note on the neck its fret and the hand's
// new place.
void label(TAB_NODE* tn, int16_t info, char special) {
    tn->info = info;
    tn->special = special;
}

bool keeps_placed() { return layout && layout->keep_placed; }

// An unplaced note marks its column, unless the column keeps a placed one.
void label_unplaced(TAB_NODE* tn, int16_t info, char special) {
    if (keeps_placed() && tn->info == INFO_NOTE) return;
    label(tn, info, special);
}

void put_note(TAB_NODE* tn, int16_t s, int16_t f, char special, int16_t channel) {
    tn->frets[s] = f;
    // An open string makes the column a note column whatever it held.
    if (f == 0 || tn->info == INFO_EMPTY || keeps_placed()) tn->info = INFO_NOTE;
    tn->channel = channel;
    tn->special = special;
    last_string = s;
    last_fret = f;
}

// Everything but a known place under the tuning the cache was made for
// with no layout hook: out of line, so the usual path needs no stack frame.
[[gnu::noinline]] int16_t place_with_care(TAB_NODE* tn, int16_t note, char special,
                                          int16_t channel) {
    int16_t s = 0, f = 0;
    int16_t placed = place_note(note, &s, &f);
    if (layout && layout->place) placed = layout->place(note, placed, &s, &f);
    if (!placed) {
        label_unplaced(tn, INFO_UNPLACED, special);
        return 0;
    }
    put_note(tn, s, f, special, channel);
    return 1;
}

// The cached place of a note, or UNKNOWN when it has to be worked out.
uint8_t known_place(int16_t note) {
    if (layout || !places_made || !cache_holds(note)) return UNKNOWN;
    if (!same_strings(places.strings, note_vect)) return UNKNOWN;
    return places.entry[note][last_fret];
}

inline int16_t place_column(TAB_NODE* tn, int16_t note, char special, int16_t channel) {
    if (note < 0) {
        label(tn, note, special);
        return 0;
    }
    if (fit_fret) {
        while (note < note_vect[5]) note = int16_t(note + 12);
        while (note > note_vect[0] + 15) note = int16_t(note - 12);
    } else if (note < note_vect[5]) {
        label_unplaced(tn, INFO_LOW, special);
        return 0;
    }
    uint8_t e = known_place(note);
    if (e >= NOWHERE) return place_with_care(tn, note, special, channel);
    put_note(tn, int16_t(e >> 5), int16_t(e & 31), special, channel);
    return 1;
}

}  // namespace

int16_t insert_note(TAB_NODE* tn, int16_t note, char special, int16_t channel) {
    return place_column(tn, note, special, channel);
}

void use_string_set(const STRING_SET* set) {
    if (set_made && std::memcmp(&set_places.set, set, sizeof *set) == 0) return;
    set_places.set = *set;
    const STRING_SET& given = set_places.set;
    search_strings& b = set_places.search;
    b = {given.open, given.skip, given.count, given.highest_fret};
    b.count = b.count < 1 ? 1 : b.count > MOST_STRINGS ? MOST_STRINGS : b.count;
    b.highest_fret = b.highest_fret < 0 ? 0 : std::min<int>(b.highest_fret, HIGHEST_FRET);
    set_places.lowest = given.open[0];
    for (int i = 1; i < b.count; i++)
        set_places.lowest = std::min(set_places.lowest, given.open[i]);
    std::memset(set_places.entry, UNKNOWN, sizeof set_places.entry);
    set_made = true;
}

int16_t set_place(int16_t note, int16_t* string, int16_t* fret) {
    if (!set_made || note < set_places.lowest) return 0;
    int16_t s = 0, f = 0;
    if (!cached_place(set_places.entry, set_places.search, note, &s, &f)) return 0;
    *string = last_string = s;
    *fret = last_fret = f;
    return 1;
}

void line_full_check() {
    if (tab_pos == tab_line_count) {
        eject_line();
        init_line();
    }
}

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
    place_column(&tab[tab_pos], note, special, channel);
    return 1;
}

namespace {

// A column's label once a note with fret f goes in, as put_note sets it,
// without a branch: whether a note starts a column or joins a chord
// follows the music, with no pattern to predict.
int16_t note_label(int16_t info, int16_t f) {
    static_assert(INFO_NOTE == -1);
    return int16_t(info | ~-int((f != 0) & (info != INFO_EMPTY)));
}

// The walk of add_track_lines with no hook and no trace: add_line's steps
// with the column, the hand and the ticks held in locals and handed back
// around each call that reads them. Each note's fret depends on the last
// one; through the globals that chain went by way of memory.
void lay_out_plain(const TRACK_NODE* t) {
    const uint32_t bar = 4 * division;
    // Nothing in the walk retunes the strings. Read once: they are per
    // thread, and each read from thread storage costs an address.
    const int16_t lowest = note_vect[5], highest = int16_t(note_vect[0] + 15);
    const bool fit = fit_fret != 0;
    auto& entry = places.entry;
    int16_t pos = tab_pos, fret = last_fret, string = last_string;
    uint32_t ticks = current_ticks;
    auto hand_back = [&] {
        tab_pos = pos;
        last_fret = fret;
        last_string = string;
        current_ticks = ticks;
    };
    auto take_up = [&] {
        pos = tab_pos;
        fret = last_fret;
        string = last_string;
        ticks = current_ticks;
    };
    auto line_full = [&] {
        if (pos != tab_line_count) return;
        hand_back();
        line_full_check();
        take_up();
    };
    for (atom_walk w(t); const ATOM_NODE* a = w.next();) {
        const uint32_t dt = a->dt;
        const char special = a->special;
        if (bar == 0 || ticks + dt < bar) {
            ticks += dt;
        } else {
            if (tab[pos].info != INFO_EMPTY) {
                pos++;
                label(&tab[pos], INFO_BAR, special);
            }
            line_full();
            ticks = (ticks + dt) % bar;  // however many bars dt spans
        }
        if (dt != 0 && tab[pos].info != INFO_EMPTY) pos++;
        if (dt != 0) line_full();
        TAB_NODE* tn = &tab[pos];
        int16_t note = a->note;
        if (fit) {
            while (note < lowest) note = int16_t(note + 12);
            while (note > highest) note = int16_t(note - 12);
        } else if (note < lowest) {
            label(tn, INFO_LOW, special);
            continue;
        }
        uint8_t e = cache_holds(note, fret) ? entry[note][fret] : UNKNOWN;
        if (e >= NOWHERE) {
            hand_back();
            place_with_care(tn, note, special, a->channel);
            take_up();
            continue;
        }
        int16_t s = int16_t(e >> 5), f = int16_t(e & 31);
        tn->frets[s] = f;
        tn->info = note_label(tn->info, f);
        tn->channel = a->channel;
        tn->special = special;
        string = s;
        fret = f;
    }
    hand_back();
}

}  // namespace

void add_track_lines(const TRACK_NODE* t) {
    if (layout == nullptr && !debug) {
        make_places_current();
        lay_out_plain(t);
        return;
    }
    for (atom_walk w(t); const ATOM_NODE* a = w.next();) {
        uint32_t dt = a->dt;
        if (layout && layout->lay_note && !layout->lay_note(a, &dt)) continue;
        add_line(a->note, a->channel, a->special, dt);
    }
}
