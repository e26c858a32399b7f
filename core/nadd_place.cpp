// Fret placement and timing: each note goes to the string and fret nearest
// the hand, and the bars fall every four quarter notes.

#include <cstring>

#include "nadd_internal.h"

namespace {

// A string whose fret k lies below the hand is reached at radius
// last_fret - k, one at or above it at k - last_fret + 1; the smallest
// radius wins, ties go to the lower index (the higher-pitched string).
bool nearest_fret(int16_t note, int16_t* string, int16_t* fret) {
    int best_r = SEARCH_RADIUS;
    for (int s = 0; s < STRINGS; s++) {
        int k = note - note_vect[s];
        if (k < 0 || k > HIGHEST_FRET) continue;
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
[[gnu::noinline]] bool find_place(int16_t note, int16_t* s, int16_t* f) {
    for (int16_t i = 0; i < STRINGS; i++)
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
    int16_t strings[STRINGS];              // the note_vect the entries were made for
    uint8_t entry[256][HIGHEST_FRET + 1];  // string << 5 | fret, NOWHERE or UNKNOWN
};
place_cache places;
bool places_made = false;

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

bool cache_holds(int16_t note) {
    return note >= 0 && note <= 255 && last_fret >= 0 && last_fret <= HIGHEST_FRET;
}

// Makes the place cache answer for the strings as they are.
void make_places_current() {
    if (places_made && same_strings(places.strings, note_vect)) return;
    std::memcpy(places.strings, note_vect, sizeof note_vect);
    std::memset(places.entry, UNKNOWN, sizeof places.entry);
    places_made = true;
}

bool place_note(int16_t note, int16_t* s, int16_t* f) {
    if (!cache_holds(note)) return find_place(note, s, f);
    make_places_current();
    uint8_t& e = places.entry[note][last_fret];
    if (e == UNKNOWN) e = find_place(note, s, f) ? uint8_t(*s << 5 | *f) : NOWHERE;
    if (e == NOWHERE) return false;
    *s = int16_t(e >> 5);
    *f = int16_t(e & 31);
    return true;
}

// The column's label, and for a note on the neck its fret and the hand's
// new place.
void label(TAB_NODE* tn, int16_t info, char special) {
    tn->info = info;
    tn->special = special;
}

void put_note(TAB_NODE* tn, int16_t s, int16_t f, char special, int16_t channel) {
    tn->frets[s] = f;
    // An open string makes the column a note column whatever it held.
    if (f == 0 || tn->info == INFO_EMPTY) tn->info = INFO_NOTE;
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
        label(tn, INFO_UNPLACED, special);
        return 0;
    }
    put_note(tn, s, f, special, channel);
    return 1;
}

// The cached place of a note, or UNKNOWN when it has to be worked out. A
// walk that made the cache current, with no layout hook, skips those
// checks: nothing it calls changes the strings or the hook.
template <bool cache_current>
uint8_t known_place(int16_t note) {
    if (!cache_current && (layout || !places_made)) return UNKNOWN;
    if (!cache_holds(note)) return UNKNOWN;
    if (!cache_current && !same_strings(places.strings, note_vect)) return UNKNOWN;
    return places.entry[note][last_fret];
}

template <bool cache_current = false>
inline int16_t place_column(TAB_NODE* tn, int16_t note, char special, int16_t channel) {
    if (note < 0) {
        label(tn, note, special);
        return 0;
    }
    if (fit_fret) {
        while (note < note_vect[5]) note = int16_t(note + 12);
        while (note > note_vect[0] + 15) note = int16_t(note - 12);
    } else if (note < note_vect[5]) {
        label(tn, INFO_LOW, special);
        return 0;
    }
    uint8_t e = known_place<cache_current>(note);
    if (e >= NOWHERE) return place_with_care(tn, note, special, channel);
    put_note(tn, int16_t(e >> 5), int16_t(e & 31), special, channel);
    return 1;
}

}  // namespace

int16_t insert_note(TAB_NODE* tn, int16_t note, char special, int16_t channel) {
    return place_column(tn, note, special, channel);
}

void line_full_check() {
    if (tab_pos == tab_line_count) {
        eject_line();
        init_line();
    }
}

namespace {

// add_line; plain for a walk that made the place cache current. The trace
// is still tested per note: without the two tests the walk ran fewer
// instructions but took longer.
template <bool plain>
[[gnu::always_inline]] inline void lay_out_note(int16_t note, int16_t channel, char special,
                                                uint32_t dt) {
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
    place_column<plain>(&tab[tab_pos], note, special, channel);
}

}  // namespace

int16_t add_line(int16_t note, int16_t channel, char special, uint32_t dt) {
    lay_out_note<false>(note, channel, special, dt);
    return 1;
}

void add_track_lines(const TRACK_NODE* t) {
    if (layout == nullptr && !debug) {
        make_places_current();
        for (atom_walk w(t); const ATOM_NODE* a = w.next();)
            lay_out_note<true>(a->note, a->channel, a->special, a->dt);
        return;
    }
    for (atom_walk w(t); const ATOM_NODE* a = w.next();) {
        uint32_t dt = a->dt;
        if (layout && layout->lay_note && !layout->lay_note(a, &dt)) continue;
        add_line(a->note, a->channel, a->special, dt);
    }
}
