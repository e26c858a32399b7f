// The menu logic's platform on Qt: message boxes, file dialogs, the text
// pane, the Tracks popup, the option panel, the help viewer and printing.

#include "qt_platform.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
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
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "option_panel.h"
#include "tabwin.h"
#include "text_chars.h"

namespace {

// Items per popup level of the Tracks menu. A header may announce tens of
// thousands of tracks: beyond this they are grouped in nested popups that are
// filled only when opened, so no popup is ever longer than this.
constexpr std::size_t TRACK_FAN = 32;

// Columns the printout fits across the page at the least: a 26-column block
// of three-character cells is 78 wide. A wider line takes a smaller font.
constexpr int PRINT_COLUMNS = 82;
// The smallest print font, in points: a line too wide for it carries on in
// rows of its own rather than shrink further.
constexpr double LEGIBLE_PRINT_POINTS = 6.0;

// Characters the Small display font shows across the pane: a default tab
// line is 78 (26 columns of three and the bars), and one more keeps the
// cursor at its end in view.
constexpr int DEFAULT_LINE_COLUMNS = 79;
// The display fonts' nominal character heights; the Small one may come out
// smaller, and the others keep their sizes relative to it.
constexpr int NOMINAL_SMALL = 14, NOMINAL_MEDIUM = 18, NOMINAL_HUGE = 24;

// Marks a character of the pane's text that stands for a byte outside UTF-8.
constexpr int RAW_BYTE = QTextFormat::UserProperty + 1;

void append_code(QString& out, char32_t code) {
    if (code < 0x10000) {
        out += QChar(char16_t(code));
        return;
    }
    out += QChar(QChar::highSurrogate(code));
    out += QChar(QChar::lowSurrogate(code));
}

// Bytes as the desktop shows them (text_chars.h).
QString from_bytes(const std::string& s) {
    QString out;
    out.reserve(qsizetype(s.size()));
    for (std::size_t at = 0; at < s.size();) {
        TextChar c = text_char_at(s, at);
        append_code(out, c.code);
        at += c.size;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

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

// The Small font's height: the nominal one, or the largest below it at which
// a default tab line shows whole beside the pane's vertical scroll bar.
int fit_small_font(const QPlainTextEdit* pane) {
    int viewport = pane->width() - 2 * pane->frameWidth() -
                   pane->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, pane);
    qreal margins = 2 * pane->document()->documentMargin() + pane->cursorWidth();
    const QString line(DEFAULT_LINE_COLUMNS, QLatin1Char('-'));
    int pixels = NOMINAL_SMALL;
    while (pixels > 6 &&
           QFontMetricsF(fixed_font(pixels)).horizontalAdvance(line) + margins > viewport)
        pixels--;
    return pixels;
}

// Qt's print dialog as Print Setup, which only chooses a printer: it offers
// no page range, selection or copies (no job would honour them), and its
// button does not say "Print". Qt brings the range back as the dialog
// appears, so the choices go once it is shown.
class PrintSetupDialog : public QPrintDialog {
  public:
    PrintSetupDialog(QPrinter* printer, QWidget* parent) : QPrintDialog(printer, parent) {
        setWindowTitle(QStringLiteral("Print Setup"));
        setOption(QAbstractPrintDialog::PrintToFile, true);
        setOption(QAbstractPrintDialog::PrintSelection, false);
        setOption(QAbstractPrintDialog::PrintPageRange, false);
        setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        setOption(QAbstractPrintDialog::PrintCollateCopies, false);
        printer->setCopyCount(1);
    }

  protected:
    void showEvent(QShowEvent* e) override {
        QPrintDialog::showEvent(e);
        auto* range = findChild<QWidget*>(QStringLiteral("gbPrintRange"));
        auto* copies = findChild<QSpinBox*>(QStringLiteral("copies"));
        if (range != nullptr) range->hide();
        if (copies != nullptr) copies->parentWidget()->hide();  // with collate and reverse
        // The tab that held them goes too, rather than stand empty.
        if (auto* tabs = findChild<QTabWidget*>(QStringLiteral("tabs")))
            for (int i = 0; i < tabs->count(); i++)
                if (range != nullptr && tabs->widget(i)->isAncestorOf(range))
                    tabs->setTabVisible(i, false);
        if (auto* buttons = findChild<QDialogButtonBox*>())
            if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
                ok->setText(QStringLiteral("OK"));
    }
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
                QMessageBox::warning(
                    this, windowTitle(),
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
    : window_(window), pane_(pane), tracks_(tracks), small_pixels_(fit_small_font(pane)) {
    QObject::connect(tracks_, &QMenu::aboutToShow, [this] {
        if (tracks_dirty_) rebuild_tracks_menu();
    });
    // What the user types goes in as characters, never as a raw byte that
    // the cursor's neighbour stands for.
    QObject::connect(pane_, &QPlainTextEdit::cursorPositionChanged, [this] {
        if (!pane_->textCursor().hasSelection() && pane_->currentCharFormat().hasProperty(RAW_BYTE))
            pane_->setCurrentCharFormat(QTextCharFormat());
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

void QtPlatform::message_box(Owner owner, const std::string& text, const char* caption, int style) {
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
    // The first use opens in the current directory, not where another dialog was.
    FileDialog start = d;
    if (start.directory.empty()) start.directory = QDir::currentPath().toStdString();
    FileNameDialog dlg(window_, start, filter);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Extensions are lower case here: "TAB" gives song.tab.
    if (!d.default_extension.empty())
        dlg.setDefaultSuffix(QString::fromStdString(d.default_extension).toLower());
    if (!d.overwrite_prompt) dlg.setOption(QFileDialog::DontConfirmOverwrite);
    bool chosen = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
    give_back_focus(dlg);
    // The next use opens where this one ended: in the chosen file's folder,
    // which a name typed with its path may not have shown.
    QString ended = chosen ? QFileInfo(dlg.selectedFiles().first()).absolutePath()
                           : dlg.directory().absolutePath();
    d.directory = ended.toStdString();
    if (!chosen) return "";
    return QFile::encodeName(dlg.selectedFiles().first()).toStdString();
}

std::string QtPlatform::ask_open_name(FileDialog& d) { return ask_name(d, false); }
std::string QtPlatform::ask_save_name(FileDialog& d) { return ask_name(d, true); }

// ---- The text pane: the report's CR LF pairs are Qt's paragraph breaks. A
// lone CR or LF would become a break too and come back as CR LF, so each is
// shown as its control picture and saved as itself. A raw byte (text_chars.h)
// is marked in its character's format, so it is saved as itself too; every
// other character is saved as UTF-8.

namespace {

constexpr char16_t LONE_CR = 0x240D;
constexpr char16_t LONE_LF = 0x240A;

void append_fragment(std::string& out, const QString& text, bool raw) {
    for (char32_t c : text.toUcs4()) {
        switch (c) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator: out += "\r\n"; break;
        case LONE_CR: out += '\r'; break;
        case LONE_LF: out += '\n'; break;
        default:
            if (raw && c < 256)
                out += char(c);
            else
                append_utf8(out, c);
            break;
        }
    }
}

}  // namespace

std::string QtPlatform::pane_text() {
    // The document's own characters: toPlainText() would turn no-break
    // spaces into blanks.
    std::string out;
    const QTextDocument* doc = pane_->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block != doc->begin()) out += "\r\n";
        for (auto it = block.begin(); !it.atEnd(); ++it)
            append_fragment(out, it.fragment().text(),
                            it.fragment().charFormat().hasProperty(RAW_BYTE));
    }
    return out;
}

void QtPlatform::set_pane_text(const std::string& text) {
    QString lines;
    lines.reserve(qsizetype(text.size()));
    std::vector<qsizetype> raw;  // where the raw bytes stand in lines
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines += QLatin1Char('\n');
            i += 2;
            continue;
        }
        TextChar t = text_char_at(text, i);
        if (t.raw) raw.push_back(lines.size());
        append_code(lines, c == '\r' ? LONE_CR : c == '\n' ? LONE_LF : t.code);
        i += t.size;
    }
    pane_->setPlainText(lines);
    if (raw.empty()) return;
    // Marking is no edit the user could undo.
    QTextDocument* doc = pane_->document();
    doc->setUndoRedoEnabled(false);
    QTextCharFormat mark;
    mark.setProperty(RAW_BYTE, true);
    QTextCursor cursor(doc);
    for (std::size_t r = 0; r < raw.size();) {
        std::size_t end = r + 1;  // a run of raw bytes side by side
        while (end < raw.size() && raw[end] == raw[end - 1] + 1) end++;
        cursor.setPosition(int(raw[r]));
        cursor.setPosition(int(raw[end - 1] + 1), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(mark);
        r = end;
    }
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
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
    int nominal = f == DisplayFont::small    ? NOMINAL_SMALL
                  : f == DisplayFont::medium ? NOMINAL_MEDIUM
                                             : NOMINAL_HUGE;
    pane_->setFont(fixed_font(qRound(double(small_pixels_) * nominal / NOMINAL_SMALL)));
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
    return panel_ != nullptr ? panel_->control(id) : nullptr;
}

QDialog* QtPlatform::option_panel() const { return panel_; }

int QtPlatform::dialog_box(int id, DialogProc proc) {
    if (id != DLG_OPTIONS) return -1;
    panel_proc_ = std::move(proc);
    OptionPanel dlg(window_, panel_proc_);
    panel_ = &dlg;
    panel_proc_(DialogMessage::init_dialog, 0);
    int result = dlg.exec();
    give_back_focus(dlg);
    panel_proc_(DialogMessage::destroy, 0);
    panel_ = nullptr;
    return result;
}

void QtPlatform::end_dialog(int result) {
    if (panel_ != nullptr) panel_->done(result);
}

// Radio buttons are exclusive for clicks only: setting one never clears the
// others, and no button at all may be checked.
void QtPlatform::check_button(int id, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(control(id))) button->setChecked(checked);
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
    PrintSetupDialog dlg(&setup_printer(), pane_);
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
    choose_print_font(PRINT_COLUMNS);
    return true;
}

QRect QtPlatform::printable_area() const {
    return printer_->pageLayout().paintRectPixels(printer_->resolution());
}

// Fixed pitch, so the tab lines up; sized so the line fits across the page.
void QtPlatform::choose_print_font(int columns) {
    const QString line(std::max(columns, PRINT_COLUMNS), QLatin1Char('0'));
    const int width = printable_area().width();
    const int legible = std::max(1, qRound(LEGIBLE_PRINT_POINTS * printer_->resolution() / 72.0));
    QFont f = fixed_font(100);
    qreal wide = QFontMetricsF(f, printer_).horizontalAdvance(line);
    int pixels = wide > 0 && width > 0 ? std::max(legible, int(100.0 * width / wide)) : legible;
    f.setPixelSize(pixels);
    // Sizes are not quite proportional: step down until the line fits.
    while (pixels > legible && QFontMetricsF(f, printer_).horizontalAdvance(line) > width)
        f.setPixelSize(--pixels);
    painter_->setFont(f);
}

TextMetrics QtPlatform::text_metrics() {
    QFontMetrics fm = painter_->fontMetrics();
    qreal advance = QFontMetricsF(painter_->font(), printer_).horizontalAdvance(QLatin1Char('0'));
    int columns = advance > 0 ? std::max(1, int(printable_area().width() / advance)) : 0;
    return {fm.height(), std::max(0, fm.leading()), columns};
}

bool QtPlatform::page_size(int& width, int& height) {
    QRect area = printable_area();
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
