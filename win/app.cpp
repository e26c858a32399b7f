// Entry point of TAB: one main window, one pass of the event loop until Quit
// or the window is closed. The command line is not used.

#include <QApplication>

#include "mainwindow.h"
#include "qt_platform.h"
#include "tabwin.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    prepare_application();
    MainWindow window;
    tab_startup(window.platform());
    window.show();
    return QApplication::exec();
}
