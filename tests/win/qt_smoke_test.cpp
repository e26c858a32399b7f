// The real Qt layer on the offscreen platform: the window, opening a file
// through the real file dialog, the Tracks popup for many tracks, the option
// panel with an options file round trip, help, and a print to a PDF file.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "mainwindow.h"
#include "midi_bytes.h"
#include "qt_platform.h"
#include "tab.h"
#include "tabwin.h"
#include "win_fixture.h"

// Failures show Qt's strings as text.
void PrintTo(const QString& s, std::ostream* os);
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Answers the modal dialogs of one command as they come up, one handler per
// dialog in order. Past the deadline, or once the handlers are used up, any
// modal still open is closed, so a failing test cannot hang.
class ModalAnswers {
  public:
    using Handler = std::function<void(QWidget*)>;
    explicit ModalAnswers(std::vector<Handler> handlers) : handlers_(std::move(handlers)) {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(20);
    }
    ~ModalAnswers() { timer_.stop(); }
    std::size_t answered() const { return next_; }
    bool timed_out() const { return timed_out_; }

  private:
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr) return;
        if (clock_.elapsed() > 20000) {  // the watchdog
            timed_out_ = true;
            close(w);
            return;
        }
        if (handled_.count(w) != 0) return;  // its handler has it
        if (next_ == handlers_.size()) {     // more dialogs than the test expects
            timed_out_ = true;
            close(w);
            return;
        }
        handled_.insert(w);
        // A later dialog may take the address of one gone.
        QObject::connect(w, &QObject::destroyed, &timer_, [this, w] { handled_.erase(w); });
        // Run apart from this timer, which must stay free to answer a
        // dialog that the handler itself brings up.
        QTimer::singleShot(0, w, [h = handlers_[next_++], w] { h(w); });
    }
    static void close(QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w))
            d->done(0);
        else
            w->close();
    }
    std::vector<Handler> handlers_;
    std::size_t next_ = 0;
    std::set<QWidget*> handled_;
    bool timed_out_ = false;
    QTimer timer_;
    QElapsedTimer clock_;
};

// Fills the name field of a file dialog and accepts it.
ModalAnswers::Handler choose_file(const std::string& path) {
    return [path](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path));
        static_cast<QDialog*>(dlg)->accept();  // QFileDialog's own, which reads the field
    };
}

// Reads a message box's text into *text and presses OK.
ModalAnswers::Handler press_ok(std::vector<std::string>* texts) {
    return [texts](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        texts->push_back(box->text().toStdString());
        box->button(QMessageBox::Ok)->click();
    };
}

ModalAnswers::Handler dismiss() {
    return [](QWidget* w) { qobject_cast<QDialog*>(w)->done(0); };
}

QApplication& app() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_RUNTIME_DIR", RUNTIME_DIR, 0);
    static int argc = 1;
    static char name[] = "tabqt_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        auto* made = new QApplication(argc, argv);
        prepare_application();
        return made;
    }();
    return *a;
}

std::string run_tool(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

class QtTab : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        dir.emplace(short_scratch_path("tabqt"));
        home = std::filesystem::current_path();
        std::filesystem::current_path(dir->path());
        reset_globals();
        reset_win_state();
        window = std::make_unique<MainWindow>();
        tab_startup(window->platform());
        window->show();
    }
    void TearDown() override {
        window.reset();
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir->path());
        reset_win_state();
        end_error_hook = nullptr;
    }
    std::string path(const std::string& name) const { return (dir->path() / name).string(); }
    void command(int c) { run_command(window->platform(), c); }

    // Opens a song of n one-note tracks through the real dialog; returns the boxes' texts.
    std::vector<std::string> open_song(int n) {
        std::vector<Bytes> tracks;
        for (int i = 0; i < n; i++)
            tracks.push_back(track(
                cat({note_on(0, uint8_t(60 + i)), note_off(96, uint8_t(60 + i)), end_of_track()})));
        dir->write("song.mid", smf(1, 96, tracks));
        std::vector<std::string> texts;
        ModalAnswers answers({choose_file(path("song.mid")), press_ok(&texts)});
        command(CMD_OPEN);
        EXPECT_FALSE(answers.timed_out());
        return texts;
    }

    std::optional<ScratchDir> dir;
    std::filesystem::path home;
    std::unique_ptr<MainWindow> window;
};

QStringList action_texts(const QWidget* w) {
    QStringList out;
    for (QAction* a : w->actions()) out << a->text();
    return out;
}

}  // namespace

// The font library keeps a few blocks for the process's lifetime, and so
// does D-Bus on a real X display.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libdbus\n";
}

