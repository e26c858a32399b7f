// The main window: title, icon, the menu bar with every command of the
// program, and the editable, scrolling text pane of a fixed size.

#include "mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenuBar>
#include <QPlainTextEdit>

#include "qt_platform.h"
#include "tabwin.h"

void prepare_application() { QApplication::setApplicationName(QStringLiteral("TAB")); }

MainWindow::MainWindow() : pane_(new QPlainTextEdit(this)) {
    Q_INIT_RESOURCE(tab);  // the resources live in a static library
    setWindowTitle(QStringLiteral("KORVALA for Windows v1.7"));
    setWindowIcon(QIcon(QStringLiteral(":/tabicon.xpm")));
    // A window without a sizing border; the pane keeps its size at 0, 0 of
    // the client area whatever happens to the window.
    move(50, 100);
    setFixedSize(660, 480);
    auto* client = new QWidget(this);
    setCentralWidget(client);
    pane_->setParent(client);
    pane_->setGeometry(0, 0, 659, 424);
    pane_->setFixedSize(659, 424);

    // Wide tab lines scroll sideways rather than wrap.
    pane_->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane_->setObjectName(QStringLiteral("pane"));

    createMenus();
    platform_ = std::make_unique<QtPlatform>(this, pane_, tracks_);
    platform_->set_command_handler([this](int command) { run_command(*platform_, command); });
}

MainWindow::~MainWindow() = default;

void MainWindow::createMenus() {
    struct Item {
        const char* text;
        int command;
        QKeySequence keys = {};
    };
    auto add = [this](const char* title, std::initializer_list<Item> items) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(title));
        for (const Item& i : items) {
            QAction* a = menu->addAction(QString::fromLatin1(i.text));
            a->setData(i.command);
            a->setShortcut(i.keys);
            connect(a, &QAction::triggered, this,
                    [this, c = i.command] { run_command(*platform_, c); });
        }
        return menu;
    };
    // The usual keys of a desktop program on top of the mnemonics; the pane
    // has its own keys for the edit commands.
    add("&File", {{"&Open Midifile", CMD_OPEN, QKeySequence::Open},
                  {"&Save Tabulature", CMD_SAVE_TAB, QKeySequence::Save},
                  {"&Print Tab", CMD_PRINT, QKeySequence::Print},
                  {"Print &Setup", CMD_PRINT_SETUP},
                  {"&Quit", CMD_QUIT, QKeySequence::Quit}});
    add("&Edit", {{"&Undo", CMD_UNDO},
                  {"&Copy", CMD_COPY},
                  {"&Paste", CMD_PASTE},
                  {"&Cut", CMD_CUT},
                  {"&Select All", CMD_SELECT_ALL},
                  {"Clear &Buffer", CMD_CLEAR}});
    tracks_ = add("&Tracks", {{"&All Tracks", CMD_ALL_TRACKS}});
    add("&Display", {{"&Small", CMD_SMALL}, {"&Medium", CMD_MEDIUM}, {"&Huge", CMD_HUGE}});
    add("&Options", {{"&Option Panel", CMD_OPTION_PANEL},
                     {"&Load Options", CMD_LOAD_OPTIONS},
                     {"&Save Options", CMD_SAVE_OPTIONS}});
    add("&Help", {{"&KORVALA Help", CMD_HELP}});
}
