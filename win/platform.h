// The desktop services the menu logic needs, one call per service. The logic
// (main.cpp, rfile.cpp, print.cpp) reaches the desktop only through this, so it
// runs against Qt for users (qt_platform.cpp) and against a scripted stand-in
// in tests.

#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Message box styles, as the logic passes them.
constexpr int MB_OK = 0x00;
constexpr int MB_ICONSTOP = 0x10;

// Who owns a message box: the main window, the text pane (end_error's boxes)
// or the option panel while it is open.
enum class Owner { main_window, pane, panel };

// One of the four file dialog records. The logic fills it on first use; the
// platform keeps in it where the dialog was left, so the next use opens there.
struct FileDialog {
    bool filled = false;
    std::string filter_description;  // "MID"
    std::string filter_pattern;      // "*.mid"
    int filter_index = 1;
    std::string title;
    std::string default_extension;  // without the dot; empty for none
    bool path_must_exist = true;
    bool overwrite_prompt = true;
    std::string directory;  // empty: the current directory
};

enum class EditOp { undo, copy, paste, cut, select_all };
enum class DisplayFont { small, medium, huge };  // character heights 14, 18, 24
enum class Cursor { arrow, hourglass };

// What a modal dialog's procedure is told.
enum class DialogMessage { init_dialog, command, close, destroy };
// Returns non-zero when it handled the message.
using DialogProc = std::function<int16_t(DialogMessage message, int control)>;

struct TextMetrics {
    int height = 0;            // ascent plus descent, device units
    int external_leading = 0;  // extra space between rows
    int columns = 0;           // characters that fit across the printable width; 0: any number
};

struct Platform {
    virtual ~Platform() = default;

    // ---- Message boxes and file dialogs
    // caption nullptr: none of its own. Returns when the user has closed it.
    virtual void message_box(Owner owner, const std::string& text, const char* caption,
                             int style) = 0;
    // The chosen path, or "" when the dialog was cancelled.
    virtual std::string ask_open_name(FileDialog& d) = 0;
    virtual std::string ask_save_name(FileDialog& d) = 0;

    // ---- The text pane. Line ends are CR LF both ways.
    virtual std::string pane_text() = 0;
    virtual void set_pane_text(const std::string& text) = 0;
    virtual void pane_edit(EditOp op) = 0;
    virtual void set_pane_font(DisplayFont f) = 0;
    virtual void set_cursor(Cursor c) = 0;

    // ---- The "&Tracks" popup, "&All Tracks" included in the count.
    virtual int track_menu_count() = 0;
    virtual void delete_menu_item(int command) = 0;  // by command number
    virtual void append_menu_item(const std::string& text, int command) = 0;

    virtual void show_help(const std::string& file) = 0;  // the help file's index
    virtual void quit(int code) = 0;

    // ---- Modal dialogs: dialog_box calls proc with init_dialog, then with every
    // click or close request, until proc calls end_dialog; then with destroy.
    virtual int dialog_box(int id, DialogProc proc) = 0;
    virtual void end_dialog(int result) = 0;
    virtual void check_button(int control, bool checked) = 0;
    virtual int button_state(int control) = 0;  // 1 checked, 0 not
    virtual void set_item_text(int control, const std::string& text) = 0;
    virtual std::string item_text(int control) = 0;
    virtual void set_focus(int control) = 0;

    // ---- Printing, one call per step of a job, so every failure is reachable.
    virtual std::string default_printer() = 0;  // "" when the system names none
    virtual bool print_setup_dialog() = 0;      // true when the user confirmed a printer
    virtual int print_setup_error() = 0;        // after a false: 0 for a plain cancel
    // The printer context: the Print Setup choice, or else the named printer.
    virtual bool make_printer(bool chosen, const std::string& name) = 0;
    virtual bool load_driver() = 0;    // the printer's backend answers
    virtual bool has_setup() = 0;      // it offers its own setup dialog
    virtual void printer_setup() = 0;  // shown before every job; outcome not examined
    virtual bool start_doc(const std::string& job) = 0;
    // The fixed-pitch print font at the size at which a line of this many
    // characters fits across the page, down to a legible minimum.
    virtual void choose_print_font(int /*columns*/) {}
    virtual TextMetrics text_metrics() = 0;
    virtual bool page_size(int& width, int& height) = 0;  // device units
    virtual bool text_out(int x, int y, const std::string& s) = 0;
    virtual bool new_frame() = 0;  // ends the current page
    virtual bool end_doc() = 0;
    virtual void release_driver() = 0;
    virtual void release_printer() = 0;
};
