// The menu logic's platform on Qt: message boxes, file dialogs, the text
// pane, the Tracks popup, the option panel, the help viewer and printing.

#include "qt_platform.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include "tabwin.h"

namespace {

// Items per popup level of the Tracks menu. A header may announce tens of
// thousands of tracks: beyond this they are grouped in nested popups that are
// filled only when opened, so no popup is ever longer than this.
constexpr std::size_t TRACK_FAN = 32;

// Columns the printout must fit across the page: a 26-column block of
// three-character cells is 78 wide.
constexpr int PRINT_COLUMNS = 82;

QString from_bytes(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
std::string to_bytes(const QString& s) { return s.toLatin1().toStdString(); }

// The display and print face: "courier", or whatever fixed-pitch face the
// system maps it to.
QFont fixed_font(int pixels) {
    QFont f(QStringLiteral("courier"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    if (!QFontInfo(f).fixedPitch()) f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixels);
    return f;
}

// The option panel: only its Close button with valid numbers ends it.
// Escape, Enter and the window's close button reach the procedure, which
// ignores them.
class OptionPanel : public QDialog {
public:
    OptionPanel(QWidget* parent, DialogProc& proc) : QDialog(parent), proc_(proc) {}
    void reject() override { proc_(DialogMessage::command, 2); }

protected:
    void closeEvent(QCloseEvent* e) override {
        proc_(DialogMessage::close, 0);
        e->ignore();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // A focused push button takes Enter as its own click; elsewhere
            // Enter is command 1, which names no control.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
            else proc_(DialogMessage::command, 1);
            return;
        }
        QDialog::keyPressEvent(e);
    }

private:
    DialogProc& proc_;
};

// Opening, too, takes a name that does not exist: the command itself then
// reports the file it cannot open. Only the folder must be there.
class FileNameDialog : public QFileDialog {
public:
    FileNameDialog(QWidget* parent, const FileDialog& d, const QString& filter)
        : QFileDialog(parent, QString::fromStdString(d.title), QString::fromStdString(d.directory),
                      filter),
          path_must_exist_(d.path_must_exist) {}

    void accept() override {
        QStringList files = selectedFiles();
        if (path_must_exist_ && !files.isEmpty()) {
            QFileInfo info(files.first());
            if (!info.isDir() && !info.absoluteDir().exists()) {
                QMessageBox::warning(this, windowTitle(),
                                     info.absolutePath() + QStringLiteral("\nThe folder does not exist."));
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    bool path_must_exist_;
};

// After a modal dialog: without a window manager nothing hands the keyboard
// back to the owner's window, and its menu keys would stay dead.
void give_back_focus(QDialog& dlg) {
    if (QWidget* owner = dlg.parentWidget()) owner->window()->activateWindow();
}

}  // namespace

QtPlatform::QtPlatform(QMainWindow* window, QPlainTextEdit* pane, QMenu* tracks)
    : window_(window), pane_(pane), tracks_(tracks) {
    QObject::connect(tracks_, &QMenu::aboutToShow, [this] {
        if (tracks_dirty_) rebuild_tracks_menu();
    });
}

QtPlatform::~QtPlatform() { release_printer(); }

// ---- Message boxes and file dialogs

QWidget* QtPlatform::owner_widget(Owner owner) const {
    switch (owner) {
    case Owner::pane: return pane_;
    case Owner::panel: return panel_ != nullptr ? static_cast<QWidget*>(panel_) : window_;
    case Owner::main_window: break;
    }
    return window_;
}

void QtPlatform::message_box(Owner owner, const std::string& text, const char* caption,
                             int style) {
    QMessageBox box(owner_widget(owner));
    box.setIcon((style & MB_ICONSTOP) ? QMessageBox::Critical : QMessageBox::NoIcon);
    box.setWindowTitle(caption != nullptr ? QString::fromLatin1(caption) : QString());
    box.setTextFormat(Qt::PlainText);
    box.setText(from_bytes(text));
    box.setStandardButtons(QMessageBox::Ok);
    // A box during a conversion gets the arrow, not the hourglass.
    bool busy = QApplication::overrideCursor() != nullptr;
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (busy) QApplication::restoreOverrideCursor();
    give_back_focus(box);
}

std::string QtPlatform::ask_name(FileDialog& d, bool save) {
    // Names here are case-sensitive; SONG.MID is as much a MIDI file as song.mid.
    QString pattern = QString::fromStdString(d.filter_pattern);
    if (pattern.toUpper() != pattern) pattern += QLatin1Char(' ') + pattern.toUpper();
    QString filter = QString::fromStdString(d.filter_description) + QStringLiteral(" (") + pattern +
                     QLatin1Char(')');
    FileNameDialog dlg(window_, d, filter);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Extensions are lower case here: "TAB" gives song.tab.
    if (!d.default_extension.empty())
        dlg.setDefaultSuffix(QString::fromStdString(d.default_extension).toLower());
    if (!d.overwrite_prompt) dlg.setOption(QFileDialog::DontConfirmOverwrite);
    bool chosen = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
    give_back_focus(dlg);
    d.directory = dlg.directory().absolutePath().toStdString();
    if (!chosen) return "";
    return QFile::encodeName(dlg.selectedFiles().first()).toStdString();
}

std::string QtPlatform::ask_open_name(FileDialog& d) { return ask_name(d, false); }
std::string QtPlatform::ask_save_name(FileDialog& d) { return ask_name(d, true); }

// ---- The text pane: the report's CR LF pairs are Qt's paragraph breaks. A
// lone CR or LF would become a break too and come back as CR LF, so each is
// shown as its control picture and saved as itself.

namespace {
constexpr char16_t LONE_CR = 0x240D;
constexpr char16_t LONE_LF = 0x240A;
}  // namespace

std::string QtPlatform::pane_text() {
    // The raw text: toPlainText() would turn no-break spaces into blanks.
    QString raw = pane_->document()->toRawText();
    std::string out;
    out.reserve(std::size_t(raw.size()) + std::size_t(raw.size()) / 16);
    for (QChar c : raw) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator: out += "\r\n"; break;
        case LONE_CR: out += '\r'; break;
        case LONE_LF: out += '\n'; break;
        default: out += c.unicode() < 256 ? char(c.unicode()) : '?'; break;
        }
    }
    return out;
}

void QtPlatform::set_pane_text(const std::string& text) {
    QString lines;
    lines.reserve(qsizetype(text.size()));
    for (std::size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines += QLatin1Char('\n');
            i++;
        } else if (c == '\r') {
            lines += QChar(LONE_CR);
        } else if (c == '\n') {
            lines += QChar(LONE_LF);
        } else {
            lines += QChar(char16_t(c));
        }
    }
    pane_->setPlainText(lines);
}

void QtPlatform::pane_edit(EditOp op) {
    switch (op) {
    case EditOp::undo: pane_->undo(); break;
    case EditOp::copy: pane_->copy(); break;
    case EditOp::paste: pane_->paste(); break;
    case EditOp::cut: pane_->cut(); break;
    case EditOp::select_all: pane_->selectAll(); break;
    }
}

void QtPlatform::set_pane_font(DisplayFont f) {
    int pixels = f == DisplayFont::small ? 14 : f == DisplayFont::medium ? 18 : 24;
    pane_->setFont(fixed_font(pixels));
}

void QtPlatform::set_cursor(Cursor c) {
    if (c == Cursor::hourglass) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
}

// ---- The Tracks popup

int QtPlatform::track_menu_count() { return 1 + int(track_items_.size()); }

void QtPlatform::delete_menu_item(int command) {
    if (track_items_.remove(command)) tracks_dirty_ = true;
}

void QtPlatform::append_menu_item(const std::string& text, int command) {
    track_items_.append(text, command);
    tracks_dirty_ = true;
}

// Keeps "&All Tracks", the popup's first action, and lays out the rest anew.
void QtPlatform::rebuild_tracks_menu() {
    QList<QAction*> actions = tracks_->actions();
    for (qsizetype i = 1; i < actions.size(); i++) {
        tracks_->removeAction(actions[i]);
        if (actions[i]->parent() == tracks_) delete actions[i];
    }
    for (QMenu* m : track_submenus_) m->deleteLater();
    track_submenus_.clear();
    shown_items_ = track_items_.items();
    fill_track_range(tracks_, 0, shown_items_.size());
    tracks_dirty_ = false;
}

void QtPlatform::fill_track_range(QMenu* menu, std::size_t first, std::size_t last) {
    std::size_t n = last - first;
    if (n <= TRACK_FAN) {
        for (std::size_t i = first; i < last; i++) {
            int command = shown_items_[i].command;
            QAction* a = menu->addAction(from_bytes(shown_items_[i].text));
            QObject::connect(a, &QAction::triggered, [this, command] {
                if (on_command_) on_command_(command);
            });
        }
        return;
    }
    std::size_t span = TRACK_FAN;
    while ((n + span - 1) / span > TRACK_FAN) span *= TRACK_FAN;
    for (std::size_t s = first; s < last; s += span) {
        std::size_t e = std::min(s + span, last);
        QString title = from_bytes(shown_items_[s].text) + QStringLiteral(" \u2013 ") +
                        from_bytes(shown_items_[e - 1].text);
        QMenu* sub = menu->addMenu(title);
        track_submenus_.push_back(sub);
        QObject::connect(sub, &QMenu::aboutToShow, [this, sub, s, e] {
            if (sub->isEmpty()) fill_track_range(sub, s, e);
        });
    }
}

// ---- Help and quitting

void QtPlatform::show_help(const std::string& file) {
    if (help_ == nullptr) {
        help_ = new QTextBrowser(window_);
        help_->setWindowFlag(Qt::Window);
        help_->setWindowTitle(QStringLiteral("KORVALA Help"));
        help_->resize(560, 480);
        help_->setOpenExternalLinks(true);
        help_->setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
    }
    help_->setSource(QUrl(QStringLiteral("qrc:/help/") + QString::fromStdString(file)));
    help_->show();
    help_->raise();
}

void QtPlatform::quit(int code) { QApplication::exit(code); }

// ---- The option panel

QWidget* QtPlatform::control(int id) const {
    for (const auto& [number, widget] : controls_)
        if (number == id) return widget;
    return nullptr;
}

int QtPlatform::dialog_box(int id, DialogProc proc) {
    if (id != DLG_OPTIONS) return -1;
    panel_proc_ = std::move(proc);
    OptionPanel dlg(window_, panel_proc_);
    dlg.setWindowTitle(QStringLiteral("Option Panel"));
    dlg.setWindowFlag(Qt::WindowMinMaxButtonsHint);

    // Made in template order, which is the tab order.
    auto check = [&](int number, const char* text) {
        auto* box = new QCheckBox(QString::fromLatin1(text), &dlg);
        QObject::connect(box, &QCheckBox::clicked,
                         [this, number] { panel_proc_(DialogMessage::command, number); });
        controls_.emplace_back(number, box);
        return box;
    };
    auto field = [&](int number) {
        auto* edit = new QLineEdit(&dlg);
        edit->setMaximumWidth(64);
        controls_.emplace_back(number, edit);
        return edit;
    };
    auto label = [&](int number, const char* text, Qt::Alignment align) {
        auto* l = new QLabel(QString::fromLatin1(text), &dlg);
        l->setAlignment(align | Qt::AlignVCenter);
        controls_.emplace_back(number, l);
        return l;
    };
    auto radio = [&](int number, const char* text) {
        auto* r = new QRadioButton(QString::fromLatin1(text), &dlg);
        QObject::connect(r, &QRadioButton::clicked,
                         [this, number] { panel_proc_(DialogMessage::command, number); });
        controls_.emplace_back(number, r);
        return r;
    };
    controls_.clear();
    QCheckBox* boxes[] = {check(IDC_CHANNEL, "Show Channel"),
                          check(IDC_SUPPRESS, "Suppress Tab Output"),
                          check(IDC_DEBUG, "Debug Output"),
                          check(IDC_FIT_FRET, "Force Fit Notes"),
                          check(IDC_SPECIAL, "Show Special Parameters"),
                          check(IDC_ADJUST, "Suggest Transpose Values"),
                          check(IDC_OVERRIDE, "Override Errors"),
                          check(IDC_CHORD, "Show Chords")};
    QLineEdit* count = field(IDC_LINE_COUNT);
    QLabel* count_label = label(IDC_LINE_COUNT_LABEL, "Tab Values/Line:", Qt::AlignLeft);
    QLabel* steps_label = label(IDC_TRANSPOSE_LABEL, "Transpose Steps:", Qt::AlignLeft);
    QLineEdit* steps = field(IDC_TRANSPOSE);
    QLabel* flags = label(IDC_FLAGS_HEADING, "Flags:", Qt::AlignHCenter);
    QLabel* values = label(IDC_VALUES_HEADING, "Values:", Qt::AlignHCenter);
    QLabel* tunings = label(IDC_TUNINGS_HEADING, "Tunings:", Qt::AlignHCenter);
    QRadioButton* radios[] = {radio(IDC_STANDARD, "Standard Tuning"), radio(IDC_DROP_D, "Drop D"),
                              radio(IDC_OPEN_G, "Open G"), radio(IDC_D_MODAL, "D Modal")};
    auto* close = new QPushButton(QStringLiteral("Close"), &dlg);
    close->setAutoDefault(false);
    close->setDefault(false);
    QObject::connect(close, &QPushButton::clicked,
                     [this] { panel_proc_(DialogMessage::command, IDC_CLOSE); });
    controls_.emplace_back(IDC_CLOSE, close);
    count_label->setBuddy(count);
    steps_label->setBuddy(steps);

    auto* left = new QVBoxLayout;
    left->addWidget(flags);
    for (QCheckBox* b : boxes) left->addWidget(b);
    left->addStretch();
    auto* numbers = new QGridLayout;
    numbers->addWidget(count_label, 0, 0);
    numbers->addWidget(count, 0, 1);
    numbers->addWidget(steps_label, 1, 0);
    numbers->addWidget(steps, 1, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(values);
    right->addLayout(numbers);
    right->addWidget(tunings);
    for (QRadioButton* r : radios) right->addWidget(r);
    right->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addSpacing(16);
    columns->addLayout(right);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    bottom->addStretch();
    auto* all = new QVBoxLayout(&dlg);
    all->addLayout(columns);
    all->addLayout(bottom);

    panel_ = &dlg;
    panel_proc_(DialogMessage::init_dialog, 0);
    int result = dlg.exec();
    give_back_focus(dlg);
    panel_proc_(DialogMessage::destroy, 0);
    panel_ = nullptr;
    controls_.clear();
    return result;
}

void QtPlatform::end_dialog(int result) {
    if (panel_ != nullptr) panel_->done(result);
}

// Radio buttons are exclusive for clicks only: setting one never clears the
// others, and no button at all may be checked.
void QtPlatform::check_button(int id, bool checked) {
    auto* button = qobject_cast<QAbstractButton*>(control(id));
    if (button == nullptr) return;
    bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(checked);
    button->setAutoExclusive(exclusive);
}

int QtPlatform::button_state(int id) {
    auto* button = qobject_cast<QAbstractButton*>(control(id));
    return button != nullptr && button->isChecked() ? 1 : 0;
}

void QtPlatform::set_item_text(int id, const std::string& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(control(id))) edit->setText(from_bytes(text));
}

std::string QtPlatform::item_text(int id) {
    auto* edit = qobject_cast<QLineEdit*>(control(id));
    return edit != nullptr ? to_bytes(edit->text()) : std::string();
}

void QtPlatform::set_focus(int id) {
    if (QWidget* w = control(id)) w->setFocus();
}

// ---- Printing. The default printer stands for the profile's device line;
// its page setup dialog, shown before each job, for the driver's own setup.

std::string QtPlatform::default_printer() {
    return QPrinterInfo::defaultPrinterName().toStdString();
}

QPrinter& QtPlatform::setup_printer() {
    if (!setup_printer_) setup_printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *setup_printer_;
}

bool QtPlatform::print_setup_dialog() {
    QPrintDialog dlg(&setup_printer(), pane_);
    dlg.setWindowTitle(QStringLiteral("Print Setup"));
    dlg.setOption(QAbstractPrintDialog::PrintToFile, true);
    dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
    bool chosen = dlg.exec() == QDialog::Accepted;
    give_back_focus(dlg);
    return chosen;
}

int QtPlatform::print_setup_error() { return 0; }  // Qt's dialog fails only by cancel

// The choice of Print Setup lives on from job to job; the default printer's
// context is made for each job.
bool QtPlatform::make_printer(bool chosen, const std::string& name) {
    if (chosen) {
        printer_ = &setup_printer();
        return true;
    }
    QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(name));
    if (info.isNull()) return false;
    default_printer_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    printer_ = default_printer_.get();
    return true;
}

