// Platform on Qt Widgets and Qt Print Support: the one place with dialogs,
// message boxes and printing.

#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "menu_items.h"
#include "platform.h"

class QDialog;
class QMainWindow;
class OptionPanel;
class QMenu;
class QPainter;
class QPlainTextEdit;
class QPrinter;
class QRect;
class QTextBrowser;
class QWidget;

class QtPlatform : public Platform {
  public:
    // The "&Tracks" popup must hold its "&All Tracks" action already; track
    // items follow it.
    QtPlatform(QMainWindow* window, QPlainTextEdit* pane, QMenu* tracks);
    ~QtPlatform() override;

    void message_box(Owner owner, const std::string& text, const char* caption, int style) override;
    std::string ask_open_name(FileDialog& d) override;
    std::string ask_save_name(FileDialog& d) override;

    std::string pane_text() override;
    void set_pane_text(const std::string& text) override;
    void pane_edit(EditOp op) override;
    void set_pane_font(DisplayFont f) override;
    void set_cursor(Cursor c) override;

    int track_menu_count() override;
    void delete_menu_item(int command) override;
    void append_menu_item(const std::string& text, int command) override;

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

    // Where the track items send their command numbers.
    void set_command_handler(std::function<void(int)> handler) { on_command_ = std::move(handler); }
    // The printer that Print Setup chose, made on first use.
    QPrinter& setup_printer();
    // Pages a job has begun so far (tests compare it with the PDF's).
    int pages_begun() const { return pages_begun_; }
    QDialog* option_panel() const;

  private:
    std::string ask_name(FileDialog& d, bool save);
    void rebuild_tracks_menu();
    void fill_track_range(QMenu* menu, std::size_t first, std::size_t last);
    QWidget* owner_widget(Owner owner) const;
    QWidget* control(int id) const;
    QRect printable_area() const;

    std::function<void(int)> on_command_;
    QMainWindow* window_;
    QPlainTextEdit* pane_;
    QMenu* tracks_;
    int small_pixels_;  // the Small display font's height
    MenuItems track_items_;
    std::vector<MenuItems::Item> shown_items_;  // what the popup was built from
    std::vector<QMenu*> track_submenus_;
    bool tracks_dirty_ = false;

    QTextBrowser* help_ = nullptr;

    OptionPanel* panel_ = nullptr;
    DialogProc panel_proc_;

    std::unique_ptr<QPrinter> setup_printer_;
    std::unique_ptr<QPrinter> default_printer_;
    QPrinter* printer_ = nullptr;  // the job's: one of the two above
    std::unique_ptr<QPainter> painter_;
    bool page_ended_ = false;
    int pages_begun_ = 0;
};
