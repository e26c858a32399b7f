// The option panel, dialog 112, on Qt: its controls in template order (which
// is the tab order), each reachable by its number, and the panel's own way
// of taking Enter, Escape and the window's close button.

#pragma once

#include <QDialog>
#include <utility>
#include <vector>

#include "platform.h"

class QAbstractButton;

class OptionPanel : public QDialog {
  public:
    // proc is told of every click and close request; it must outlive the panel.
    OptionPanel(QWidget* parent, DialogProc& proc);

    // The control with this number, or nullptr.
    QWidget* control(int id) const;

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void createControls();
    void layOut();
    QWidget* add(int id, QWidget* w);
    void addButton(int id, QAbstractButton* b);
    void checkRadio(QAbstractButton* clicked);

    DialogProc& proc_;
    std::vector<std::pair<int, QWidget*>> controls_;
    std::vector<QAbstractButton*> radios_;
};
