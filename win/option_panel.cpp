// The option panel's window: check boxes, the two number fields with their
// labels, the headings, the tuning buttons and Close, laid out in two
// columns at a fixed size.

#include "option_panel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "tabwin.h"

OptionPanel::OptionPanel(QWidget* parent, DialogProc& proc) : QDialog(parent), proc_(proc) {
    setWindowTitle(QStringLiteral("Option Panel"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint);
    createControls();
    layOut();
}

QWidget* OptionPanel::control(int id) const {
    for (const auto& [number, widget] : controls_)
        if (number == id) return widget;
    return nullptr;
}

// Only Close with valid numbers ends the panel: Escape, Enter and the
// window's close button reach the procedure, which ignores them.
void OptionPanel::reject() { proc_(DialogMessage::command, 2); }

void OptionPanel::closeEvent(QCloseEvent* e) {
    proc_(DialogMessage::close, 0);
    e->ignore();
}

void OptionPanel::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // A focused push button takes Enter as its own click; elsewhere
        // Enter is command 1, which names no control.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            proc_(DialogMessage::command, 1);
        return;
    }
    QDialog::keyPressEvent(e);
}

QWidget* OptionPanel::add(int id, QWidget* w) {
    controls_.emplace_back(id, w);
    return w;
}

void OptionPanel::addButton(int id, QAbstractButton* b) {
    add(id, b);
    connect(b, &QAbstractButton::clicked, this, [this, id, b] {
        if (qobject_cast<QRadioButton*>(b) != nullptr) checkRadio(b);
        proc_(DialogMessage::command, id);
    });
}

// The tuning buttons are not Qt's exclusive group, which would make the four
// one stop of the tab order: a click checks its button and clears the others.
void OptionPanel::checkRadio(QAbstractButton* clicked) {
    for (QAbstractButton* r : radios_) r->setChecked(r == clicked);
}

// Made in template order, which is the tab order.
void OptionPanel::createControls() {
    const struct {
        int id;
        const char* text;
    } boxes[] = {
        {IDC_CHANNEL, "Show Channel"},
        {IDC_SUPPRESS, "Suppress Tab Output"},
        {IDC_DEBUG, "Debug Output"},
        {IDC_FIT_FRET, "Force Fit Notes"},
        {IDC_SPECIAL, "Show Special Parameters"},
        {IDC_ADJUST, "Suggest Transpose Values"},
        {IDC_OVERRIDE, "Override Errors"},
        {IDC_CHORD, "Show Chords"},
    };
    for (const auto& b : boxes) addButton(b.id, new QCheckBox(QString::fromLatin1(b.text), this));
    auto field = [this](int id) {
        auto* edit = new QLineEdit(this);
        edit->setMaximumWidth(64);
        add(id, edit);
        return edit;
    };
    auto label = [this](int id, const char* text, Qt::Alignment align) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setAlignment(align | Qt::AlignVCenter);
        add(id, l);
        return l;
    };
    QLineEdit* count = field(IDC_LINE_COUNT);
    label(IDC_LINE_COUNT_LABEL, "Tab Values/Line:", Qt::AlignLeft)->setBuddy(count);
    QLabel* steps_label = label(IDC_TRANSPOSE_LABEL, "Transpose Steps:", Qt::AlignLeft);
    steps_label->setBuddy(field(IDC_TRANSPOSE));
    label(IDC_FLAGS_HEADING, "Flags:", Qt::AlignHCenter);
    label(IDC_VALUES_HEADING, "Values:", Qt::AlignHCenter);
    label(IDC_TUNINGS_HEADING, "Tunings:", Qt::AlignHCenter);
    const struct {
        int id;
        const char* text;
    } tunings[] = {{IDC_STANDARD, "Standard Tuning"},
                   {IDC_DROP_D, "Drop D"},
                   {IDC_OPEN_G, "Open G"},
                   {IDC_D_MODAL, "D Modal"}};
    for (const auto& t : tunings) {
        auto* r = new QRadioButton(QString::fromLatin1(t.text), this);
        r->setAutoExclusive(false);
        radios_.push_back(r);
        addButton(t.id, r);
    }
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setAutoDefault(false);
    close->setDefault(false);
    addButton(IDC_CLOSE, close);
}

// Flags on the left; values and tunings on the right; Close centred below.
// The layout fixes the panel's size: it has no sizing border.
void OptionPanel::layOut() {
    auto* left = new QVBoxLayout;
    left->addWidget(control(IDC_FLAGS_HEADING));
    for (int id : {IDC_CHANNEL, IDC_SUPPRESS, IDC_DEBUG, IDC_FIT_FRET, IDC_SPECIAL, IDC_ADJUST,
                   IDC_OVERRIDE, IDC_CHORD})
        left->addWidget(control(id));
    left->addStretch();
    auto* numbers = new QGridLayout;
    numbers->addWidget(control(IDC_LINE_COUNT_LABEL), 0, 0);
    numbers->addWidget(control(IDC_LINE_COUNT), 0, 1);
    numbers->addWidget(control(IDC_TRANSPOSE_LABEL), 1, 0);
    numbers->addWidget(control(IDC_TRANSPOSE), 1, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(control(IDC_VALUES_HEADING));
    right->addLayout(numbers);
    right->addWidget(control(IDC_TUNINGS_HEADING));
    for (QAbstractButton* r : radios_) right->addWidget(r);
    right->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addSpacing(16);
    columns->addLayout(right);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(control(IDC_CLOSE));
    bottom->addStretch();
    auto* all = new QVBoxLayout(this);
    all->addLayout(columns);
    all->addLayout(bottom);
    all->setSizeConstraint(QLayout::SetFixedSize);
}