TEST_F(QtTab, WindowHasTitleMenusAndPane) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("KORVALA for Windows v1.7"));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(action_texts(window->menuBar()),
              (QStringList{"&File", "&Edit", "&Tracks", "&Display", "&Options", "&Help"}));
    const struct {
        int popup;
        QStringList items;
        QList<int> commands;
    } menus[] = {
        {0,
         {"&Open Midifile", "&Save Tabulature", "&Print Tab", "Print &Setup", "&Quit"},
         {500, 512, 501, 513, 503}},
        {1,
         {"&Undo", "&Copy", "&Paste", "&Cut", "&Select All", "Clear &Buffer"},
         {511, 502, 507, 508, 509, 510}},
        {2, {"&All Tracks"}, {515}},
        {3, {"&Small", "&Medium", "&Huge"}, {516, 517, 518}},
        {4, {"&Option Panel", "&Load Options", "&Save Options"}, {504, 506, 505}},
        {5, {"&KORVALA Help"}, {514}},
    };
    for (const auto& m : menus) {
        QMenu* popup = window->menuBar()->actions()[m.popup]->menu();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(action_texts(popup), m.items);
        QList<int> commands;
        for (QAction* a : popup->actions()) commands << a->data().toInt();
        EXPECT_EQ(commands, m.commands);
    }
    QPlainTextEdit* pane = window->pane();
    EXPECT_FALSE(pane->isReadOnly());
    EXPECT_TRUE(QFontInfo(pane->font()).fixedPitch());
    // Small at 14 pixels or a little less; the others keep their sizes to it.
    int small = pane->font().pixelSize();
    RecordProperty("small_pixels", small);
    EXPECT_LE(small, 14);
    EXPECT_GE(small, 10);
    command(CMD_MEDIUM);
    EXPECT_EQ(pane->font().pixelSize(), qRound(small * 18 / 14.0));
    command(CMD_HUGE);
    EXPECT_EQ(pane->font().pixelSize(), qRound(small * 24 / 14.0));
    command(CMD_SMALL);
    EXPECT_EQ(pane->font().pixelSize(), small);
}

TEST_F(QtTab, OpenMidifileShowsTheReportAndTheTracks) {
    std::vector<std::string> texts = open_song(3);
    EXPECT_EQ(texts, std::vector<std::string>{"3 tracks read in."});
    std::string shown = window->pane()->toPlainText().toStdString();
    // The report header: 40 blanks on the first line, then two empty lines.
    EXPECT_EQ(shown.substr(0, 44), std::string(40, ' ') + "\n\n\nF");
    EXPECT_NE(shown.find("Filename:     " + path("song.mid")), std::string::npos);

    QMenu* tracks = window->tracksMenu();
    emit tracks->aboutToShow();
    EXPECT_EQ(action_texts(tracks), (QStringList{"&All Tracks", "Track 1", "Track 2", "Track 3"}));
    tracks->actions()[2]->trigger();  // Track 2
    std::string second = window->pane()->toPlainText().toStdString();
    EXPECT_NE(second, shown);
    EXPECT_EQ(second.find("Filename:"), std::string::npos);
    tracks->actions()[0]->trigger();  // All Tracks
    EXPECT_EQ(window->pane()->toPlainText().toStdString(), shown);

    // Saved as shown, with CR LF line ends.
    {
        ModalAnswers answers({choose_file(path("out.tab"))});
        command(CMD_SAVE_TAB);
    }
    std::string saved = dir->read("out.tab");
    std::string want;
    for (char c : shown) want += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(saved, want);
}

// The pane gives back what it was given: line ends of every kind and every
// Latin-1 byte, so Save Tabulature writes the text unchanged.
TEST_F(QtTab, PaneKeepsEveryByteOfItsText) {
    const std::string cases[] = {
        "a\r\nb\r\n",
        "a\rb",
        "a\nb",
        "\r\r\n\n",
        "\n\r",
        "x\r\n\r\n\r\ny",
        "no\xA0"
        "break",
        "\x01\x0B\x0C\x1F\t",
        "\x85\xFF\xE9",
        "",
    };
    QtPlatform& p = window->platform();
    for (const std::string& text : cases) {
        p.set_pane_text(text);
        EXPECT_EQ(p.pane_text(), text) << testing::PrintToString(text);
    }
    // Through the menu: the report's own text, then saved as it is shown.
    std::string report = "HEAD\r\nlone\rCR and lone\nLF\xA0|\r\n\r\nend";
    dir->write("r.tmp", report);
    ASSERT_EQ(read_file(p, path("r.tmp").c_str(), 1), 1);
    {
        ModalAnswers answers({choose_file(path("out.tab"))});
        command(CMD_SAVE_TAB);
        EXPECT_FALSE(answers.timed_out());
    }
    EXPECT_EQ(dir->read("out.tab"), report);
}

