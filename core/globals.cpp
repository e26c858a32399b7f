// Settings, file facts, run state and shared buffers, with their starting values.

#include <cstring>

#include "tab.h"

// Holds the settings and working state that the program's parts share, with two levels of reset.
// build_output calls reset_run_state for each run, which leaves the settings alone but clears the
// counters, the music database and the chord marks, and rebuilds note_vect from the tuning
// settings. reset_globals also restores the settings and empties the text buffers; it calls
// reset_run_state only after the settings are back, because that function reads them.
int16_t debug = 0;
int16_t adjust = 0;
int16_t raw = 0;
int16_t version = 0;
int16_t doprint = 1;
// Each thread has its own copy, so reset_globals resets only the calling thread's.
constinit thread_local int16_t fit_fret = 0;
int16_t override = 0;
int16_t show_channel = 0;
int16_t show_special = 0;
int16_t show_chord = 0;
int16_t tuning = 0;
int16_t tab_line_count = 26;
int16_t transpose = 0;
int16_t wait_line = 0;
int16_t provided_file = 0;
char midi_filename[100] = "";
int16_t keep_atoms = 1;

// The file facts and the run state take their values from reset_run_state,
// which every run calls before reading.
uint32_t midi_type;
uint32_t num_tracks;
uint32_t division;

int16_t premature_end;
int32_t bytes_to_read;
uint32_t current_dt;
uint32_t track_time;
int16_t ntype = 0;
uint32_t program = 0;
uint32_t sequence_number = 0;
TRACK_NODE* current_track;
ATOM_NODE* current_atom;
int16_t lowest_note;
int16_t highest_note;
uint32_t current_ticks;

TAB_NODE tab[TAB_COLUMNS];
int16_t tab_pos = 0;
constinit thread_local int16_t last_fret = 0;
constinit thread_local int16_t last_string = 0;

const event_observer* observer = nullptr;
const layout_hooks* layout = nullptr;
const int16_t* custom_strings = nullptr;

std::FILE* output_file = stdout;
char error_str[200] = "";
char copyright_notice[200] = "";
char text_event[100] = "";
char instrument_name[100] = "";
char track_name[100] = "";
char lyric[200] = "";
char text_marker[100] = "";
char cue_point[100] = "";
char misc_text[200] = "";

void reset_run_state() {
    premature_end = 0;
    lowest_note = 255;  // above any note: the first stored note is the lowest
    // Lowest above highest is how print_note_range knows that no note was stored.
    highest_note = 0;
    midi_type = 0;
    num_tracks = 0;
    division = 96;
    current_ticks = 0;
    bytes_to_read = 0;
    track_time = 0;
    current_dt = 0;
    current_track = nullptr;
    current_atom = nullptr;
    reset_byte_reader();
    free_music_db();
    // Starting from a fresh copy keeps one run's tuning changes out of the next.
    std::memcpy(note_vect, orig_note_vect, sizeof note_vect);
    init_chords();
    switch (tuning) {
    case 1: tune_dropd(); break;
    case 2: tune_openg(); break;
    case 3: tune_dmodal(); break;
    default: break;  // any other value plays in standard tuning
    }
    // This replaces the whole array, so custom strings override the tuning chosen above. It must
    // come before tune_transpose, which then works on either.
    if (custom_strings) std::memcpy(note_vect, custom_strings, sizeof note_vect);
    tune_transpose();
}

void reset_globals() {
    debug = adjust = raw = version = 0;
    doprint = 1;
    fit_fret = override = show_channel = show_special = show_chord = 0;
    tuning = 0;
    tab_line_count = 26;
    transpose = 0;
    wait_line = provided_file = 0;
    midi_filename[0] = '\0';
    custom_strings = nullptr;
    keep_atoms = 1;

    reset_run_state();  // with the settings above: standard tuning, untransposed
    ntype = 0;
    program = sequence_number = 0;

    std::memset(tab, 0, sizeof tab);
    tab_pos = last_fret = last_string = 0;

    observer = nullptr;
    layout = nullptr;
    // Only the pointer changes here: a report stream still open has to go through close_output
    // first.
    output_file = stdout;
    error_str[0] = '\0';
    copyright_notice[0] = text_event[0] = instrument_name[0] = track_name[0] = '\0';
    lyric[0] = text_marker[0] = cue_point[0] = misc_text[0] = '\0';
}
