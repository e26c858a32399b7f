// The shared records, settings, run state and routines of the converter core.
// Both programs link tabcore; each adds its own variant of error and buildout
// (error_cli.cpp / error_win.cpp, buildout_cli.cpp / buildout_win.cpp).

#pragma once

#include <cstdint>
#include <cstdio>

// A 32-bit count as the signed long the traces print it as: from 2^31 up
// it reads negative.
inline long as_long(uint32_t v) { return long(int32_t(v)); }

// ---- Records -------------------------------------------------------------

// Raw image of the 14-byte file header; no host-order integers.
struct midi_file_header {
    uint8_t mthd[4];
    uint8_t head_size[4];
    uint8_t type[2];
    uint8_t ntracks[2];
    uint8_t tick_time[2];
};
typedef midi_file_header MIDI_FILE_HEADER;

// Raw image of an 8-byte track chunk header.
struct midi_trak_header {
    uint8_t mtrk[4];
    uint8_t head_size[4];
};
typedef midi_trak_header MIDI_TRACK_HEADER;

// Eight bytes: a track's atoms lie one after another in the database's
// blocks, so they need no link of their own (atom_walk visits them).
struct atom_node {
    uint32_t dt;   // ticks since the previous stored note of the track
    uint8_t note;  // MIDI note number as read (may exceed 127)
    uint8_t channel;
    char special;  // ' ' or the letter of the last controller event
};
typedef atom_node ATOM_NODE;

// Blocks are filled in reading order; a track's atoms run from its first
// one to the end of that block and on into the next while the track lasts.
struct atom_block {
    atom_block* next;  // the block filled after this one
    uint32_t used, size;
    ATOM_NODE* atoms;
};

// The texts are "" when the track has none; one it has is held on its own,
// so an empty track costs a few pointers, not eight text buffers.
struct track_node {
    const char* copyright_notice;
    const char* track_name;
    const char* text_event;
    const char* instrument_name;
    const char* lyric;
    const char* misc_text;
    const char* cue_point;
    const char* text_marker;
    atom_node* next_atom;           // the first atom, null when none
    const atom_block* first_block;  // the block holding it
    uint32_t atom_count;
    track_node* next_track;
};
typedef track_node TRACK_NODE;

// The atoms of a track in order:
//   for (atom_walk w(t); const ATOM_NODE* a = w.next();) ...
class atom_walk {
  public:
    explicit atom_walk(const TRACK_NODE* t)
        : at_(t->next_atom), stop_(t->next_atom), left_(t->atom_count), block_(t->first_block) {
        if (block_ != nullptr) take_run(uint32_t(block_->atoms + block_->used - at_));
    }
    // The next atom, null after the last.
    const ATOM_NODE* next() { return at_ != stop_ ? at_++ : next_block(); }

  private:
    // The next atoms up to the end of the block or of the track.
    void take_run(uint32_t in_block) {
        uint32_t n = left_ < in_block ? left_ : in_block;
        stop_ = at_ + n;
        left_ -= n;
    }
    const ATOM_NODE* next_block() {
        if (left_ == 0) return nullptr;
        block_ = block_->next;
        at_ = block_->atoms;
        take_run(block_->used);
        return at_++;
    }

    const ATOM_NODE* at_;
    const ATOM_NODE* stop_;
    uint32_t left_;
    const atom_block* block_;
};

// The guitar: six strings, highest-pitched first (index 5 is the low E of
// standard tuning), each fretted up to HIGHEST_FRET.
constexpr int STRINGS = 6;
constexpr int HIGHEST_FRET = 21;
// A note is placed within this many frets of the hand, or not at all.
constexpr int SEARCH_RADIUS = 20;
// Rows of the chord tables: twelve roots by four kinds.
constexpr int CHORD_COUNT = 48;
// The transpositions a run accepts, from the command line or an options file.
constexpr int MIN_TRANSPOSE = -40;
constexpr int MAX_TRANSPOSE = 40;

// Column of a tab line. frets: -1 not played, 0 open, 1..HIGHEST_FRET fret.
struct TAB_NODE {
    int16_t frets[STRINGS];
    int16_t info;
    int16_t channel;
    int16_t special;
};

// Info labels of a column.
enum : int16_t {
    INFO_EMPTY = 0,
    INFO_NOTE = -1,
    INFO_LOW = -2,
    INFO_UNPLACED = -3,
    INFO_BAR = -4,
    INFO_BEGIN = -5,
    INFO_END = -6,
};

