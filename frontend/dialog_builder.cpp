#include "frontend/dialog_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

namespace vortelle::frontend {

using resources::ControlKind;
using resources::ControlTemplate;
using resources::DialogTemplate;

DialogStatic::DialogStatic(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void DialogStatic::setDialogText(const QString& text) {
    text_ = text;
    refresh();
}

void DialogStatic::setMnemonicTarget(QWidget* target) {
    target_ = target;
    refresh();
}

bool DialogStatic::event(QEvent* event) {
    if (event->type() != QEvent::Shortcut) return QLabel::event(event);
    if (target_ != nullptr && target_->isEnabled() && target_->isVisible()) target_->setFocus(Qt::ShortcutFocusReason);
    return true;
}

void DialogStatic::setTemplateGeometry(const QRect& rect, int limit) {
    templateRect_ = rect;
    limit_ = limit;
    refresh();
}

void DialogStatic::refresh() {
    // A carriage return breaks the line, as the texts of the templates expect.
    QString shown = text_;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    // QLabel only takes "&" as a mnemonic when it has a buddy.
    if (target_ != nullptr) {
        QLabel::setText(shown);
        setBuddy(target_);
    } else {
        QLabel::setText(StripMnemonics(shown));
    }
    if (templateRect_.isNull()) return;
    // The dialog units come from the font's average width, but some fonts set
    // particular words wider than the template's font did: rather than cut a
    // label short, let it reach into the free space beside it.
    QRect rect = templateRect_;
    const int needed = wordWrap() || shown.contains(u'\n')
                           ? 0
                           : int(std::ceil(QFontMetricsF(font()).horizontalAdvance(StripMnemonics(shown)))) + 2;
    if (needed > rect.width()) {
        const int extra = needed - rect.width();
        const Qt::Alignment align = alignment() & Qt::AlignHorizontal_Mask;
        if (align & Qt::AlignRight) rect.setLeft(std::max(0, rect.left() - extra));
        else if (align & Qt::AlignHCenter) rect.adjust(-extra / 2, 0, extra - extra / 2, 0);
        else rect.setRight(std::min(limit_ - 1, rect.right() + extra));
    }
    setGeometry(rect);
}

DialogGroupFrame::DialogGroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

DialogBlackFrame::DialogBlackFrame(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    setPalette(black);
}

DialogScrollBar::DialogScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

void DialogScrollBar::keyPressEvent(QKeyEvent* event) {
    // QScrollBar inverts its controls for the wheel, which would turn Left
    // into a step forward; these are the keys as a dialog knows them.
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: action = SliderSingleStepSub; break;
    case Qt::Key_Right:
    case Qt::Key_Down: action = SliderSingleStepAdd; break;
    case Qt::Key_PageUp: action = SliderPageStepSub; break;
    case Qt::Key_PageDown: action = SliderPageStepAdd; break;
    case Qt::Key_Home: action = SliderToMinimum; break;
    case Qt::Key_End: action = SliderToMaximum; break;
    default: QScrollBar::keyPressEvent(event); return;
    }
    triggerAction(action);
    event->accept();
}

void DialogScrollBar::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const int steps = (delta.y() != 0 ? delta.y() : delta.x()) / 120;
    for (int i = 0; i < std::abs(steps); ++i) triggerAction(steps > 0 ? SliderSingleStepSub : SliderSingleStepAdd);
    event->accept();
}

