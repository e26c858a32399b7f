// The main window: the menu "TABMENU" and the text pane. Each menu item
// carries its command number; the menu logic does the rest.

#pragma once

#include <QMainWindow>
#include <memory>

class QMenu;
class QPlainTextEdit;
class QtPlatform;

// Names the application. No display name: the window system would append it
// to every title, and the titles are to stand as they are.
void prepare_application();

class MainWindow : public QMainWindow {
  public:
    MainWindow();
    ~MainWindow() override;

    QtPlatform& platform() { return *platform_; }
    QPlainTextEdit* pane() const { return pane_; }
    QMenu* tracksMenu() const { return tracks_; }

  private:
    void createMenus();

    QPlainTextEdit* pane_;
    QMenu* tracks_ = nullptr;
    std::unique_ptr<QtPlatform> platform_;
};