constexpr int TAB_COLUMNS = 50;

// ---- Settings (written by a front end, read by the core) -----------------

extern int16_t debug;
extern int16_t adjust;
extern int16_t raw;
extern int16_t version;
extern int16_t doprint;
extern thread_local constinit int16_t fit_fret;  // the placement's: per thread, as the hand
extern int16_t override;
extern int16_t show_channel;
extern int16_t show_special;
extern int16_t show_chord;
extern int16_t tuning;
extern int16_t tab_line_count;
extern int16_t transpose;
extern int16_t wait_line;
extern int16_t provided_file;
extern char midi_filename[100];
// The path the driver opens and names in the report: midi_filename, unless a
// front end points it at a buffer of its own for longer paths (TAB does).
extern const char* midi_path;
// 1 (the default): add_note stores every note as an atom of its track. 0:
// add_note only counts them in atom_count, for a reader whose observer keeps
// the notes itself; the tracks then have no atoms to walk.
extern int16_t keep_atoms;

// ---- File facts and run state ---------------------------------------------

extern uint32_t midi_type;
extern uint32_t num_tracks;
extern uint32_t division;

extern int16_t premature_end;
extern int32_t bytes_to_read;
extern uint32_t current_dt;
extern uint32_t track_time;
extern int16_t ntype;
extern uint32_t program;
extern uint32_t sequence_number;
extern TRACK_NODE* current_track;
extern ATOM_NODE* current_atom;
extern int16_t lowest_note;
extern int16_t highest_note;
extern uint32_t current_ticks;

extern TAB_NODE tab[TAB_COLUMNS];
extern int16_t tab_pos;
// The hand and the strings are per thread, so that threads may place tracks
// side by side; a program that runs the core on one thread sees plain globals.
extern thread_local constinit int16_t last_fret;
extern thread_local constinit int16_t last_string;

extern thread_local constinit int16_t note_vect[STRINGS];
extern const int16_t orig_note_vect[STRINGS];
extern const char* const begin_track_vect[STRINGS];
extern const char* const end_track_vect[STRINGS];

// ---- Report stream and shared buffers --------------------------------------

extern std::FILE* output_file;
extern char error_str[200];
extern char copyright_notice[200];
extern char text_event[100];
extern char instrument_name[100];
extern char track_name[100];
extern char lyric[200];
extern char text_marker[100];
extern char cue_point[100];
extern char misc_text[200];

// Puts every setting, file fact and run-state variable back to its value at
// program start and frees the music database (tests and fuzzers run many
// conversions in one process).
void reset_globals();

// ---- error (one variant per program) --------------------------------------

// Reports s. tabcli: prints "ERROR: s" (nothing when s is empty) and exits 255.
// TAB and in-process users: passes s (or a stand-in for null) to end_error_hook.
void end_error(const char* s);
extern void (*end_error_hook)(const char* s);  // returning variant only

// ---- Score input -------------------------------------------------------------

// Reads and checks the 14-byte header of fp, the file named fname (for the
// messages); sets midi_type, num_tracks and division. Returns 1 when
// accepted. The caller opens and closes fp.
int16_t read_header(std::FILE* fp, const char* fname, MIDI_FILE_HEADER* mh);
// Reads and checks an 8-byte chunk header; sets bytes_to_read. Returns 1 when accepted.
int16_t read_track_header(std::FILE* fp, MIDI_TRACK_HEADER* th);
// The byte reader's buffer as the inline read_byte sees it: the bytes of
// stream not yet read, end pulled in to next while a byte is handed back.
struct byte_window {
    std::FILE* stream;
    const unsigned char* next;
    const unsigned char* end;
};
extern byte_window read_window;
// read_byte for everything but a buffered byte of a chunk with count left.
int16_t read_byte_slow(std::FILE* fp);
// The next byte of the chunk, or -1 when its count is used up or the stream ended.
// Inline: it runs once per byte of the file.
inline int16_t read_byte(std::FILE* fp) {
    if (bytes_to_read > 0 && read_window.next < read_window.end && fp == read_window.stream) {
        bytes_to_read--;
        return *read_window.next++;
    }
    return read_byte_slow(fp);
}
// Hands a byte back: the next read_byte returns it (and counts it again).
void unread_byte(int16_t byte);
// Reads up to n bytes of the stream itself (the chunk headers), past any
// counting; returns how many it got.
std::size_t read_raw(std::FILE* fp, void* dst, std::size_t n);
// Forgets buffered and handed-back bytes: at the start of a run, and before
// a stream is closed, so a new stream never sees an old one's bytes.
void reset_byte_reader();
// One variable-length quantity; 0 and nothing read once premature_end is set.
uint32_t read_variable_len(std::FILE* fp);
// Decodes one event. Returns 1 to go on, 0 when the track must stop.
int16_t read_note(std::FILE* fp);
// Decodes the channel messages that follow and lie whole in the reader's
// buffer, as that many read_note calls would. False, with nothing read, when
// the next event needs read_note.
bool read_channel_events(std::FILE* fp);
// Decodes the meta event after a 0xFF status. Returns 0 at the end of the track or on error.
int16_t note_system(std::FILE* fp);
// Removes trailing blanks, tabs, CR and LF in place; null stays null.
char* trim_string(char* s);
// Replaces every character outside 0x20..0x7F by a blank, in place.
void clean_string(char* s);