void DialogScrollBar::contextMenuEvent(QContextMenuEvent* event) {
    // QScrollBar's own menu sets the value of "Scroll here" directly, past
    // every action; this one has the same items, each sent as an action.
    // (tr() is QScrollBar's, so Qt's own translations of the items apply.)
    QMenu menu(this);
    const int x = event->pos().x();
    QAction* here = menu.addAction(tr("Scroll here"));
    menu.addSeparator();
    const std::pair<QAction*, SliderAction> moves[] = {
        {menu.addAction(tr("Left edge")), SliderToMinimum},
        {menu.addAction(tr("Right edge")), SliderToMaximum},
        {menu.addSeparator(), SliderNoAction},
        {menu.addAction(tr("Page left")), SliderPageStepSub},
        {menu.addAction(tr("Page right")), SliderPageStepAdd},
        {menu.addSeparator(), SliderNoAction},
        {menu.addAction(tr("Scroll left")), SliderSingleStepSub},
        {menu.addAction(tr("Scroll right")), SliderSingleStepAdd},
    };
    const QPointer<DialogScrollBar> alive(this);
    QAction* chosen = menu.exec(event->globalPos());
    event->accept();
    // The menu's own loop may have ended the dialog, and the bar with it.
    if (chosen == nullptr || alive.isNull() || !isEnabled()) return;
    if (chosen == here) {
        dragThumbTo(x);
        return;
    }
    for (const auto& [action, move] : moves)
        if (action == chosen && move != SliderNoAction) triggerAction(move);
}

void DialogScrollBar::dragThumbTo(int x) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
    const QRect thumb = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // The thumb's centre goes under the pointer, as far as the groove lets it.
    const int span = groove.width() - thumb.width();
    const int offset = std::clamp(x - groove.left() - thumb.width() / 2, 0, std::max(0, span));
    const int value = QStyle::sliderValueFromPosition(minimum(), maximum(), offset, std::max(0, span), option.upsideDown);
    // The same signals as a drag: pressed, moved (an action), released.
    setSliderDown(true);
    setSliderPosition(value);
    setSliderDown(false);
}

DialogListBox::DialogListBox(QWidget* parent) : QListWidget(parent) {}

QItemSelectionModel::SelectionFlags DialogListBox::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
    if (selectionMode() != SingleSelection) return command;
    // Nothing under the pointer: nothing changes (Qt would clear).
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    // Ctrl on the selected entry would deselect it: it stays.
    if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return command;
}

DialogComboBox::DialogComboBox(QWidget* parent) : QComboBox(parent) {}

void DialogComboBox::wheelEvent(QWheelEvent* event) {
    if (hasFocus()) QComboBox::wheelEvent(event);
    else event->ignore();  // on to the dialog, which does nothing with it
}

DialogRadioButton::DialogRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    setAutoExclusive(false);
}

void DialogRadioButton::nextCheckState() {
    // A click always ticks this button and clears the rest of its group.
    for (DialogRadioButton* other : group_)
        if (other != this) other->setChecked(false);
    setChecked(true);
}

void DialogRadioButton::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: step = -1; break;
    case Qt::Key_Right:
    case Qt::Key_Down: step = 1; break;
    default: QRadioButton::keyPressEvent(event); return;
    }
    const auto at = std::find(group_.begin(), group_.end(), this);
    if (at == group_.end()) return;
    const int count = int(group_.size());
    int index = int(at - group_.begin());
    // The next radio that can take the focus, round the group.
    for (int tries = 0; tries < count; ++tries) {
        index = (index + step + count) % count;
        DialogRadioButton* next = group_[std::size_t(index)];
        if (next == this) break;
        if (!next->isEnabled() || !next->isVisible()) continue;
        next->setFocus(Qt::TabFocusReason);
        next->click();
        break;
    }
    event->accept();
}

int DialogUnits::toPixelsX(int units) const { return int(std::lround(units * averageCharWidth / 4.0)); }

int DialogUnits::toPixelsY(int units) const { return int(std::lround(units * double(fontHeight) / 8.0)); }

QRect DialogUnits::toPixels(int x, int y, int width, int height) const {
    // Both edges are converted so that neighbouring controls meet exactly.
    const int left = toPixelsX(x);
    const int top = toPixelsY(y);
    return QRect(left, top, toPixelsX(x + width) - left, toPixelsY(y + height) - top);
}