TEST_F(QtTab, ErrorBoxesComeInOrderAndTheWindowStaysUsable) {
    dir->write("riff.mid", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 8, 'W', 'A', 'V', 'E', 0, 0});
    std::vector<std::string> texts;
    {
        ModalAnswers answers(
            {choose_file(path("riff.mid")), press_ok(&texts), press_ok(&texts), press_ok(&texts)});
        command(CMD_OPEN);
        EXPECT_FALSE(answers.timed_out());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Unknown header '52 49 46 46'.  Not MIDI!",
                                               "Can't read MIDI header.", "0 tracks read in."}));
    EXPECT_EQ(open_song(1), std::vector<std::string>{"1 tracks read in."});
}

TEST_F(QtTab, TracksPopupStaysShortForThousandsOfTracks) {
    QElapsedTimer clock;
    clock.start();
    add_menu_buttons(window->platform(), 32767);
    QMenu* tracks = window->tracksMenu();
    emit tracks->aboutToShow();
    qint64 built = clock.elapsed();
    QList<QAction*> top = tracks->actions();
    ASSERT_GE(top.size(), 2);
    EXPECT_LE(top.size(), 33);
    // Follow the first group down to its items.
    QMenu* sub = top[1]->menu();
    int depth = 0;
    while (sub != nullptr) {
        emit sub->aboutToShow();
        EXPECT_LE(sub->actions().size(), 32);
        QAction* first = sub->actions().front();
        if (first->menu() == nullptr) {
            EXPECT_EQ(first->text(), QStringLiteral("Track 1"));
            std::vector<std::string> texts;
            ModalAnswers answers({press_ok(&texts)});
            first->trigger();  // command 1000; no report yet
            EXPECT_EQ(texts, std::vector<std::string>{"Can't read single track."});
            break;
        }
        sub = first->menu();
        depth++;
    }
    EXPECT_EQ(depth, 1);
    // The last group ends with the last track.
    EXPECT_TRUE(top.back()->text().endsWith(QStringLiteral("Track 32767")));
    add_menu_buttons(window->platform(), 2);
    emit tracks->aboutToShow();
    EXPECT_EQ(action_texts(tracks), (QStringList{"&All Tracks", "Track 1", "Track 2"}));
    qint64 total = clock.elapsed();
    RecordProperty("build_32767_ms", int(built));
    RecordProperty("total_ms", int(total));
    EXPECT_LT(total, 5000);
}

TEST_F(QtTab, OptionPanelAndOptionsFileRoundTrip) {
    std::vector<std::string> texts;
    QStringList order;
    QString focused;
    auto panel = [&](QWidget* w) {
        auto* dlg = qobject_cast<QDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Option Panel"));
        if (auto* f = qobject_cast<QLineEdit*>(QApplication::focusWidget())) focused = f->text();
        // The tab order, from the first control round to it again.
        QWidget* first = dlg->findChildren<QCheckBox*>().front();
        QWidget* at = first;
        do {
            if (auto* b = qobject_cast<QAbstractButton*>(at))
                order << b->text();
            else if (auto* e = qobject_cast<QLineEdit*>(at))
                order << "[" + e->text() + "]";
            at = at->nextInFocusChain();
        } while (at != first && order.size() < 40);
        for (QCheckBox* b : dlg->findChildren<QCheckBox*>())
            if (b->text() == "Show Chords" || b->text() == "Suppress Tab Output") b->click();
        for (QRadioButton* r : dlg->findChildren<QRadioButton*>())
            if (r->text() == "Open G") r->click();
        QList<QLineEdit*> fields = dlg->findChildren<QLineEdit*>();
        fields[1]->setText("abc");  // transpose
        fields[0]->setText("12");
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (b->text() == "Close") {
                b->click();  // refused: the message box comes up from this click
                fields[1]->setText("-3");
                dlg->reject();  // Escape does nothing
                dlg->close();   // nor does the window's close button
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(dlg, &enter);  // nor Enter
                EXPECT_TRUE(dlg->isVisible());
                b->click();
            }
    };
    {
        // The refused Close brings its box up from inside the panel's handler.
        ModalAnswers answers({panel, press_ok(&texts)});
        command(CMD_OPTION_PANEL);
        EXPECT_FALSE(answers.timed_out());
    }
    EXPECT_EQ(focused, QStringLiteral("26"));
    EXPECT_EQ(order,
              (QStringList{"Show Channel", "Suppress Tab Output", "Debug Output", "Force Fit Notes",
                           "Show Special Parameters", "Suggest Transpose Values", "Override Errors",
                           "Show Chords", "[26]", "[0]", "Standard Tuning", "Drop D", "Open G",
                           "D Modal", "Close"}));
    EXPECT_EQ(texts, std::vector<std::string>{"Invalid Transpose value."});
    EXPECT_EQ(show_chord, 1);
    EXPECT_EQ(doprint, 0);
    EXPECT_EQ(tuning, 2);
    EXPECT_EQ(transpose, -3);
    EXPECT_EQ(tab_line_count, 12);
    EXPECT_EQ(option_panel_showing, 0);

    {
        ModalAnswers answers({choose_file(path("mine"))});  // the extension is added
        command(CMD_SAVE_OPTIONS);
    }
    ASSERT_TRUE(dir->exists("mine.cfg"));
    EXPECT_EQ(dir->read("mine.cfg").size(), 36u);
    reset_globals();
    {
        ModalAnswers answers({choose_file(path("mine.cfg"))});
        command(CMD_LOAD_OPTIONS);
    }
    EXPECT_EQ(show_chord, 1);
    EXPECT_EQ(doprint, 0);
    EXPECT_EQ(tuning, 2);
    EXPECT_EQ(transpose, -3);
    EXPECT_EQ(tab_line_count, 12);
}