// ---- Music database ------------------------------------------------------------

void add_track();
void add_note(uint32_t dt, int16_t note, int16_t channel);
// Whether add_note would only count a note now (notes not kept, a track to
// count them in), and add_note's effect on count such notes of the range
// [low, high]: for a decoder that takes its notes in runs.
bool notes_only_counted();
void add_counted_notes(uint32_t count, int16_t low, int16_t high);
void add_special(char special);
// Makes text (copied) the current track's text field, in place of what it
// held; nothing happens without a current track.
void set_track_text(const char* TRACK_NODE::*field, const char* text);
int16_t empty_tracks();
void free_music_db();
void free_track(TRACK_NODE* p);
// Number of tracks in the database.
uint32_t tracks_stored();
// The first stored track (each links to the next), null when none.
const TRACK_NODE* track_list();

// ---- Event observer ------------------------------------------------------------

// A note-on, or a note-off when velocity is 0, as the reader met it, with
// track_time at it.
struct NOTE_EVENT {
    uint32_t time;
    uint8_t channel;
    uint8_t note;
    uint8_t velocity;
};

// What the report does not keep but other formats need: velocities, note
// ends, programs, tempo and metre. Null in tabcli and TAB. The reader calls
// each member that is set as it meets the event, with track_time the ticks
// since the start of the current track (wrapping past 32 bits).
struct event_observer {
    void (*track_begin)();  // after add_track made the track
    void (*note_on)(int16_t channel, int16_t note, int16_t velocity);  // after add_note stored it
    void (*note_off)(int16_t channel, int16_t note);  // also a note-on of velocity 0
    void (*program_change)(int16_t channel, int16_t program);
    void (*tempo)(uint32_t usec_per_quarter);
    void (*time_signature)(int16_t numerator, int16_t denominator_power);
    // When set, the untraced reader hands it the note-ons and note-offs it
    // decodes in its buffer, in order and in runs, instead of calling note_on
    // and note_off, which still get the notes read byte by byte; add_note has
    // taken every note-on of a run before the run comes.
    void (*note_events)(const NOTE_EVENT* events, std::size_t count);
    // A key signature: sharps above 0, flats below; minor 1 for a minor key.
    void (*key_signature)(int16_t sharps_or_flats, int16_t minor);
    // A text meta event (kind 0x01..0x0F) as its bytes were stored, before
    // they are trimmed and their bytes from 0x80 on blanked.
    void (*text)(int16_t kind, const char* bytes, std::size_t size);
    // A control change (0xBn) or pitch wheel (0xEn) with its two data bytes,
    // -1 for one missing at the end of the chunk.
    void (*control)(int16_t status, int16_t first, int16_t second);
};
extern const event_observer* observer;
// korvala and the page set observer, layout, end_error_hook and keep_atoms
// together, through the one scope of tabkit/bridge/core_hooks.h.

// ---- Fretboard --------------------------------------------------------------------

void tune_dropd();
void tune_openg();
void tune_dmodal();
void tune_transpose();
// Open strings (highest first) a run tunes to instead of the tuning numbered
// by `tuning`; null (the default) keeps the numbered ones.
extern const int16_t* custom_strings;
// Name of any note number: "C4", "A#9"; beyond 0..127 by the same rule.
const char* note_name(int16_t note, char* buf, std::size_t size);

// ---- Layout --------------------------------------------------------------------

