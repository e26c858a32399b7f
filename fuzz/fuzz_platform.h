// A lean stand-in for the desktop, for the fuzz targets of the desktop
// program's logic: file dialogs answer from a queue, every printing step
// succeeds, the option panel is clicked through a fixed script, and what a
// user would see (boxes, pane, track items) is kept for the checks.

#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform.h"

class FuzzPlatform : public Platform {
  public:
    std::deque<std::string> names;  // file dialog answers; "" cancels
    std::vector<int> panel_clicks;  // controls clicked after the panel opened
    TextMetrics metrics{12, 2};
    int page_height = 1000;

    std::vector<std::string> boxes;  // texts of the message boxes, in order
    std::string pane;
    std::set<int> track_commands;  // the items after "&All Tracks"
    std::map<int, bool> buttons;
    std::map<int, std::string> fields;
    bool panel_ended = false;
    int panel_result = 0;
    std::size_t printed_rows = 0;
    int quit_code = -1;

    void message_box(Owner, const std::string& text, const char*, int) override {
        boxes.push_back(text);
    }
    std::string ask_open_name(FileDialog&) override { return next_name(); }
    std::string ask_save_name(FileDialog&) override { return next_name(); }
    std::string pane_text() override { return pane; }
    void set_pane_text(const std::string& text) override { pane = text; }
    void pane_edit(EditOp) override {}
    void set_pane_font(DisplayFont) override {}
    void set_cursor(Cursor) override {}
    int track_items() const { return int(track_commands.size()); }
    int track_menu_count() override { return 1 + track_items(); }
    void delete_menu_item(int command) override { track_commands.erase(command); }
    void append_menu_item(const std::string&, int command) override {
        track_commands.insert(command);
    }
    void show_help(const std::string&) override {}
    void quit(int code) override { quit_code = code; }

    // Init, the scripted clicks, then a close request and the destroy message
    // when the panel refused to end: it must never keep the program waiting.
    int dialog_box(int, DialogProc proc) override {
        panel_ended = false;
        proc(DialogMessage::init_dialog, 0);
        for (int control : panel_clicks) {
            if (panel_ended) break;
            click(control);
            proc(DialogMessage::command, control);
        }
        if (!panel_ended) proc(DialogMessage::close, 0);
        proc(DialogMessage::destroy, 0);
        return panel_result;
    }
    void end_dialog(int result) override {
        panel_ended = true;
        panel_result = result;
    }
    void check_button(int control, bool checked) override { buttons[control] = checked; }
    int button_state(int control) override { return buttons[control] ? 1 : 0; }
    void set_item_text(int control, const std::string& text) override { fields[control] = text; }
    std::string item_text(int control) override { return fields[control]; }
    void set_focus(int) override {}

    std::string default_printer() override { return "fuzz"; }
    bool print_setup_dialog() override { return true; }
    int print_setup_error() override { return 0; }
    bool make_printer(bool, const std::string&) override { return true; }
    bool load_driver() override { return true; }
    bool has_setup() override { return true; }
    void printer_setup() override {}
    bool start_doc(const std::string&) override { return true; }
    TextMetrics text_metrics() override { return metrics; }
    bool page_size(int& width, int& height) override {
        width = 800;
        height = page_height;
        return true;
    }
    bool text_out(int, int, const std::string&) override {
        ++printed_rows;
        return true;
    }
    bool new_frame() override { return true; }
    bool end_doc() override { return true; }
    void release_driver() override {}
    void release_printer() override {}

  private:
    // What the dialog itself does before it tells the procedure: a check box
    // toggles, a radio button takes the check from its group.
    void click(int control) {
        if (control >= 103 && control <= 110) buttons[control] = !buttons[control];
        if (control >= 121 && control <= 124)
            for (int b = 121; b <= 124; b++) buttons[b] = b == control;
    }

    std::string next_name() {
        if (names.empty()) return "";
        std::string n = names.front();
        names.pop_front();
        return n;
    }
};