// Enter is the focused button's click; with the focus in a field it does nothing.
TEST_F(QtTab, OptionPanelTakesEnterOnCloseAsItsClick) {
    const struct {
        const char* focus;
        bool closes;
    } cases[] = {{"Close", true}, {"field", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focus);
        bool visible_after = true;
        Qt::WindowFlags flags;
        auto panel = [&](QWidget* w) {
            auto* dlg = qobject_cast<QDialog*>(w);
            ASSERT_NE(dlg, nullptr);
            flags = dlg->windowFlags();
            QWidget* target = dlg->findChildren<QLineEdit*>().front();
            for (QPushButton* b : dlg->findChildren<QPushButton*>())
                if (b->text() == "Close" && std::string(c.focus) == "Close") target = b;
            target->setFocus();
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            visible_after = dlg->isVisible();
            if (visible_after) {
                for (QPushButton* b : dlg->findChildren<QPushButton*>())
                    if (b->text() == "Close") b->click();
            }
        };
        ModalAnswers answers({panel});
        command(CMD_OPTION_PANEL);
        EXPECT_FALSE(answers.timed_out());
        EXPECT_EQ(visible_after, !c.closes);
        EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(option_panel_showing, 0);
    }
}

// The file dialogs ask only that the folder exists: a missing file is the
// command's to report, a missing folder the dialog's.
TEST_F(QtTab, OpenDialogsTakeAMissingFileButNotAMissingFolder) {
    std::vector<std::string> texts;
    bool still_open = false;
    auto names = [&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path("nowhere/x.cfg")));
        static_cast<QDialog*>(dlg)->accept();  // refused: a warning, answered below
        still_open = dlg->isVisible();
        name->setText(QString::fromStdString(path("missing.cfg")));
        static_cast<QDialog*>(dlg)->accept();
    };
    {
        ModalAnswers answers({names, dismiss(), press_ok(&texts)});
        command(CMD_LOAD_OPTIONS);
        EXPECT_FALSE(answers.timed_out());
        EXPECT_EQ(answers.answered(), 3u);
    }
    EXPECT_TRUE(still_open);
    EXPECT_EQ(texts, std::vector<std::string>{"Can't open option file for read."});
}

TEST_F(QtTab, HelpShowsItsIndex) {
    command(CMD_HELP);
    auto* help = window->findChild<QTextBrowser*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_NE(help->toPlainText().indexOf(QStringLiteral("Index")), -1);
}

