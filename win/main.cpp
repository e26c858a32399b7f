// The menu commands of the main window, the option panel's procedure and the
// options files. Everything runs inside one command; Qt stays behind Platform.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "buildout_win.h"
#include "tab.h"
#include "tabwin.h"

FileDialog ofr, ofw, ocr, ocw;
std::string report_path;
std::string midi_file_path;
int16_t option_panel_showing = 0;
OPTION options = {};

namespace {

// The platform whose pane owns end_error's boxes.
Platform* error_platform = nullptr;

void show_error(const char* s) {
    if (error_platform != nullptr)
        error_platform->message_box(Owner::pane, s, nullptr, MB_ICONSTOP | MB_OK);
}

void stop_box(Platform& p, Owner owner, const char* text) {
    p.message_box(owner, text, nullptr, MB_ICONSTOP | MB_OK);
}

void stop_box(Platform& p, Owner owner, const std::string& text) {
    stop_box(p, owner, text.c_str());
}

// Fills a dialog record on its first use; later uses keep what the dialog left.
void fill_dialog(FileDialog& d, const char* description, const char* pattern, const char* title,
                 const char* extension) {
    if (d.filled) return;
    d = FileDialog{};
    d.filled = true;
    d.filter_description = description;
    d.filter_pattern = pattern;
    d.title = title;
    d.default_extension = extension;
}

// The report file as the last conversion placed it; before any conversion,
// the name in the current directory.
const char* report_file() { return report_path.empty() ? REPORT_FILE : report_path.c_str(); }

// Writes the bytes and closes the file. 0 when they are all on it, else the
// system's reason.
int write_and_close(std::FILE* fp, const void* data, std::size_t size) {
    errno = 0;
    bool written = std::fwrite(data, 1, size, fp) == size;
    int error = written ? 0 : errno;
    if (std::fclose(fp) != 0 && error == 0) error = errno;
    if (!written && error == 0) error = EIO;
    return error;
}

std::string write_failure(const char* what, const std::string& name, int error) {
    return std::string("Can't write ") + what + " '" + name + "': " + std::strerror(error) + ".";
}

void open_midifile(Platform& p) {
    fill_dialog(ofr, "MID", "*.mid", "Load Midifile", "");
    std::string name = p.ask_open_name(ofr);
    if (name.empty()) return;
    midi_file_path = name;  // any path the platform can open
    midi_path = midi_file_path.c_str();

    p.set_cursor(Cursor::hourglass);
    int16_t converted = build_output();
    int16_t placed = finish_report();
    p.set_cursor(Cursor::arrow);
    // A run that made no whole report leaves the last one to view and remove.
    if (placed) report_path = report_file_path();
    if (!converted || !placed) return;
    if (read_file(p, report_file(), 1) < 1) {
        end_error("Can't read temporary tab file.");
        return;
    }
    char notice[40];
    std::snprintf(notice, sizeof notice, "%d tracks read in.", int(num_tracks));
    stop_box(p, Owner::main_window, notice);
    // One item per track the file really holds: a header may announce
    // thousands more than a short file carries.
    add_menu_buttons(p, int16_t(std::min<uint32_t>(num_tracks, tracks_stored())));
}

void save_tabulature(Platform& p) {
    if (output_str == nullptr) {
        stop_box(p, Owner::main_window, "No tabulature to write out.");
        return;
    }
    fill_dialog(ofw, "TAB", "*.tab", "Save Tabulature", "TAB");
    std::string name = p.ask_save_name(ofw);
    if (name.empty()) return;
    std::FILE* fp = std::fopen(name.c_str(), "wb");
    if (fp == nullptr) {
        stop_box(p, Owner::main_window, "Can't open tabulature file for write.");
        return;
    }
    // The pane's whole text replaces the buffer, which grows to hold it.
    std::string text = p.pane_text();
    if (text.size() + 1 > buffer_size) {
        if (char* grown = static_cast<char*>(std::realloc(output_str, text.size() + 1))) {
            output_str = grown;
            buffer_size = uint32_t(text.size() + 1);
        }
    }
    std::size_t n = std::min<std::size_t>(text.size(), buffer_size - 1);
    std::memcpy(output_str, text.data(), n);
    output_str[n] = '\0';
    if (int error = write_and_close(fp, output_str, std::strlen(output_str)))
        stop_box(p, Owner::main_window, write_failure("tabulature file", name, error));
}

void all_tracks(Platform& p) {
    if (output_str == nullptr) {
        stop_box(p, Owner::main_window, "Open a MIDI file first.");
        return;
    }
    p.set_cursor(Cursor::hourglass);
    int16_t shown = read_file(p, report_file(), 0);
    p.set_cursor(Cursor::arrow);
    if (shown < 1) end_error("Can't read temporary tab file.");
}

void show_track(Platform& p, int command) {
    p.set_cursor(Cursor::hourglass);
    int16_t shown = read_file_track(p, report_file(), int16_t(command - (CMD_FIRST_TRACK - 1)));
    p.set_cursor(Cursor::arrow);
    if (shown == 0) stop_box(p, Owner::main_window, "Can't read single track.");
}

void quit(Platform& p) {
    remove_report_file();  // only the file this instance wrote; one already gone is no matter
    p.quit(0);
}

// ---- Option panel

struct Flag {
    int control;
    int16_t* setting;
};
// Box and setting, in the order the panel shows them. IDC_SUPPRESS is
// doprint inverted and handled apart.
const Flag flags[] = {
    {IDC_CHANNEL, &show_channel}, {IDC_CHORD, &show_chord},  {IDC_ADJUST, &adjust},
    {IDC_DEBUG, &debug},          {IDC_FIT_FRET, &fit_fret}, {IDC_SPECIAL, &show_special},
    {IDC_OVERRIDE, &override},
};
// Tuning buttons by tuning value.
const int tuning_buttons[] = {IDC_STANDARD, IDC_DROP_D, IDC_OPEN_G, IDC_D_MODAL};

void click_button(Platform& p, int control) {
    int16_t state = int16_t(p.button_state(control) & 3);
    if (control == IDC_SUPPRESS) {
        doprint = state == 0 ? 1 : 0;
        return;
    }
    for (const Flag& f : flags)
        if (f.control == control) *f.setting = state;
}

// The two numbers, then their ranges; the panel stays open on the first failure.
void close_panel(Platform& p) {
    int16_t value = 0;
    int16_t ok = parse_item_int(p.item_text(IDC_TRANSPOSE), &value);
    transpose = value;
    if (!ok) return stop_box(p, Owner::panel, "Invalid Transpose value.");
    ok = parse_item_int(p.item_text(IDC_LINE_COUNT), &value);
    tab_line_count = value;
    if (!ok) return stop_box(p, Owner::panel, "Invalid Tab Line Count value.");
    if (transpose < -30 || transpose > 30)
        return stop_box(p, Owner::panel, "Transpose value must be between -30 and 30.");
    if (tab_line_count < 1 || tab_line_count > 26)
        return stop_box(p, Owner::panel, "Tab Line Count value must be between 1 and 26.");
    option_panel_showing = 0;
    p.end_dialog(1);
}

int16_t panel_command(Platform& p, int control) {
    switch (control) {
    case IDC_CHANNEL:
    case IDC_SUPPRESS:
    case IDC_DEBUG:
    case IDC_FIT_FRET:
    case IDC_SPECIAL:
    case IDC_ADJUST:
    case IDC_OVERRIDE:
    case IDC_CHORD: click_button(p, control); return 1;
    case IDC_STANDARD: tuning = 0; return 1;
    case IDC_DROP_D: tuning = 1; return 1;
    case IDC_OPEN_G: tuning = 2; return 1;
    case IDC_D_MODAL: tuning = 3; return 1;
    case IDC_LINE_COUNT:
    case IDC_TRANSPOSE: return 1;  // read at Close only
    case IDC_CLOSE: close_panel(p); return 1;
    default: return 0;  // Enter, Escape and the like do nothing
    }
}

// ---- Options files

void put16(uint8_t* at, int16_t v) {
    at[0] = uint8_t(uint16_t(v) & 0xFF);
    at[1] = uint8_t(uint16_t(v) >> 8);
}
int16_t get16(const uint8_t* at) { return int16_t(uint16_t(at[0] | (at[1] << 8))); }

// The record's thirteen numbers in file order, from offset 10 on, each with
// its setting. Encoding, decoding, saving and loading all follow it.
struct OptionField {
    int16_t OPTION::*field;
    int16_t* setting;
};
const OptionField option_fields[] = {
    {&OPTION::debug, &debug},
    {&OPTION::adjust, &adjust},
    {&OPTION::raw, &raw},
    {&OPTION::version, &version},
    {&OPTION::doprint, &doprint},
    {&OPTION::fit_fret, &fit_fret},
    {&OPTION::override, &override},
    {&OPTION::show_channel, &show_channel},
    {&OPTION::show_special, &show_special},
    {&OPTION::show_chord, &show_chord},
    {&OPTION::transpose, &transpose},
    {&OPTION::tab_line_count, &tab_line_count},
    {&OPTION::tuning, &tuning},
};
constexpr std::size_t OPTION_NUMBERS_AT = sizeof OPTION::magic;
static_assert(OPTION_NUMBERS_AT + 2 * std::size(option_fields) == OPTION_FILE_SIZE);

void encode_options(const OPTION& o, uint8_t* bytes) {
    std::memcpy(bytes, o.magic, sizeof o.magic);
    for (std::size_t i = 0; i < std::size(option_fields); i++)
        put16(bytes + OPTION_NUMBERS_AT + 2 * i, o.*option_fields[i].field);
}
void decode_options(const uint8_t* bytes, OPTION& o) {
    std::memcpy(o.magic, bytes, sizeof o.magic);
    for (std::size_t i = 0; i < std::size(option_fields); i++)
        o.*option_fields[i].field = get16(bytes + OPTION_NUMBERS_AT + 2 * i);
}

constexpr char OPTION_MAGIC[10] = "KRVLAV1.7";

// Reads the whole record and checks it, telling the user what is wrong with
// open_failure or "Not a valid options file.". A short record would mix in
// the fields of an earlier file: refused. True when the record is valid.
bool read_options_record(Platform& p, const std::string& name, uint8_t* bytes,
                         const char* open_failure) {
    std::FILE* fp = std::fopen(name.c_str(), "rb");
    if (fp == nullptr) {
        stop_box(p, Owner::main_window, open_failure);
        return false;
    }
    std::size_t got = std::fread(bytes, 1, OPTION_FILE_SIZE, fp);
    std::fclose(fp);
    if (got < OPTION_FILE_SIZE || std::memcmp(bytes, OPTION_MAGIC, sizeof OPTION_MAGIC) != 0) {
        stop_box(p, Owner::main_window, "Not a valid options file.");
        return false;
    }
    return true;
}

}  // namespace

