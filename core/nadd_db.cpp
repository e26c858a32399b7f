// The music database: the tracks read from the file and their notes, kept
// in order for the track printer.

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "nadd_internal.h"

namespace {

TRACK_NODE* music_db = nullptr;
uint32_t track_count = 0;

// The printer visits tracks in order; remembering the last one found keeps
// the walk to each track constant instead of growing with its position.
TRACK_NODE* walk_node = nullptr;
uint32_t walk_index = 0;

// Atoms come from blocks owned by the database: one allocation per block
// instead of one per note, all released together at the next run. Blocks
// grow with what the file holds, never with what it announces.
// Each block's atoms follow its header in the same allocation.
atom_block* atom_blocks = nullptr;  // the first, where freeing starts
atom_block* fill_block = nullptr;   // the last, where notes go

// The one empty text every track without a text of a kind points at.
const char no_text[] = "";
const char* TRACK_NODE::*const text_fields[] = {
    &TRACK_NODE::copyright_notice, &TRACK_NODE::track_name,  &TRACK_NODE::text_event,
    &TRACK_NODE::instrument_name,  &TRACK_NODE::lyric,       &TRACK_NODE::misc_text,
    &TRACK_NODE::cue_point,        &TRACK_NODE::text_marker,
};

// Past the small blocks, each block is one huge page: a fault for 2 MiB of
// notes instead of one for every 4 KiB. A large file then spends at most one
// partly used huge page; a small one never leaves the small blocks.
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
constexpr uint32_t LARGEST_SMALL_BLOCK = 65536;
constexpr uint32_t HUGE_BLOCK = uint32_t((HUGE_PAGE - sizeof(atom_block)) / sizeof(ATOM_NODE));

uint32_t next_block_size(const atom_block* last) {
    if (last == nullptr) return 64;
    if (last->size >= LARGEST_SMALL_BLOCK) return HUGE_BLOCK;
    return std::min(last->size * 2, LARGEST_SMALL_BLOCK);
}

void* block_memory(uint32_t size) {
    if (size != HUGE_BLOCK) return std::malloc(sizeof(atom_block) + size * sizeof(ATOM_NODE));
    void* raw = std::aligned_alloc(HUGE_PAGE, HUGE_PAGE);
    // Only advice: where the kernel declines, the block works as it is.
    if (raw != nullptr) madvise(raw, HUGE_PAGE, MADV_HUGEPAGE);
    return raw;
}

// A fresh block, or null when memory is exhausted. Kept out of line: the
// note path stays free of calls.
[[gnu::noinline]] atom_block* new_block() {
    atom_block* b = fill_block;
    uint32_t size = next_block_size(b);
    void* raw = block_memory(size);
    if (raw == nullptr) return nullptr;
    atom_block* fresh = static_cast<atom_block*>(raw);
    fresh->atoms = reinterpret_cast<ATOM_NODE*>(fresh + 1);
    fresh->next = nullptr;
    fresh->used = 0;
    fresh->size = size;
    if (b == nullptr)
        atom_blocks = fresh;
    else
        b->next = fresh;
    fill_block = fresh;
    return fresh;
}

ATOM_NODE* new_atom() {
    atom_block* b = fill_block;
    if (b == nullptr || b->used == b->size) {
        b = new_block();
        if (b == nullptr) return nullptr;
    }
    return &b->atoms[b->used++];
}

// The checks that lead to a message, kept off the path every note takes.
[[gnu::noinline, gnu::cold]] ATOM_NODE* checked_atom(int16_t channel) {
    if (debug) std::fprintf(output_file, "CH = %d.%s", channel, "\r\n");
    if (current_track == nullptr) {
        end_error("Uninitalized track !!!!");
        return nullptr;
    }
    ATOM_NODE* a = new_atom();
    if (a == nullptr) end_error("Memory Exhausted!");
    return a;
}

void free_atom_blocks() {
    while (atom_blocks != nullptr) {
        atom_block* next = atom_blocks->next;
        std::free(atom_blocks);
        atom_blocks = next;
    }
    fill_block = nullptr;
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
    t->first_block = nullptr;
    t->atom_count = 0;
    for (auto field : text_fields) t->*field = no_text;
    // A controller event before this track's first note marks nothing.
    current_atom = nullptr;
}

namespace {

// Puts the note in atom a, the current track's newest.
[[gnu::always_inline]] inline void store_note(ATOM_NODE* a, uint32_t dt, int16_t note,
                                              int16_t channel) {
    *a = ATOM_NODE{dt, uint8_t(note), uint8_t(channel), ' '};
    TRACK_NODE* t = current_track;
    if (t->atom_count++ == 0) {
        t->next_atom = a;
        t->first_block = fill_block;
    }
    current_atom = a;
}

// A note counted, not stored, with the checks: add_note counts the others
// itself, on the branch it takes when no block has room, so the path that
// stores notes stays as it was.
void count_note(int16_t channel) {
    if (debug) std::fprintf(output_file, "CH = %d.%s", channel, "\r\n");
    if (current_track == nullptr) {
        end_error("Uninitalized track !!!!");
        return;
    }
    current_track->atom_count++;
}

// add_note's way through the checks and a new block; out of line, so the
// path every other note takes needs no frame of its own.
[[gnu::noinline]] void add_checked_note(uint32_t dt, int16_t note, int16_t channel) {
    if (!keep_atoms) {
        count_note(channel);
        return;
    }
    ATOM_NODE* a = checked_atom(channel);
    if (a != nullptr) store_note(a, dt, note, channel);
}

}  // namespace

void add_note(uint32_t dt, int16_t note, int16_t channel) {
    if (note < lowest_note) lowest_note = note;
    if (note > highest_note) highest_note = note;
    atom_block* b = fill_block;
    if (debug || current_track == nullptr || b == nullptr || b->used >= b->size) {
        if (!keep_atoms && !debug && current_track != nullptr)
            current_track->atom_count++;
        else
            add_checked_note(dt, note, channel);
        return;
    }
    store_note(&b->atoms[b->used++], dt, note, channel);
}

bool notes_only_counted() {
    const atom_block* b = fill_block;
    return !keep_atoms && !debug && current_track != nullptr &&
           (b == nullptr || b->used >= b->size);
}

void add_counted_notes(uint32_t count, int16_t low, int16_t high) {
    if (count == 0) return;
    if (low < lowest_note) lowest_note = low;
    if (high > highest_note) highest_note = high;
    current_track->atom_count += count;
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

void set_track_text(const char* TRACK_NODE::*field, const char* text) {
    if (current_track == nullptr) return;
    const char*& held = current_track->*field;
    char* copy = nullptr;
    if (text[0] != '\0') {
        std::size_t n = std::strlen(text) + 1;
        copy = static_cast<char*>(std::malloc(n));
        if (copy == nullptr) {
            end_error("Memory Exhausted!");
            return;
        }
        std::memcpy(copy, text, n);
    }
    if (held != no_text) std::free(const_cast<char*>(held));
    held = copy != nullptr ? copy : no_text;
}

// The atoms live in the database's blocks, which free_music_db releases
// together; a track only lets go of its texts.
void free_track(TRACK_NODE* p) {
    for (auto field : text_fields) {
        if (p->*field != no_text) std::free(const_cast<char*>(p->*field));
        p->*field = no_text;
    }
}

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
    walk_node = nullptr;
    walk_index = 0;
}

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