TEST_F(QtTab, PrintsTheBufferToAPdfFile) {
    if (run_tool("command -v pdftotext pdfinfo").empty()) GTEST_SKIP() << "poppler-utils missing";
    QtPlatform& p = window->platform();
    QPrinter& printer = p.setup_printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));

    // The rows a page holds, from the metrics the printer reports.
    printer.setOutputFileName(QString::fromStdString(path("probe.pdf")));
    ASSERT_TRUE(p.make_printer(true, ""));
    ASSERT_TRUE(p.start_doc("probe"));
    TextMetrics tm = p.text_metrics();
    int width = 0, height = 0;
    ASSERT_TRUE(p.page_size(width, height));
    p.release_printer();
    int line_space = tm.height + tm.external_leading;
    ASSERT_GT(line_space, 0);
    int per_page = height / line_space - 6;
    ASSERT_GT(per_page, 10);

    // Enough lines for three pages and a bit, one of them as wide as a tab block.
    int n = 3 * per_page + 2;
    std::string text;
    std::vector<std::string> want;
    for (int i = 1; i <= n; i++) {
        std::string line =
            i == 5 ? "|--" + std::string(72, '-') + "--|" : "line " + std::to_string(i);
        want.push_back(line);
        text += line + "\r\n";
    }
    dir->write("report.tmp", text);
    ASSERT_EQ(read_file(p, path("report.tmp").c_str(), 1), 1);

    printer.setOutputFileName(QString::fromStdString(path("out.pdf")));
    defined_printer = 1;
    {
        ModalAnswers answers({dismiss()});  // the page setup shown before the job
        command(CMD_PRINT);
        EXPECT_EQ(answers.answered(), 1u);
    }
    ASSERT_TRUE(dir->exists("out.pdf"));
    std::string info = run_tool("pdfinfo '" + path("out.pdf") + "'");
    int expected_pages = (n + 1) / per_page + 1;
    std::size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(at + 6)), expected_pages) << info;

    std::string got = run_tool("pdftotext -layout '" + path("out.pdf") + "' -");
    std::vector<std::string> printed;
    std::string line;
    for (char c : got) {
        if (c == '\n' || c == '\f') {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            std::size_t start = line.find_first_not_of(' ');
            if (start != std::string::npos) printed.push_back(line.substr(start));
            line.clear();
        } else {
            line += c;
        }
    }
    EXPECT_EQ(printed, want);
    EXPECT_EQ(std::count(got.begin(), got.end(), '\f'), expected_pages);
}

TEST_F(QtTab, PrintSetupOffersAPdfFileWithoutAPrinter) {
    QString title;
    {
        ModalAnswers answers({[&](QWidget* w) {
            title = w->windowTitle();
            qobject_cast<QDialog*>(w)->reject();
        }});
        command(CMD_PRINT_SETUP);
        EXPECT_EQ(answers.answered(), 1u);
    }
    EXPECT_EQ(title, QStringLiteral("Print Setup"));
    EXPECT_EQ(defined_printer, 0);  // a cancel changes nothing
    if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "a printer is installed";
    {
        ModalAnswers answers({[](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); }});
        command(CMD_PRINT_SETUP);
    }
    EXPECT_EQ(defined_printer, 1);
    EXPECT_EQ(window->platform().setup_printer().outputFormat(), QPrinter::PdfFormat);
}

// The largest track count a 16-bit number gives, every track present: the
// conversion, the whole view and a track view, and the menu.
TEST_F(QtTab, OpensAFileOf32767Tracks) {
    const int n = 32767;
    std::vector<Bytes> tracks(n, track(end_of_track()));
    tracks.back() = track(cat({note_on(0, 64), note_off(96, 64), end_of_track()}));
    dir->write("many.mid", smf(1, 96, tracks));
    std::vector<std::string> texts;
    QElapsedTimer clock;
    clock.start();
    {
        ModalAnswers answers({choose_file(path("many.mid")), press_ok(&texts), press_ok(&texts)});
        command(CMD_OPEN);
        EXPECT_FALSE(answers.timed_out());
    }
    qint64 opened = clock.elapsed();
    EXPECT_EQ(texts, std::vector<std::string>{"32767 tracks read in."});
    QMenu* menu = window->tracksMenu();
    emit menu->aboutToShow();
    EXPECT_LE(menu->actions().size(), 33);
    command(CMD_FIRST_TRACK);
    EXPECT_EQ(window->pane()->toPlainText(), QStringLiteral("Empty Track."));
    command(CMD_FIRST_TRACK + n - 1);  // past the last track command: nothing happens
    EXPECT_EQ(window->pane()->toPlainText(), QStringLiteral("Empty Track."));
    command(CMD_ALL_TRACKS);
    EXPECT_NE(window->pane()->toPlainText().indexOf(QStringLiteral("Track 32767:")), -1);
    RecordProperty("open_ms", int(opened));
    RecordProperty("total_ms", int(clock.elapsed()));
}

namespace {

// A song of one track whose notes fill tab lines of the default 26 columns.
Bytes long_song() {
    Bytes events;
    for (int i = 0; i < 80; i++) {
        uint8_t note = uint8_t(52 + i % 20);
        events = cat({events, note_on(0, note), note_off(96, note)});
    }
    return smf(1, 96, {track(cat({events, end_of_track()}))});
}

// The rightmost column of the image that holds a dark pixel; -1 for none.
int rightmost_ink(const QImage& img) {
    for (int x = img.width() - 1; x >= 0; x--)
        for (int y = 0; y < img.height(); y++)
            if (qGray(img.pixel(x, y)) < 128) return x;
    return -1;
}

}  // namespace