void reset_win_state() {
    forget_report_file();
    midi_file_path.clear();
    midi_path = midi_filename;
    std::free(output_str);
    output_str = nullptr;
    buffer_size = 0;
    ofr = ofw = ocr = ocw = FileDialog{};
    report_path.clear();
    option_panel_showing = 0;
    defined_printer = 0;
    options = OPTION{};
}

void tab_startup(Platform& p) {
    midi_filename[0] = '\0';
    midi_file_path.clear();
    midi_path = midi_file_path.c_str();
    error_platform = &p;
    end_error_hook = show_error;
    p.set_pane_font(DisplayFont::small);
}

void add_menu_buttons(Platform& p, int16_t num) {
    int count = p.track_menu_count();
    if (count > 1)
        for (int command = CMD_FIRST_TRACK; command <= CMD_FIRST_TRACK - 2 + count; command++)
            p.delete_menu_item(command);
    for (int i = 0; i < num; i++) {
        char text[16];
        std::snprintf(text, sizeof text, "Track %d", i + 1);
        p.append_menu_item(text, CMD_FIRST_TRACK + i);
    }
}

void run_command(Platform& p, int command) {
    switch (command) {
    case CMD_OPEN: return open_midifile(p);
    case CMD_SAVE_TAB: return save_tabulature(p);
    case CMD_PRINT: return print_tabulature(p);
    case CMD_PRINT_SETUP: return print_setup(p);
    case CMD_QUIT: return quit(p);
    case CMD_UNDO: return p.pane_edit(EditOp::undo);
    case CMD_COPY: return p.pane_edit(EditOp::copy);
    case CMD_PASTE: return p.pane_edit(EditOp::paste);
    case CMD_CUT: return p.pane_edit(EditOp::cut);
    case CMD_SELECT_ALL: return p.pane_edit(EditOp::select_all);
    case CMD_CLEAR: p.pane_edit(EditOp::select_all); return p.pane_edit(EditOp::cut);
    case CMD_ALL_TRACKS: return all_tracks(p);
    case CMD_SMALL: return p.set_pane_font(DisplayFont::small);
    case CMD_MEDIUM: return p.set_pane_font(DisplayFont::medium);
    case CMD_HUGE: return p.set_pane_font(DisplayFont::huge);
    case CMD_OPTION_PANEL:
        p.dialog_box(DLG_OPTIONS,
                     [&p](DialogMessage m, int control) { return option_handler(p, m, control); });
        return;
    case CMD_LOAD_OPTIONS: return load_options(p);
    case CMD_SAVE_OPTIONS: return save_options(p);
    case CMD_HELP: return p.show_help(HELP_FILE);
    default:
        if (command >= CMD_FIRST_TRACK && command <= CMD_LAST_TRACK) show_track(p, command);
        return;  // numbers from 2000 up, and any other, do nothing
    }
}

