// The scripted desktop: answers from queues, every call logged.

#include "scripted_platform.h"

#include "tabwin.h"

namespace {

// The return after the switch catches a value outside the three cases, so the log line is still
// written, with "?" for its owner.
const char* owner_name(Owner o) {
    switch (o) {
    case Owner::main_window: return "main_window";
    case Owner::pane: return "pane";
    case Owner::panel: return "panel";
    }
    return "?";
}

// Holds only while the ids from IDC_DROP_D to IDC_STANDARD are one unbroken run; dialog_box clears
// that same range when a radio button is clicked.
bool is_radio(int control) { return control >= IDC_DROP_D && control <= IDC_STANDARD; }

}  // namespace

// Must match what message_box logs for style 16 with a null caption, which is written as "-":
// stop_box("pane", "x") gives "box pane - 16: x".
std::string stop_box(const std::string& owner, const std::string& text) {
    return "box " + owner + " - 16: " + text;
}

// Picks the boxes out of the log in call order; rfind from position 0 matches only at the start of
// a line, so "box " inside another entry doesn't count.
std::vector<std::string> ScriptedPlatform::boxes() const {
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.rfind("box ", 0) == 0) out.push_back(line);
    return out;
}

std::vector<std::string> ScriptedPlatform::track_items() const {
    std::vector<std::string> out;
    for (const MenuItems::Item& i : tracks.items())
        out.push_back(i.text + "=" + std::to_string(i.command));
    return out;
}

void ScriptedPlatform::message_box(Owner owner, const std::string& text, const char* caption,
                                   int style) {
    log.push_back(std::string("box ") + owner_name(owner) + " " +
                  (caption != nullptr ? std::string(caption) : "-") + " " + std::to_string(style) +
                  ": " + text);
}

// Open and save dialogs draw on the same queue, so names are handed out in call order whichever
// kind asks. An empty queue answers "", after the call is logged.
std::string ScriptedPlatform::ask(const char* kind, FileDialog& d) {
    log.push_back(std::string(kind) + " " + d.title + " " + d.filter_description + " " +
                  d.filter_pattern + " ext=" + d.default_extension);
    if (names.empty()) return "";
    std::string name = names.front();
    names.pop_front();
    return name;
}

std::string ScriptedPlatform::ask_open_name(FileDialog& d) { return ask("ask_open_name", d); }
std::string ScriptedPlatform::ask_save_name(FileDialog& d) { return ask("ask_save_name", d); }

void ScriptedPlatform::set_pane_text(const std::string& text) {
    log.push_back("set_pane_text");
    pane = text;
    // Undo text equals the new text, so an undo straight after this changes nothing.
    undo_text_ = text;
    selected_all_ = false;
}

// A pane with two states of selection, none or all, which is what the menu reaches.
void ScriptedPlatform::pane_edit(EditOp op) {
    switch (op) {
    case EditOp::undo:
        log.push_back("undo");
        // Swapping rather than copying makes a second undo bring back what the first one took
        // away.
        std::swap(pane, undo_text_);
        break;
    case EditOp::copy:
        log.push_back("copy");
        if (selected_all_) clipboard = pane;
        break;
    case EditOp::paste:
        log.push_back("paste");
        undo_text_ = pane;
        // With "ab" in the pane and "c" on the clipboard, a paste gives "c" when all is selected
        // and "abc" when nothing is.
        pane = selected_all_ ? clipboard : pane + clipboard;
        selected_all_ = false;
        break;
    case EditOp::cut:
        log.push_back("cut");
        // With no selection a cut is only logged: pane, clipboard and undo text stay as they were.
        if (selected_all_) {
            clipboard = pane;
            undo_text_ = pane;
            pane.clear();
            selected_all_ = false;
        }
        break;
    case EditOp::select_all:
        log.push_back("select_all");
        selected_all_ = true;
        break;
    }
}

void ScriptedPlatform::set_pane_font(DisplayFont f) {
    log.push_back("set_pane_font");
    font = f;
}

void ScriptedPlatform::set_cursor(Cursor c) {
    log.push_back(c == Cursor::hourglass ? "cursor hourglass" : "cursor arrow");
    // Counts hourglass calls since the last arrow; one arrow resets the count to 0 however many
    // came before.
    hourglass = c == Cursor::hourglass ? hourglass + 1 : 0;
}

void ScriptedPlatform::show_help(const std::string& file) {
    log.push_back("show_help " + file);
    help_shown++;
}

void ScriptedPlatform::quit(int code) {
    log.push_back("quit " + std::to_string(code));
    quit_code = code;
}

// ---- The option panel: made anew, then the script plays until Close ends it.