// The Small font shows a default tab line whole in the pane: no sideways
// scroll, and the picture of the pane ends short of its right edge.
TEST_F(QtTab, SmallFontShowsADefaultTabLineWhole) {
    dir->write("long.mid", long_song());
    std::vector<std::string> texts;
    {
        ModalAnswers answers({choose_file(path("long.mid")), press_ok(&texts)});
        command(CMD_OPEN);
        EXPECT_FALSE(answers.timed_out());
    }
    QPlainTextEdit* pane = window->pane();
    QString text = pane->toPlainText();
    int longest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        longest = std::max(longest, int(line.size()));
    ASSERT_EQ(longest, 78);  // a default line: 26 columns of three and the bars
    QApplication::processEvents();
    ASSERT_TRUE(pane->verticalScrollBar()->isVisible());
    EXPECT_EQ(pane->horizontalScrollBar()->maximum(), 0);
    QImage shot = pane->viewport()->grab().toImage();
    int ink = rightmost_ink(shot);
    RecordProperty("viewport_width", shot.width());
    RecordProperty("text_right_edge", ink);
    EXPECT_GT(ink, shot.width() / 2);  // the text is drawn at all
    EXPECT_LT(ink, shot.width() - 2);
    // Medium and Huge may scroll: they keep their sizes to Small.
    command(CMD_HUGE);
    QApplication::processEvents();
    EXPECT_GT(pane->horizontalScrollBar()->maximum(), 0);
}

// UTF-8 shows as its characters; bytes outside UTF-8 show as before, as
// Latin-1. Either way the pane gives back the bytes it was given, and what the
// user types is saved as UTF-8.
TEST_F(QtTab, PaneShowsUtf8AsItsCharactersAndKeepsEveryByte) {
    QtPlatform& p = window->platform();
    const std::string name = "/m/chanson_\xC3\xA9\xE2\x80\x94\xF0\x9F\x8E\xB8.mid";
    const std::string raw = "raw \xE9 byte, cut \xC3 and \xE2\x80, overlong \xC0\xAF, \xED\xA0\x80";
    const std::string text = "Filename:     " + name + "\r\n" + raw;
    p.set_pane_text(text);
    EXPECT_EQ(window->pane()->document()->toRawText().replace(QChar::ParagraphSeparator, '\n'),
              QString::fromStdString("Filename:     " + name + "\n") +
                  QStringLiteral("raw \u00E9 byte, cut \u00C3 and \u00E2\u0080, overlong "
                                 "\u00C0\u00AF, \u00ED\u00A0\u0080"));
    EXPECT_EQ(p.pane_text(), text);
    window->pane()->undo();  // marking the raw bytes is no edit
    EXPECT_EQ(p.pane_text(), text);

    // Typed after the raw byte: a character of its own, saved as UTF-8.
    QTextCursor at = window->pane()->textCursor();
    at.setPosition(int(window->pane()->toPlainText().indexOf(QStringLiteral(" byte"))));
    window->pane()->setTextCursor(at);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_U, Qt::NoModifier, QStringLiteral("\u00FC"));
    QApplication::sendEvent(window->pane(), &key);
    std::string typed = text;
    typed.insert(typed.find(" byte"), "\xC3\xBC");
    EXPECT_EQ(p.pane_text(), typed);

    // A MIDI file with a UTF-8 name: the report names it as written, and the
    // message about a missing one too.
    const std::string file = "chanson_\xC3\xA9.mid";
    dir->write(file, smf(1, 96, {track(cat({note_on(0, 60), note_off(96, 60), end_of_track()}))}));
    std::vector<std::string> texts;
    {
        ModalAnswers answers({choose_file(path(file)), press_ok(&texts)});
        command(CMD_OPEN);
        EXPECT_FALSE(answers.timed_out());
    }
    EXPECT_NE(window->pane()->toPlainText().indexOf(QStringLiteral("chanson_\u00E9.mid")), -1);
    EXPECT_EQ(window->pane()->toPlainText().indexOf(QStringLiteral("\u00C3")), -1);
    // Saved, the report is its own bytes again.
    {
        ModalAnswers answers({choose_file(path("out.tab"))});
        command(CMD_SAVE_TAB);
    }
    EXPECT_NE(dir->read("out.tab").find("Filename:     " + path(file) + "\r\n"), std::string::npos);
    texts.clear();
    {
        ModalAnswers answers({choose_file(path("gon\xC3\xA9.mid")), press_ok(&texts),
                              press_ok(&texts), press_ok(&texts)});
        command(CMD_OPEN);
    }
    ASSERT_GE(texts.size(), 1u);
    EXPECT_NE(QString::fromStdString(texts[0]).indexOf(QStringLiteral("gon\u00E9.mid")), -1)
        << texts[0];
}