int16_t option_handler(Platform& p, DialogMessage message, int control) {
    switch (message) {
    case DialogMessage::init_dialog:
        option_panel_showing = 1;
        update_checkboxes(p);
        p.set_focus(IDC_LINE_COUNT);
        return 0;  // the focus is set
    case DialogMessage::command: return panel_command(p, control);
    case DialogMessage::close: return 1;  // only Close with valid numbers ends the panel
    case DialogMessage::destroy: option_panel_showing = 0; return 1;
    }
    return 0;
}

void update_checkboxes(Platform& p) {
    if (!option_panel_showing) return;
    p.check_button(IDC_CHANNEL, show_channel != 0);
    p.check_button(IDC_CHORD, show_chord != 0);
    p.check_button(IDC_SUPPRESS, doprint == 0);
    p.check_button(IDC_ADJUST, adjust != 0);
    p.check_button(IDC_DEBUG, debug != 0);
    p.check_button(IDC_FIT_FRET, fit_fret != 0);
    p.check_button(IDC_SPECIAL, show_special != 0);
    p.check_button(IDC_OVERRIDE, override != 0);
    p.set_item_text(IDC_TRANSPOSE, std::to_string(transpose));
    p.set_item_text(IDC_LINE_COUNT, std::to_string(tab_line_count));
    if (tuning >= 0 && tuning <= 3) p.check_button(tuning_buttons[tuning], true);
}

