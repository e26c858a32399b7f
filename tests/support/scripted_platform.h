// A stand-in for the desktop: queued answers in, a log of every call out.
// The menu logic runs against it headless; a test reads what the user would
// have seen (boxes, pane, menu, printed rows) from its fields.

#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "menu_items.h"
#include "platform.h"

// What a scripted user does while the option panel is open.
struct PanelStep {
    enum Kind { click, type, close_window, enter, escape } kind;
    int control = 0;
    std::string text;
};
inline PanelStep click(int control) { return {PanelStep::click, control, ""}; }
inline PanelStep type(int control, std::string text) {
    return {PanelStep::type, control, std::move(text)};
}
inline PanelStep close_window() { return {PanelStep::close_window, 0, ""}; }
inline PanelStep enter() { return {PanelStep::enter, 0, ""}; }
inline PanelStep escape() { return {PanelStep::escape, 0, ""}; }

// The log line of a stop box without a caption of its own, as the logic shows most.
std::string stop_box(const std::string& owner, const std::string& text);

class ScriptedPlatform : public Platform {
  public:
    // ---- Answers
    std::deque<std::string> names;  // file dialogs, in order; "" cancels
    std::deque<PanelStep> panel_script;
    std::string printer;             // the default printer; "" for none
    std::deque<bool> setup_answers;  // Print Setup: confirmed or not
    int setup_error = 0;
    // A step named here fails at its n-th call (1 for the first).
    std::map<std::string, int> fail_at;
    TextMetrics metrics{10, 2, 0};  // no limit on the characters of a row
    int page_width = 800, page_height = 120;

    // ---- What happened
    std::vector<std::string> log;  // every call, one line each
    std::string pane;              // CR LF line ends
    std::string clipboard;
    MenuItems tracks;  // the track items after "&All Tracks"
    DisplayFont font = DisplayFont::medium;
    int hourglass = 0;           // set_cursor(hourglass) not yet undone
    std::map<int, int> buttons;  // the panel's check and radio buttons
    std::map<int, std::string> fields;
    int focus = 0;
    int help_shown = 0;
    int quit_code = -1;
    struct Row {
        int page, x, y;
        std::string text;
    };
    std::vector<Row> printed;
    int frames = 0;  // pages ended in the last job
    bool doc_open = false;

    // The box lines of the log, in order.
    std::vector<std::string> boxes() const;
    // The items of the "&Tracks" popup after "&All Tracks", as "text=command".
    std::vector<std::string> track_items() const;

    void message_box(Owner owner, const std::string& text, const char* caption, int style) override;
    std::string ask_open_name(FileDialog& d) override;
    std::string ask_save_name(FileDialog& d) override;
    std::string pane_text() override { return pane; }
    void set_pane_text(const std::string& text) override;
    void pane_edit(EditOp op) override;
    void set_pane_font(DisplayFont f) override;
    void set_cursor(Cursor c) override;
    int track_menu_count() override { return 1 + int(tracks.size()); }
    void delete_menu_item(int command) override { tracks.remove(command); }
    void append_menu_item(const std::string& text, int command) override {
        tracks.append(text, command);
    }
    void show_help(const std::string& file) override;
    void quit(int code) override;
    int dialog_box(int id, DialogProc proc) override;
    void end_dialog(int result) override;
    void check_button(int control, bool checked) override;
    int button_state(int control) override;
    void set_item_text(int control, const std::string& text) override;
    std::string item_text(int control) override;
    void set_focus(int control) override;
    std::string default_printer() override;
    bool print_setup_dialog() override;
    int print_setup_error() override;
    bool make_printer(bool chosen, const std::string& name) override;
    bool load_driver() override;
    bool has_setup() override;
    void printer_setup() override;
    bool start_doc(const std::string& job) override;
    void choose_print_font(int columns) override;
    TextMetrics text_metrics() override;
    bool page_size(int& width, int& height) override;
    bool text_out(int x, int y, const std::string& s) override;
    bool new_frame() override;
    bool end_doc() override;
    void release_driver() override;
    void release_printer() override;

  private:
    std::string ask(const char* kind, FileDialog& d);
    // Logs the step and tells whether it succeeds.
    bool step(const std::string& name, const std::string& detail = "");
    std::map<std::string, int> calls_;
    bool panel_open_ = false;
    int panel_result_ = 0;
    bool selected_all_ = false;
    std::string undo_text_;
};