// Fixed size like the main window; Tab visits every control in template
// order, each tuning button included.
TEST_F(QtTab, OptionPanelHasAFixedSizeAndEveryButtonIsATabStop) {
    QStringList order;
    QSize least, most;
    auto panel = [&](QWidget* w) {
        auto* dlg = qobject_cast<QDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        least = dlg->minimumSize();
        most = dlg->maximumSize();
        QWidget* first = dlg->findChildren<QCheckBox*>().front();
        first->setFocus();
        for (int i = 0; i < 16; i++) {
            QWidget* at = QApplication::focusWidget();
            if (auto* b = qobject_cast<QAbstractButton*>(at))
                order << b->text();
            else if (auto* e = qobject_cast<QLineEdit*>(at))
                order << "[" + e->text() + "]";
            else
                order << "?";
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(at, &tab);
        }
        // A click on a tuning button checks it and clears the others.
        for (QRadioButton* r : dlg->findChildren<QRadioButton*>())
            if (r->text() == "Drop D") r->click();
        for (QRadioButton* r : dlg->findChildren<QRadioButton*>())
            if (r->text() == "Drop D") r->click();  // a second click keeps it
        for (QRadioButton* r : dlg->findChildren<QRadioButton*>())
            EXPECT_EQ(r->isChecked(), r->text() == "Drop D") << r->text().toStdString();
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (b->text() == "Close") b->click();
    };
    {
        ModalAnswers answers({panel});
        command(CMD_OPTION_PANEL);
        EXPECT_FALSE(answers.timed_out());
    }
    EXPECT_EQ(least, most);
    EXPECT_EQ(order,
              (QStringList{"Show Channel", "Suppress Tab Output", "Debug Output", "Force Fit Notes",
                           "Show Special Parameters", "Suggest Transpose Values", "Override Errors",
                           "Show Chords", "[26]", "[0]", "Standard Tuning", "Drop D", "Open G",
                           "D Modal", "Close", "Show Channel"}));
    EXPECT_EQ(tuning, 1);
}

// Each of the four dialogs opens where its own last use ended: the folder of
// the file chosen, typed with its path or not; its first use opens in the
// current directory.
TEST_F(QtTab, FileDialogsOpenWhereTheirLastUseEnded) {
    std::filesystem::create_directories(path("songs"));
    std::filesystem::create_directories(path("tabs"));
    dir->write("songs/song.mid", smf(1, 96, {track(end_of_track())}));
    std::string cwd = std::filesystem::current_path().string();
    std::vector<std::string> seen;
    auto note_folder_then = [&](ModalAnswers::Handler then) {
        return [&seen, then](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dlg, nullptr);
            seen.push_back(dlg->directory().absolutePath().toStdString());
            then(w);
        };
    };
    std::vector<std::string> texts;
    {
        ModalAnswers answers(
            {note_folder_then(choose_file(path("songs/song.mid"))), press_ok(&texts)});
        command(CMD_OPEN);
    }
    {
        ModalAnswers answers({note_folder_then(choose_file(path("tabs/out.tab")))});
        command(CMD_SAVE_TAB);
    }
    {
        ModalAnswers answers({note_folder_then(dismiss())});
        command(CMD_OPEN);
    }
    {
        ModalAnswers answers({note_folder_then(dismiss())});
        command(CMD_SAVE_TAB);
    }
    {
        ModalAnswers answers({note_folder_then(dismiss())});
        command(CMD_LOAD_OPTIONS);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{cwd, cwd, path("songs"), path("tabs"), cwd}));
    EXPECT_TRUE(dir->exists("tabs/out.tab"));
}

// Print Setup only chooses a printer: no page range, selection or copies, and
// no "Print" on its button.
TEST_F(QtTab, PrintSetupOffersNoPageRangeNoCopiesAndNoPrintButton) {
    bool range_shown = true, copies_shown = true;
    QString ok_text;
    {
        ModalAnswers answers({[&](QWidget* w) {
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
                if (b->text().startsWith(QStringLiteral("&Options"))) b->click();  // all of it
            QWidget* range = w->findChild<QWidget*>(QStringLiteral("gbPrintRange"));
            auto* copies = w->findChild<QSpinBox*>(QStringLiteral("copies"));
            range_shown = range != nullptr && range->isVisible();
            copies_shown = copies != nullptr && copies->isVisible();
            if (auto* buttons = w->findChild<QDialogButtonBox*>())
                ok_text = buttons->button(QDialogButtonBox::Ok)->text();
            qobject_cast<QDialog*>(w)->reject();
        }});
        command(CMD_PRINT_SETUP);
        EXPECT_EQ(answers.answered(), 1u);
    }
    EXPECT_FALSE(range_shown);
    EXPECT_FALSE(copies_shown);
    EXPECT_FALSE(ok_text.isEmpty());
    EXPECT_EQ(ok_text.indexOf(QStringLiteral("Print"), 0, Qt::CaseInsensitive), -1)
        << ok_text.toStdString();
    EXPECT_EQ(window->platform().setup_printer().copyCount(), 1);
}

