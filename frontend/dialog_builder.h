// Turns a dialog template into widgets on a QDialog: positions in dialog
// units scaled by the dialog font, "&" mnemonics, hidden controls, group boxes
// drawn behind the controls they frame, and the tab order of the template.
// The builder wires no behaviour; QtDialog (qt_dialog_controls.h) does.
#pragma once

#include <vector>

// The core before Qt: Qt's X11 interface declares a global Display type.
#include "resources/dialog_template.h"

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QRect>
#include <QScrollBar>

class QDialog;
class QPushButton;

namespace vortelle::frontend {

// A static: keeps the text it was given ("&" marks and all). With a mnemonic
// it focuses its target, the next control in template order that takes focus.
class DialogStatic final : public QLabel {
public:
    explicit DialogStatic(QWidget* parent);
    void setDialogText(const QString& text);
    const QString& dialogText() const { return text_; }
    void setMnemonicTarget(QWidget* target);
    // The template's place; a one-line text wider than that widens the label
    // on its open side (right, left or both by alignment) up to `limit`.
    void setTemplateGeometry(const QRect& rect, int limit);

protected:
    // The mnemonic only moves the focus; it clicks nothing.
    bool event(QEvent* event) override;

private:
    void refresh();
    QString text_;
    QWidget* target_ = nullptr;
    QRect templateRect_;
    int limit_ = 0;
};

// A group box as a frame drawn behind the controls it surrounds; the controls
// stay children of the dialog so that the tab order is the template's.
class DialogGroupFrame final : public QGroupBox {
public:
    DialogGroupFrame(const QString& title, QWidget* parent);
};

class DialogBlackFrame final : public QFrame {
public:
    explicit DialogBlackFrame(QWidget* parent);
};

// A horizontal scroll bar whose keys and wheel act as a dialog's scroll bar
// does: Left/Up a line back, Right/Down a line on, Page Up/Down a page,
// Home/End to the ends, the wheel a line per notch. Its context menu offers
// the same moves; every one of them is an action (QAbstractSlider::
// actionTriggered), never a bare change of value, so whoever owns the bar
// hears of each and decides where the thumb goes.
class DialogScrollBar final : public QScrollBar {
public:
    explicit DialogScrollBar(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // "Scroll here": the thumb dragged to the value under `x`, as a press,
    // a move and a release would drag it.
    void dragThumbTo(int x);
};

// A list box. One that selects a single entry keeps it against the user:
// Ctrl+click or Ctrl+Space on it, or a click where no entry is, leaves it
// selected, as such a list box does; only the program may clear it.
class DialogListBox final : public QListWidget {
public:
    explicit DialogListBox(QWidget* parent);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
};

// A drop-down list that takes the wheel only while it has the focus, as in
// a dialog, where the wheel goes to the focused control: rolling it over the
// dialog changes no choice the user is not in.
class DialogComboBox final : public QComboBox {
public:
    explicit DialogComboBox(QWidget* parent);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A radio button whose group is the run of radio buttons around it in the
// template. Unlike Qt's exclusive buttons, a program may clear every one.
class DialogRadioButton final : public QRadioButton {
public:
    DialogRadioButton(const QString& text, QWidget* parent);
    void setGroup(std::vector<DialogRadioButton*> group) { group_ = std::move(group); }

protected:
    void nextCheckState() override;
    // The arrow keys move to the previous or next radio of the group and tick it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<DialogRadioButton*> group_;
};

// Dialog units to pixels for one font: a horizontal unit is a quarter of the
// average character width, a vertical unit an eighth of the font's height.
struct DialogUnits {
    double averageCharWidth = 0;
    int fontHeight = 0;

    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
    QRect toPixels(int x, int y, int width, int height) const;
};

// The template's font when the system has that family, else the system's
// default UI font; either way at the template's point size.
QFont DialogFont(const resources::DialogTemplate& dialogTemplate);
DialogUnits MeasureDialogUnits(const QFont& font);

struct BuiltControl {
    const resources::ControlTemplate* source;
    QWidget* widget;
};

struct BuiltDialog {
    QFont font;
    DialogUnits units;
    std::vector<BuiltControl> controls;  // template order
    QPushButton* defaultButton = nullptr;
    QWidget* firstTabStop = nullptr;  // the first visible tab-stop control
};

// The template's text without its mnemonic marks: "&&" gives "&", "&x" gives "x".
QString StripMnemonics(const QString& text);

// Creates one widget per control as children of `dialog`, sizes the dialog's
// client area to the template, sets caption and font, and chains the tab
// order over the tab-stop controls in template order.
BuiltDialog BuildDialogWidgets(const resources::DialogTemplate& dialogTemplate, QDialog& dialog);

}  // namespace vortelle::frontend