int ScriptedPlatform::dialog_box(int id, DialogProc proc) {
    log.push_back("dialog_box " + std::to_string(id));
    // Cleared before init_dialog, so whatever proc sets up in answer to that message is still
    // there for the script.
    buttons.clear();
    fields.clear();
    focus = 0;
    panel_open_ = true;
    panel_result_ = 0;
    proc(DialogMessage::init_dialog, 0);
    // Ends when end_dialog clears panel_open_ or the steps run out. Steps left after a close stay
    // queued for the next dialog_box.
    while (panel_open_ && !panel_script.empty()) {
        PanelStep s = panel_script.front();
        panel_script.pop_front();
        switch (s.kind) {
        case PanelStep::click:
            if (is_radio(s.control)) {
                // The buttons change before proc gets the command, so a proc that reads
                // button_state sees the state after the click.
                for (int r = IDC_DROP_D; r <= IDC_STANDARD; r++) buttons[r] = 0;
                buttons[s.control] = 1;
            } else if (s.control != IDC_CLOSE) {
                buttons[s.control] = buttons[s.control] ? 0 : 1;
            }
            proc(DialogMessage::command, s.control);
            break;
        case PanelStep::type:
            fields[s.control] = s.text;
            proc(DialogMessage::command, s.control);
            break;
        case PanelStep::close_window: proc(DialogMessage::close, 0); break;
        case PanelStep::enter: proc(DialogMessage::command, 1); break;
        case PanelStep::escape: proc(DialogMessage::command, 2); break;
        }
    }
    // A script that runs out before end_dialog is called leaves its mark in the log and returns
    // -1.
    if (panel_open_) {
        log.push_back("panel still open at the end of the script");
        panel_open_ = false;
        panel_result_ = -1;
    }
    proc(DialogMessage::destroy, 0);
    return panel_result_;
}

// Only records the result: dialog_box leaves its loop once proc returns, and sends destroy after
// that.
void ScriptedPlatform::end_dialog(int result) {
    log.push_back("end_dialog " + std::to_string(result));
    panel_open_ = false;
    panel_result_ = result;
}

void ScriptedPlatform::check_button(int control, bool checked) { buttons[control] = checked; }
int ScriptedPlatform::button_state(int control) { return buttons[control]; }
void ScriptedPlatform::set_item_text(int control, const std::string& text) {
    fields[control] = text;
}
std::string ScriptedPlatform::item_text(int control) { return fields[control]; }
void ScriptedPlatform::set_focus(int control) { focus = control; }

// ---- Printing: rows are kept with the page they fall on.

bool ScriptedPlatform::step(const std::string& name, const std::string& detail) {
    // Calls are counted from 1 for each name, and fail_at picks the single one that fails: with 2
    // for "new_frame", the first passes, the second fails and the third passes.
    int n = ++calls_[name];
    auto f = fail_at.find(name);
    bool ok = f == fail_at.end() || f->second != n;
    log.push_back(name + detail + (ok ? "" : " fails"));
    return ok;
}

std::string ScriptedPlatform::default_printer() {
    log.push_back("default_printer");
    return printer;
}

bool ScriptedPlatform::print_setup_dialog() {
    log.push_back("print_setup_dialog");
    if (setup_answers.empty()) return false;
    bool ok = setup_answers.front();
    setup_answers.pop_front();
    return ok;
}

int ScriptedPlatform::print_setup_error() { return setup_error; }

bool ScriptedPlatform::make_printer(bool chosen, const std::string& name) {
    return step("make_printer", chosen ? " chosen" : " " + name);
}

bool ScriptedPlatform::load_driver() { return step("load_driver"); }
bool ScriptedPlatform::has_setup() { return step("has_setup"); }
void ScriptedPlatform::printer_setup() { log.push_back("printer_setup"); }

bool ScriptedPlatform::start_doc(const std::string& job) {
    doc_open = step("start_doc", " " + job);
    // Page numbering restarts only when the document opens; a failed start leaves the earlier
    // count.
    if (doc_open) frames = 0;
    return doc_open;
}

void ScriptedPlatform::choose_print_font(int columns) {
    log.push_back("choose_print_font " + std::to_string(columns));
}

TextMetrics ScriptedPlatform::text_metrics() {
    log.push_back("text_metrics");
    return metrics;
}

bool ScriptedPlatform::page_size(int& width, int& height) {
    // Both sizes are filled in even when the step is set to fail.
    width = page_width;
    height = page_height;
    return step("page_size");
}

bool ScriptedPlatform::text_out(int x, int y, const std::string& s) {
    // A failed call is logged but adds no row to printed.
    if (!step("text_out")) return false;
    printed.push_back({frames, x, y, s});
    return true;
}

bool ScriptedPlatform::new_frame() {
    // After a failure the page number stays, so later rows still count towards the same page.
    if (!step("new_frame")) return false;
    frames++;
    return true;
}

bool ScriptedPlatform::end_doc() {
    // A failed end leaves doc_open true.
    if (!step("end_doc")) return false;
    doc_open = false;
    return true;
}

void ScriptedPlatform::release_driver() { log.push_back("release_driver"); }
void ScriptedPlatform::release_printer() { log.push_back("release_printer"); }