// Every word of the printout lies on the page: a line as wide as 49 tab
// columns comes out whole on its row, and a longer one carries on behind the
// mark with every character.
TEST_F(QtTab, WideLinesPrintWholeOnThePage) {
    if (run_tool("command -v pdftotext").empty()) GTEST_SKIP() << "poppler-utils missing";
    QtPlatform& p = window->platform();
    QPrinter& printer = p.setup_printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(QString::fromStdString(path("wide.pdf")));
    defined_printer = 1;
    std::string tab49 = "|";
    for (int i = 0; i < 49; i++) tab49 += "-" + std::to_string(i % 10) + "-";
    tab49 += "|";
    std::string huge;
    for (int i = 0; i < 60; i++) huge += "w" + std::to_string(100 + i) + "x";  // 300 characters
    dir->write("report.tmp", "start\r\n" + tab49 + "\r\n" + huge + "\r\nend\r\n");
    ASSERT_EQ(read_file(p, path("report.tmp").c_str(), 1), 1);
    {
        ModalAnswers answers({dismiss()});
        command(CMD_PRINT);
    }
    ASSERT_TRUE(dir->exists("wide.pdf"));
    std::string layout = run_tool("pdftotext -layout '" + path("wide.pdf") + "' -");
    EXPECT_NE(layout.find(tab49), std::string::npos) << layout;
    // The long line, its rows joined without their marks, is all there.
    std::string joined;
    std::size_t at = layout.find("w100x");
    ASSERT_NE(at, std::string::npos) << layout;
    for (std::size_t end = layout.find("end", at); at < end; at++)
        if (layout[at] != '\n' && layout[at] != ' ') joined += layout[at];
    std::string mark = "\xC2\xBB";
    for (std::size_t m; (m = joined.find(mark)) != std::string::npos;) joined.erase(m, mark.size());
    EXPECT_EQ(joined, huge);
    // And nothing lies past the page's right edge.
    std::string boxes = run_tool("pdftotext -bbox '" + path("wide.pdf") + "' -");
    double page_width = 0;
    std::size_t page = boxes.find("<page width=\"");
    ASSERT_NE(page, std::string::npos);
    page_width = std::stod(boxes.substr(page + 13));
    for (std::size_t w = boxes.find("xMax=\""); w != std::string::npos;
         w = boxes.find("xMax=\"", w + 1))
        EXPECT_LE(std::stod(boxes.substr(w + 6)), page_width) << boxes.substr(w, 80);
}

// The titles stand in what the window system shows as the program sets
// them, with no application name added. Needs a real X display: run under
// xvfb-run with QT_QPA_PLATFORM=xcb (CTest does, when xvfb-run is there).
TEST_F(QtTab, WindowSystemShowsTheTitlesWithNothingAdded) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X display";
    if (run_tool("command -v xprop").empty()) GTEST_SKIP() << "xprop missing";
    auto shown_title = [](QWidget* w) {
        QApplication::processEvents();
        std::string out =
            run_tool("xprop -id " + std::to_string(w->window()->winId()) + " _NET_WM_NAME");
        std::size_t quote = out.find('"');
        return quote == std::string::npos ? out : out.substr(quote + 1, out.rfind('"') - quote - 1);
    };
    EXPECT_EQ(shown_title(window.get()), "KORVALA for Windows v1.7");
    std::string panel_title, buffer_title;
    {
        ModalAnswers answers({[&](QWidget* w) {
            panel_title = shown_title(w);
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text() == "Close") b->click();
        }});
        command(CMD_OPTION_PANEL);
    }
    dir->write("big.tmp", std::string(50001, 'a'));
    {
        ModalAnswers answers({[&](QWidget* w) {
            buffer_title = shown_title(w);
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
        }});
        read_file(window->platform(), path("big.tmp").c_str(), 1);
    }
    EXPECT_EQ(panel_title, "Option Panel");
    EXPECT_EQ(buffer_title, "Edit Buffer");
}

// Last: Quit ends the application's event loop, which later dialogs would
// leave at once when all tests run in one process.
TEST_F(QtTab, ClosingTheWindowLeavesTheReportFileAndQuitRemovesIt) {
    open_song(1);
    ASSERT_TRUE(dir->exists(REPORT_FILE));
    window->close();
    EXPECT_TRUE(dir->exists(REPORT_FILE));
    command(CMD_QUIT);
    EXPECT_FALSE(dir->exists(REPORT_FILE));
}