void init_line();
void eject_line();
void print_track(int16_t ptrack);
// Returns 1 when a note was placed on a string.
int16_t insert_note(TAB_NODE* tn, int16_t note, char special, int16_t channel);
int16_t add_line(int16_t note, int16_t channel, char special, uint32_t dt);

// A front end's fretboard other than note_vect's six strings: up to
// MOST_STRINGS, placed by insert_note's search (open strings first, then the
// fret nearest the hand) without force fit or a column. Unused elements 0.
constexpr int MOST_STRINGS = 8;
struct STRING_SET {
    int16_t count;               // strings, 1 to MOST_STRINGS
    int16_t highest_fret;        // 0 to HIGHEST_FRET
    int16_t open[MOST_STRINGS];  // the pitch at fret 0, the tab's top line first as in note_vect
    // 0, or for a short string the frets below its length: fret f > skip
    // sounds open + f - skip, and no fret from 1 to skip is on it.
    int16_t skip[MOST_STRINGS];
};
// Makes set the strings set_place places on, for the calling thread; the
// place cache made for it is kept while the same set is asked for again.
void use_string_set(const STRING_SET* set);
// The string (0 the first in the set) and fret for note on the set in use,
// from the hand (last_fret), which moves there: 1 when placed; 0, the hand
// where it was, when the note lies below every string or no fret in reach
// holds it.
int16_t set_place(int16_t note, int16_t* string, int16_t* fret);

// What a front end changes in the tab it prints; null in tabcli and TAB, and
// each member may be null. The summary, the note range and the track
// numbers stay the file's whatever the hooks do.
struct layout_hooks {
    // 0: the track (0 the first) prints nothing, as an empty track does.
    int16_t (*print_track)(uint32_t index);
    // Before each stored note of a printed track is laid out, in order:
    // 0 leaves it out; *dt (the stored one) may be changed first.
    int16_t (*lay_note)(const ATOM_NODE* a, uint32_t* dt);
    // For a note on the neck, after the report chose (placed 1: *string,
    // 0 the highest, and *fret set): 1 places it at *string and *fret.
    int16_t (*place)(int16_t note, int16_t placed, int16_t* string, int16_t* fret);
    // Nonzero: a column that places a note shows it, whatever else of the
    // column is not placed; 0 lets the last unplaced note mark it, as the
    // report always has.
    int16_t keep_placed;
};
extern const layout_hooks* layout;

// ---- Chords ---------------------------------------------------------------------

void init_chords();
void get_chord(const TAB_NODE* tn, char* buffer);
// The pitch class of a fret on a string as the bit get_chord sets, C lowest.
unsigned pitch_class_bit(int fret, int string);
// The pitch classes of a column's frets, as such bits.
unsigned pitch_classes(const TAB_NODE* tn);
// The name get_chord copies for a column of these pitch classes, with the
// chord marked found as it does.
const char* chord_of(unsigned scale);
void print_chords();
extern int16_t found_chords[CHORD_COUNT];

// ---- Driver -------------------------------------------------------------------

// One conversion run. 1: report complete (or header refused); 0: stopped after an error.
int16_t build_output();
// Puts the run state back for a new file: file facts, note range, database,
// strings (tuned by tuning and transpose), chords, reader. Settings stay.
void reset_run_state();
// Opens midi_path, reads it into the music database and closes it,
// writing no report (only the trace when debug is set). 1: read whole;
// 0: stopped after an error in a track; -1: the file could not be opened or
// its header was refused. Every error went through end_error.
int16_t read_music_file();
// Closes a report stream other than standard output; a write or close that failed
// leaves its errno in output_error (0 while none has).
void close_output();
extern int output_error;
void print_header();
void print_center(const char* s);

// What differs between the two programs' drivers; each program links one
// definition (buildout_cli.cpp or buildout_win.cpp).
struct report_variant {
    bool closes_stream_first;  // closes a stream left open by the previous run
    int16_t (*open_report)();  // makes output_file ready; 0 after an error was reported
    bool track_separator;      // byte 250 before each track's printout
    const char* line_end;      // of the report header lines
    int header_blank_lines;    // empty lines after the centred header line
    const char* lowest_format;
    const char* highest_format;
    const char* no_transpose;
    bool blank_after_notes;
};
extern const report_variant variant;

// Name of the temporary report file the desktop program's driver writes.
constexpr const char* REPORT_FILE = "krvlaxx.tmp";
constexpr unsigned char TRACK_SEPARATOR = 250;