QFont DialogFont(const DialogTemplate& dialogTemplate) {
    const QString family = QString::fromUtf8(dialogTemplate.fontName.data(), qsizetype(dialogTemplate.fontName.size()));
    // Font matching would quietly substitute any family; only a family the
    // system really has is taken by name.
    bool available = false;
    for (const QString& known : QFontDatabase::families())
        if (known.compare(family, Qt::CaseInsensitive) == 0) available = true;
    QFont font = available ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(dialogTemplate.fontPoints);
    return font;
}

DialogUnits MeasureDialogUnits(const QFont& font) {
    const QFontMetricsF metrics(font);
    DialogUnits units;
    // The average over the letters is steadier than the font's own figure,
    // which some fonts report from their widest glyphs.
    units.averageCharWidth = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    units.fontHeight = int(std::ceil(metrics.height()));
    return units;
}

QString StripMnemonics(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        plain += text[i];
    }
    return plain;
}

namespace {

QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

bool hasMnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] != u'&') return true;
        ++i;
    }
    return false;
}

bool takesFocus(const ControlTemplate& control) {
    switch (control.kind) {
    case ControlKind::Static:
    case ControlKind::BlackFrame:
    case ControlKind::GroupBox:
        return false;
    default:
        return (control.style & resources::kHidden) == 0;
    }
}

QWidget* createWidget(const ControlTemplate& control, const DialogUnits& units, QDialog& dialog) {
    const QString text = toQString(control.text);
    switch (control.kind) {
    case ControlKind::Static: {
        auto* label = new DialogStatic(&dialog);
        Qt::Alignment align = Qt::AlignLeft;
        if (control.style & resources::kAlignRight) align = Qt::AlignRight;
        if (control.style & resources::kAlignCentre) align = Qt::AlignHCenter;
        label->setAlignment(align | Qt::AlignTop);
        // A static taller than one line wraps its words, as the template expects.
        label->setWordWrap(control.height >= 12);
        label->setDialogText(text);
        return label;
    }
    case ControlKind::BlackFrame:
        return new DialogBlackFrame(&dialog);
    case ControlKind::GroupBox:
        return new DialogGroupFrame(text, &dialog);
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, &dialog);
        button->setDefault(control.kind == ControlKind::DefPushButton);
        return button;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, &dialog);
    case ControlKind::RadioButton:
        return new DialogRadioButton(text, &dialog);
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(&dialog);
        edit->setFrame((control.style & resources::kBorder) != 0);
        if (control.style & resources::kPassword) edit->setEchoMode(QLineEdit::NoEcho);
        // QLineEdit counts UTF-16 units: a character outside the basic plane
        // takes two, so such names come out shorter, never longer.
        if (control.textLimit > 0) edit->setMaxLength(control.textLimit);
        return edit;
    }
    case ControlKind::ListBox: {
        auto* list = new DialogListBox(&dialog);
        list->setSelectionMode((control.style & resources::kListExtendedSelection) ? QAbstractItemView::ExtendedSelection
                                                                                : QAbstractItemView::SingleSelection);
        list->setUniformItemSizes(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy((control.style & resources::kVScroll) ? Qt::ScrollBarAsNeeded
                                                                           : Qt::ScrollBarAlwaysOff);
        if (!(control.style & resources::kBorder)) list->setFrameShape(QFrame::NoFrame);
        return list;
    }
    case ControlKind::ComboBox: {
        auto* combo = new DialogComboBox(&dialog);
        combo->setEditable(false);
        // The template's height includes the dropped-down list.
        const int itemHeight = std::max(1, units.fontHeight + 2);
        combo->setMaxVisibleItems(std::max(1, units.toPixelsY(control.height - 13) / itemHeight));
        return combo;
    }
    case ControlKind::ScrollBar: {
        auto* bar = new DialogScrollBar(&dialog);
        bar->setRange(0, 0);
        // The procedure decides how far a page goes; without a page step of its
        // own the thumb keeps the style's smallest size instead of showing one.
        bar->setPageStep(0);
        return bar;
    }
    }
    return new QWidget(&dialog);
}

