// The music database: the tracks read from the file and their notes, kept
// in order for the track printer.

#include <algorithm>
#include <cstdlib>
#include <new>

#include "nadd_internal.h"

namespace {

TRACK_NODE* music_db = nullptr;
uint32_t track_count = 0;
ATOM_NODE* track_tail = nullptr;  // last atom of current_track: appends stay O(1)

// The printer visits tracks in order; remembering the last one found keeps
// the walk to each track constant instead of growing with its position.
TRACK_NODE* walk_node = nullptr;
uint32_t walk_index = 0;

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