bool QtPlatform::load_driver() { return printer_ != nullptr && printer_->isValid(); }
bool QtPlatform::has_setup() { return printer_ != nullptr; }

void QtPlatform::printer_setup() {
    QPageSetupDialog dlg(printer_, pane_);
    dlg.exec();
    give_back_focus(dlg);
}

bool QtPlatform::start_doc(const std::string& job) {
    printer_->setDocName(QString::fromStdString(job));
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_)) {
        painter_.reset();
        return false;
    }
    pages_begun_ = 1;
    page_ended_ = false;
    // Fixed pitch, so the tab lines up; sized so a block fits across the page.
    QRect area = printer_->pageLayout().paintRectPixels(printer_->resolution());
    QFont f = fixed_font(100);
    painter_->setFont(f);
    qreal advance = painter_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    if (advance > 0 && area.width() > 0)
        f.setPixelSize(std::max(1, int(100.0 * area.width() / (PRINT_COLUMNS * advance))));
    painter_->setFont(f);
    return true;
}

TextMetrics QtPlatform::text_metrics() {
    QFontMetrics fm = painter_->fontMetrics();
    return {fm.height(), std::max(0, fm.leading())};
}

bool QtPlatform::page_size(int& width, int& height) {
    QRect area = printer_->pageLayout().paintRectPixels(printer_->resolution());
    width = area.width();
    height = area.height();
    return area.width() > 0 && area.height() > 0;
}

bool QtPlatform::text_out(int x, int y, const std::string& s) {
    if (page_ended_) {
        if (!printer_->newPage()) return false;
        pages_begun_++;
        page_ended_ = false;
    }
    painter_->drawText(x, y + painter_->fontMetrics().ascent(), from_bytes(s));
    return painter_->isActive();
}

// Qt opens pages where the job model ends them: a page ended twice in a row
// stands for an empty page, and the page ended last is closed by end_doc.
bool QtPlatform::new_frame() {
    if (page_ended_) {
        if (!printer_->newPage()) return false;
        pages_begun_++;
    }
    page_ended_ = true;
    return true;
}

bool QtPlatform::end_doc() { return painter_->end(); }

void QtPlatform::release_driver() {}

void QtPlatform::release_printer() {
    if (painter_ && painter_->isActive()) {
        printer_->abort();
        painter_->end();
    }
    painter_.reset();
    default_printer_.reset();
    printer_ = nullptr;
}
