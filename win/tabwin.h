// The desktop program's menu logic: commands, text buffer views, option panel,
// options files and printing. Free of Qt; it reaches the desktop through Platform.

#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

// Command numbers of the menu "TABMENU".
enum : int {
    CMD_OPEN = 500,
    CMD_PRINT = 501,
    CMD_COPY = 502,
    CMD_QUIT = 503,
    CMD_OPTION_PANEL = 504,
    CMD_SAVE_OPTIONS = 505,
    CMD_LOAD_OPTIONS = 506,
    CMD_PASTE = 507,
    CMD_CUT = 508,
    CMD_SELECT_ALL = 509,
    CMD_CLEAR = 510,
    CMD_UNDO = 511,
    CMD_SAVE_TAB = 512,
    CMD_PRINT_SETUP = 513,
    CMD_HELP = 514,
    CMD_ALL_TRACKS = 515,
    CMD_SMALL = 516,
    CMD_MEDIUM = 517,
    CMD_HUGE = 518,
    CMD_FIRST_TRACK = 1000,  // "Track 1"; track n is CMD_FIRST_TRACK - 1 + n
    CMD_LAST_TRACK = 1999,
};

// The option panel, dialog 112, and its controls.
enum : int {
    DLG_OPTIONS = 112,
    IDC_SUPPRESS = 103,
    IDC_ADJUST = 104,
    IDC_DEBUG = 105,
    IDC_FIT_FRET = 106,
    IDC_OVERRIDE = 107,
    IDC_SPECIAL = 108,
    IDC_CHANNEL = 109,
    IDC_CHORD = 110,
    IDC_DROP_D = 121,
    IDC_OPEN_G = 122,
    IDC_D_MODAL = 123,
    IDC_STANDARD = 124,
    IDC_CLOSE = 125,
    IDC_LINE_COUNT = 113,
    IDC_LINE_COUNT_LABEL = 114,
    IDC_TRANSPOSE = 115,
    IDC_TRANSPOSE_LABEL = 116,
    IDC_FLAGS_HEADING = 308,
    IDC_VALUES_HEADING = 309,
    IDC_TUNINGS_HEADING = 311,
};

// The help document the Help command shows.
constexpr const char* HELP_FILE = "KRVLA.html";

// Whole-view limit on the characters taken from the report file.
constexpr uint32_t VIEW_LIMIT = 50000;

// ---- State of the desktop program ----------------------------------------------

extern char* output_str;      // the text buffer; nullptr until the first load
extern uint32_t buffer_size;  // its size in bytes
extern FileDialog ofr, ofw, ocr, ocw;
// Where the last conversion created the report file, fixed at conversion
// time so a directory visited in a file dialog since does not move it.
extern std::string report_path;
// The MIDI file's path, as the open dialog gave it: TAB's file name buffer,
// which holds any path the platform can open (midi_path points at it).
extern std::string midi_file_path;
extern int16_t option_panel_showing;
extern int16_t defined_printer;

// The options file record, 36 bytes on disk.
struct OPTION {
    char magic[10];
    int16_t debug, adjust, raw, version, doprint, fit_fret, override, show_channel, show_special,
        show_chord, transpose, tab_line_count, tuning;
};
constexpr std::size_t OPTION_FILE_SIZE = 36;
extern OPTION options;

// Puts the desktop state back to program start and frees the buffer (tests).
void reset_win_state();

// ---- main.cpp ----------------------------------------------------------------------

// Start-up: empties the MIDI file name, routes end_error's boxes to p's
// pane, gives the pane the small font.
void tab_startup(Platform& p);
// Runs one menu command; unknown numbers do nothing.
void run_command(Platform& p, int command);
// Rebuilds the track items of the "&Tracks" popup for num tracks.
void add_menu_buttons(Platform& p, int16_t num);
// The option panel's dialog procedure. Non-zero when it handled the message.
int16_t option_handler(Platform& p, DialogMessage message, int control);
// Shows the current settings in the open panel; nothing while it is closed.
void update_checkboxes(Platform& p);
// Reads a dialog field as GetDlgItemInt does: 1 and *value when it holds a
// signed decimal that fits 16 bits, else 0 and *value 0.
int16_t parse_item_int(const std::string& text, int16_t* value);
void save_options(Platform& p);
void load_options(Platform& p);

// ---- rfile.cpp ---------------------------------------------------------------------

// Loads the whole report s into the buffer and the pane; alloc makes a new
// buffer sized for the file. Returns 1 on success, 0 on failure.
int16_t read_file(Platform& p, const char* s, int16_t alloc);
// Loads track tnum (1 for the first) of s into the existing buffer and the
// pane. Returns 1 on success, also for an empty track; 0 on failure.
int16_t read_file_track(Platform& p, const char* s, int16_t tnum);

// ---- print.cpp ---------------------------------------------------------------------

void print_tabulature(Platform& p);
void print_setup(Platform& p);
// Copies the line at *cursor into out and moves past its CR LF. Returns 1,
// or 0 when no text is left.
int16_t get_next_string(const char** cursor, std::string& out);