QRect controlRect(const ControlTemplate& control, const DialogUnits& units) {
    int height = control.height;
    // A drop-down list's closed height is one line, whatever room its list has.
    if (control.kind == ControlKind::ComboBox) height = std::min(height, 13);
    return units.toPixels(control.x, control.y, control.width, height);
}

}  // namespace

BuiltDialog BuildDialogWidgets(const DialogTemplate& dialogTemplate, QDialog& dialog) {
    BuiltDialog built;
    built.font = DialogFont(dialogTemplate);
    built.units = MeasureDialogUnits(built.font);
    dialog.setFont(built.font);
    dialog.setWindowTitle(toQString(dialogTemplate.caption));
    dialog.setFixedSize(built.units.toPixelsX(dialogTemplate.width), built.units.toPixelsY(dialogTemplate.height));

    const std::span<const ControlTemplate> controls = dialogTemplate.controls;
    built.controls.reserve(controls.size());
    for (const ControlTemplate& control : controls) {
        QWidget* widget = createWidget(control, built.units, dialog);
        const QRect rect = controlRect(control, built.units);
        widget->setGeometry(rect);
        if (auto* label = dynamic_cast<DialogStatic*>(widget)) label->setTemplateGeometry(rect, dialog.width());
        if (control.kind == ControlKind::CheckBox || control.kind == ControlKind::RadioButton) {
            // As for labels: a box's text is not cut while there is room beside it.
            const int needed = widget->sizeHint().width();
            if (needed > rect.width() && !static_cast<QAbstractButton*>(widget)->text().isEmpty())
                widget->resize(std::min(needed, dialog.width() - rect.left()), rect.height());
        }
        if (control.style & resources::kHidden) widget->setHidden(true);
        if (control.kind == ControlKind::GroupBox) widget->lower();  // behind everything it frames
        const bool focusable = control.kind != ControlKind::Static && control.kind != ControlKind::GroupBox &&
                               control.kind != ControlKind::BlackFrame;
        if (focusable) widget->setFocusPolicy((control.style & resources::kTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
        else widget->setFocusPolicy(Qt::NoFocus);
        if (control.kind == ControlKind::DefPushButton) built.defaultButton = static_cast<QPushButton*>(widget);
        built.controls.push_back({&control, widget});
    }

    // Consecutive radio buttons form one group: clicking one clears the others.
    for (std::size_t i = 0; i < built.controls.size();) {
        if (built.controls[i].source->kind != ControlKind::RadioButton) {
            ++i;
            continue;
        }
        std::vector<DialogRadioButton*> group;
        for (; i < built.controls.size() && built.controls[i].source->kind == ControlKind::RadioButton; ++i)
            group.push_back(static_cast<DialogRadioButton*>(built.controls[i].widget));
        for (DialogRadioButton* radio : group) radio->setGroup(group);
    }

    // A static's mnemonic moves the focus to the next control that can take it.
    for (std::size_t i = 0; i < built.controls.size(); ++i) {
        if (built.controls[i].source->kind != ControlKind::Static) continue;
        auto* label = static_cast<DialogStatic*>(built.controls[i].widget);
        if (!hasMnemonic(label->dialogText())) continue;
        for (std::size_t j = i + 1; j < built.controls.size(); ++j)
            if (takesFocus(*built.controls[j].source)) {
                label->setMnemonicTarget(built.controls[j].widget);
                break;
            }
    }

    QWidget* previous = nullptr;
    for (const BuiltControl& control : built.controls) {
        if (!(control.source->style & resources::kTabStop)) continue;
        if (previous != nullptr) QWidget::setTabOrder(previous, control.widget);
        previous = control.widget;
        if (built.firstTabStop == nullptr && !(control.source->style & resources::kHidden))
            built.firstTabStop = control.widget;
    }
    return built;
}

}  // namespace vortelle::frontend