int16_t parse_item_int(const std::string& text, int16_t* value) {
    *value = 0;
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return 0;
    bool negative = text[i] == '-';
    if (negative) i++;
    if (i == text.size()) return 0;
    long v = 0;
    for (; i < text.size(); i++) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
        if (v > 32768) return 0;
    }
    if (negative) v = -v;
    if (v > 32767) return 0;
    *value = int16_t(v);
    return 1;
}

void save_options(Platform& p) {
    fill_dialog(ocw, "CFG", "*.cfg", "Save Options", "CFG");
    options = OPTION{};
    std::memcpy(options.magic, OPTION_MAGIC, sizeof options.magic);
    for (const OptionField& f : option_fields) options.*f.field = *f.setting;

    std::string name = p.ask_save_name(ocw);
    if (name.empty()) return;
    std::FILE* fp = std::fopen(name.c_str(), "wb");
    if (fp == nullptr) return stop_box(p, Owner::main_window, "Can't open options file for write.");
    uint8_t bytes[OPTION_FILE_SIZE];
    encode_options(options, bytes);
    if (int error = write_and_close(fp, bytes, sizeof bytes))
        stop_box(p, Owner::main_window, write_failure("options file", name, error));
}

void load_options(Platform& p) {
    fill_dialog(ocr, "CFG", "*.cfg", "Load Options", "CFG");
    std::string name = p.ask_open_name(ocr);
    if (name.empty()) return;
    uint8_t bytes[OPTION_FILE_SIZE] = {};
    if (!read_options_record(p, name, bytes, "Can't open option file for read.")) return;
    if (!read_options_record(p, name, bytes, "Can't open options file for read.")) return;
    decode_options(bytes, options);
    for (const OptionField& f : option_fields) *f.setting = options.*f.field;
}
