/*
 * Builds a Qt dialog from a resource template and routes its controls through a dialog procedure
 * by control id, and finds and opens the help document. The constructor makes the widgets and
 * connects each control's user signals. run() calls initialize(), which runs OnInitDialog and
 * focuses the first usable tab stop, then enters exec unless EndDialog already ran, then sends
 * OnDestroy once. Notifications reach the procedure only between OnInitDialog and OnDestroy. While
 * the program edits a list, the quiet_ counter holds back its selection-change notifications.
 */
#include "frontend/qt_dialog_controls.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

namespace vortelle::frontend {

using resources::ControlKind;

namespace {

// QString::fromStdString and toStdString both treat the std::string as UTF-8, so text crosses to
// the procedure in that encoding.
QString toQString(const std::string& text) { return QString::fromStdString(text); }
std::string toStd(const QString& text) { return text.toStdString(); }

// Holds the dialog's notifications back while the program changes a control.
class Quiet {
public:
    // A counter rather than a flag, so nested Quiet scopes hold notifications back until the
    // outermost one ends; the list selection handler fires only when the counter is back at 0.
    explicit Quiet(int& counter) : counter_(counter) { ++counter_; }
    ~Quiet() { --counter_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int& counter_;
};

// Maps a Qt slider action to the procedure's scroll code; SliderNoAction gives -1, which
// scrollAction drops.
int scrollCode(QAbstractSlider::SliderAction action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return config::SB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd: return config::SB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub: return config::SB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd: return config::SB_PAGEDOWN;
    case QAbstractSlider::SliderToMinimum: return config::SB_TOP;
    case QAbstractSlider::SliderToMaximum: return config::SB_BOTTOM;
    case QAbstractSlider::SliderMove: return config::SB_THUMBTRACK;
    case QAbstractSlider::SliderNoAction: break;
    }
    return -1;
}

// Where a sorted list places `text`: after every entry that compares equal or
// lower, ignoring case.
int sortedPlace(const QListWidget& list, const QString& text) {
    // An upper-bound binary search. For "apple","Banana","cherry" and "banana": low 0, high 3,
    // middle 1 compares equal so low becomes 2; middle 2, "cherry" is greater so high becomes 2;
    // the result is 2, after the existing "Banana".
    int low = 0;
    int high = list.count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (QString::compare(list.item(middle)->text(), text, Qt::CaseInsensitive) <= 0) low = middle + 1;
        else high = middle;
    }
    return low;
}

}  // namespace

// Looks in ../share/vortelle/help beside the program directory; the canonical path resolves the
// "..". An empty result, when the file is absent, makes OpenHelp return false.
std::string FindHelpDocument(const QString& programDirectory) {
    const QFileInfo document(QDir(programDirectory), QStringLiteral("../share/vortelle/help/vortelle.html"));
    return document.exists() ? toStd(document.canonicalFilePath()) : std::string();
}

// The keyword becomes the fragment lowercased with spaces turned to hyphens, so "Color Cycle"
// gives "#color-cycle"; an empty keyword adds no fragment.
QUrl HelpUrl(const std::string& document, const std::string& keyword) {
    QUrl url = QUrl::fromLocalFile(toQString(document));
    if (!keyword.empty()) url.setFragment(toQString(keyword).toLower().replace(u' ', u'-'));
    return url;
}

QtDialog::QtDialog(const resources::DialogTemplate& dialogTemplate, config::DialogProcedure& procedure,
                   const DialogHostOptions& options, QWidget* owner)
    : QDialog(owner), template_(dialogTemplate), procedure_(procedure), options_(options) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    built_ = BuildDialogWidgets(dialogTemplate, *this);
    controls_.reserve(built_.controls.size());
    for (const BuiltControl& control : built_.controls) {
        controls_.push_back({control.source, control.widget});
        connectControl(controls_.back());
    }
    // A dialog without an owner opens where its template says on the screen; a
    // sub-dialog starts at its owner's corner until its procedure centres it.
    const DialogUnits& u = built_.units;
    QPoint origin;
    if (owner != nullptr) origin = owner->window()->geometry().topLeft();
    else if (const QScreen* screen = QGuiApplication::primaryScreen()) origin = screen->availableGeometry().topLeft();
    // The template's x and y are in dialog units and are turned into pixels, then offset from the
    // owner window's top-left or from the primary screen's available area.
    move(origin + QPoint(u.toPixelsX(dialogTemplate.x), u.toPixelsY(dialogTemplate.y)));
}

// Raising quiet_ keeps list selection changes during teardown from reaching the procedure;
// OnDestroy is sent here only if run() did not already send it.
QtDialog::~QtDialog() {
    ++quiet_;
    notifyDestroyed();
}

// Wires each control kind to the notification the procedure expects. Static frames and group boxes
// send nothing. A list box sends nothing unless its style has kListNotify.
void QtDialog::connectControl(const Control& control) {
    const int id = control.source->id;
    const std::uint32_t style = control.source->style;
    switch (control.source->kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
        // clicked() comes from the user (mouse, space, mnemonic), never from setChecked().
        connect(static_cast<QAbstractButton*>(control.widget), &QAbstractButton::clicked, this,
                [this, id] { command(id, config::BN_CLICKED); });
        break;
    case ControlKind::Edit:
        // An edit reports every change of its text, the program's included.
        connect(static_cast<QLineEdit*>(control.widget), &QLineEdit::textChanged, this,
                [this, id] { command(id, config::EN_CHANGE); });
        break;
    case ControlKind::ListBox: {
        if (!(style & resources::kListNotify)) break;
        auto* list = static_cast<QListWidget*>(control.widget);
        connect(list, &QListWidget::itemSelectionChanged, this, [this, id] {
            // Only the selection change is checked against quiet_; a double click always comes
            // from the user.
            if (quiet_ == 0) command(id, config::LBN_SELCHANGE);
        });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, id] { command(id, config::LBN_DBLCLK); });
        break;
    }
    case ControlKind::ComboBox:
        // activated() is the user's choice only.
        connect(static_cast<QComboBox*>(control.widget), &QComboBox::activated, this,
                [this, id] { command(id, config::CBN_SELCHANGE); });
        break;
    case ControlKind::ScrollBar: {
        auto* bar = static_cast<QScrollBar*>(control.widget);
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, id](int action) { scrollAction(id, action); });
        // SB_THUMBPOSITION reports where the thumb was last dragged to. A
        // middle click puts the thumb under the pointer before the press
        // begins; that jump is where this drag starts.
        connect(bar, &QAbstractSlider::sliderPressed, this, [bar] {
            // A middle-click jump has already stored its position and set the tracked mark in
            // scrollAction, so it is kept. Otherwise the drag starts from the current value, and a
            // press and release without a move reports the position unchanged.
            if (!bar->property("vortelleTracked").toBool()) bar->setProperty("vortelleThumb", bar->value());
        });
        connect(bar, &QAbstractSlider::sliderReleased, this, [this, id, bar] {
            bar->setProperty("vortelleTracked", false);
            // The tracked mark is cleared before the check, so the next drag starts afresh even
            // when this release is not reported.
            if (!initialized_ || destroyNotified_) return;
            procedure_.OnHScroll(*this, id, config::SB_THUMBPOSITION, bar->property("vortelleThumb").toInt());
        });
        break;
    }
    case ControlKind::Static:
    case ControlKind::BlackFrame:
    case ControlKind::GroupBox:
        break;
    }
}

// The single gate for commands: nothing reaches the procedure before OnInitDialog or after
// OnDestroy.
void QtDialog::command(int id, int notification) {
    if (!initialized_ || destroyNotified_) return;
    procedure_.OnCommand(*this, id, notification);
}

void QtDialog::scrollAction(int barId, int action) {
    auto* bar = widgetAs<QScrollBar>(barId);
    const int code = scrollCode(QAbstractSlider::SliderAction(action));
    // An unknown bar id or an action without a code is dropped here, as is anything before
    // initialize().
    if (bar == nullptr || code < 0 || !initialized_) return;
    // Qt has already moved the slider by its own step; put it back so that only
    // the procedure's SetScrollPos moves it. What is left after this handler
    // becomes the bar's value.
    const int proposed = bar->sliderPosition();
    bar->setSliderPosition(bar->value());
    // Only a drag carries a position: it is kept for the release's SB_THUMBPOSITION and marks the
    // bar as tracked so that sliderPressed does not overwrite it.
    if (code == config::SB_THUMBTRACK) {
        bar->setProperty("vortelleThumb", proposed);
        bar->setProperty("vortelleTracked", true);
    }
    // Every code other than SB_THUMBTRACK passes 0 as the position.
    procedure_.OnHScroll(*this, barId, code, code == config::SB_THUMBTRACK ? proposed : 0);
}

// Runs once. OnInitDialog comes first so that the procedure can hide or disable controls before
// focus is chosen. isHidden is used because no widget counts as visible before the first show.
// With no usable tab stop, Qt's default focus stays.
void QtDialog::initialize() {
    if (initialized_) return;
    initialized_ = true;
    procedure_.OnInitDialog(*this);
    for (const Control& control : controls_) {
        if (!(control.source->style & resources::kTabStop) || control.widget->isHidden() ||
            !control.widget->isEnabled())
            continue;
        control.widget->setFocus(Qt::TabFocusReason);
        break;
    }
}

// EndDialog called inside OnInitDialog sets ended_, so exec is skipped. The result is always the
// value passed to EndDialog, not exec's return.
int QtDialog::run() {
    initialize();
    if (!ended_) QDialog::exec();
    notifyDestroyed();
    return endResult_;
}

// Sends OnDestroy at most once, and only to a procedure that received OnInitDialog.
void QtDialog::notifyDestroyed() {
    if (!initialized_ || destroyNotified_) return;
    destroyNotified_ = true;
    procedure_.OnDestroy();
}

// Escape does not close the dialog itself. It reaches the procedure as an IDCANCEL click, and the
// dialog stays open unless the procedure calls EndDialog.
void QtDialog::reject() { command(config::IDCANCEL, config::BN_CLICKED); }

// A linear search in template order, so with duplicate ids the first control wins; kNoId never
// matches.
const QtDialog::Control* QtDialog::find(int id) const {
    if (id == resources::kNoId) return nullptr;
    for (const Control& control : controls_)
        if (control.source->id == id) return &control;
    return nullptr;
}

// Returns nullptr for an unknown id or a widget of another type; the list and combo accessors rely
// on this to tell the two kinds apart.
template <typename W>
W* QtDialog::widgetAs(int id) const {
    const Control* control = find(id);
    return control != nullptr ? dynamic_cast<W*>(control->widget) : nullptr;
}

QWidget* QtDialog::control(int id) const {
    const Control* c = find(id);
    return c != nullptr ? c->widget : nullptr;
}

// An unknown id or a control kind with no text gives an empty string.
std::string QtDialog::GetText(int id) const {
    const Control* c = find(id);
    if (c == nullptr) return {};
    if (auto* label = dynamic_cast<DialogStatic*>(c->widget)) return toStd(label->dialogText());
    if (auto* button = dynamic_cast<QAbstractButton*>(c->widget)) return toStd(button->text());
    if (auto* edit = dynamic_cast<QLineEdit*>(c->widget)) return toStd(edit->text());
    if (auto* group = dynamic_cast<QGroupBox*>(c->widget)) return toStd(group->title());
    if (auto* combo = dynamic_cast<QComboBox*>(c->widget)) return toStd(combo->currentText());
    return {};
}

void QtDialog::SetText(int id, const std::string& text) {
    const Control* c = find(id);
    if (c == nullptr) return;
    const QString value = toQString(text);
    if (auto* label = dynamic_cast<DialogStatic*>(c->widget)) label->setDialogText(value);
    else if (auto* button = dynamic_cast<QAbstractButton*>(c->widget)) button->setText(value);
    else if (auto* edit = dynamic_cast<QLineEdit*>(c->widget)) edit->setText(value);
    else if (auto* group = dynamic_cast<QGroupBox*>(c->widget)) group->setTitle(value);
    else if (auto* combo = dynamic_cast<QComboBox*>(c->widget)) combo->setPlaceholderText(value);
}

// Keeps one QTimer per id. Calling again with the same id restarts that timer with the new
// interval. The interval is capped at 2^30 ms so that it fits QTimer's int; 0xFFFFFFFF becomes
// 1073741824. Timeouts after EndDialog are ignored.
void QtDialog::SetTimer(int id, unsigned ms) {
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this, id] {
            if (!ended_) procedure_.OnTimer(*this, id);
        });
    }
    timer->start(int(std::min<unsigned>(ms, 1u << 30)));
}

// deleteLater lets OnTimer kill its own timer while that timer's timeout is still being delivered;
// an unknown id does nothing.
void QtDialog::KillTimer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

void QtDialog::Enable(int id, bool enable) {
    if (QWidget* widget = control(id)) widget->setEnabled(enable);
}

bool QtDialog::IsEnabled(int id) const {
    const QWidget* widget = control(id);
    return widget != nullptr && widget->isEnabled();
}

bool QtDialog::Exists(int id) const { return find(id) != nullptr; }

// A button that cannot be checked, such as a push button, always reads as unchecked.
bool QtDialog::IsChecked(int id) const {
    auto* button = widgetAs<QAbstractButton>(id);
    return button != nullptr && button->isCheckable() && button->isChecked();
}

void QtDialog::SetCheck(int id, bool checked) {
    auto* button = widgetAs<QAbstractButton>(id);
    if (button != nullptr && button->isCheckable()) button->setChecked(checked);
}

// Returns the index where the text landed: its sorted place in a kListSort list, otherwise the
// end. Combo boxes always append. Any other kind gives -1. The find result cannot be null here
// because widgetAs already matched the id.
int QtDialog::AddString(int id, const std::string& text) {
    Quiet quiet(quiet_);
    const QString value = toQString(text);
    if (auto* list = widgetAs<QListWidget>(id)) {
        const Control* c = find(id);
        const int index = (c->source->style & resources::kListSort) ? sortedPlace(*list, value) : list->count();
        list->insertItem(index, value);
        return index;
    }
    if (auto* combo = widgetAs<QComboBox>(id)) {
        combo->addItem(value);
        return combo->count() - 1;
    }
    return -1;
}

// An index out of range is ignored. takeItem hands the item over, so it is deleted here.
void QtDialog::DeleteString(int id, int index) {
    Quiet quiet(quiet_);
    if (auto* list = widgetAs<QListWidget>(id)) {
        if (index >= 0 && index < list->count()) delete list->takeItem(index);
    } else if (auto* combo = widgetAs<QComboBox>(id)) {
        if (index >= 0 && index < combo->count()) combo->removeItem(index);
    }
}

void QtDialog::ResetContent(int id) {
    Quiet quiet(quiet_);
    if (auto* list = widgetAs<QListWidget>(id)) list->clear();
    else if (auto* combo = widgetAs<QComboBox>(id)) combo->clear();
}

int QtDialog::GetCount(int id) const {
    if (auto* list = widgetAs<QListWidget>(id)) return list->count();
    if (auto* combo = widgetAs<QComboBox>(id)) return combo->count();
    return 0;
}

std::string QtDialog::GetItemText(int id, int index) const {
    if (auto* list = widgetAs<QListWidget>(id)) {
        if (index >= 0 && index < list->count()) return toStd(list->item(index)->text());
    } else if (auto* combo = widgetAs<QComboBox>(id)) {
        if (index >= 0 && index < combo->count()) return toStd(combo->itemText(index));
    }
    return {};
}

// Gives the first selected row, or -1 when nothing is selected; a combo box gives its current
// index.
int QtDialog::GetCurSel(int id) const {
    if (auto* list = widgetAs<QListWidget>(id)) {
        // An extended-selection list answers with its caret, as such lists do.
        if (list->selectionMode() == QAbstractItemView::ExtendedSelection) return list->currentRow();
        const QList<QListWidgetItem*> selected = list->selectedItems();
        return selected.isEmpty() ? -1 : list->row(selected.front());
    }
    if (auto* combo = widgetAs<QComboBox>(id)) return combo->currentIndex();
    return -1;
}

// An index out of range, -1 included, clears the selection. Quiet keeps this change from reaching
// the procedure as LBN_SELCHANGE.
void QtDialog::SetCurSel(int id, int index) {
    Quiet quiet(quiet_);
    if (auto* list = widgetAs<QListWidget>(id)) {
        if (index >= 0 && index < list->count()) {
            list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
            list->scrollToItem(list->item(index));
        } else {
            list->clearSelection();
        }
    } else if (auto* combo = widgetAs<QComboBox>(id)) {
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
}

bool QtDialog::GetSel(int id, int index) const {
    auto* list = widgetAs<QListWidget>(id);
    return list != nullptr && index >= 0 && index < list->count() && list->item(index)->isSelected();
}

void QtDialog::SetSel(int id, int index, bool selected) {
    Quiet quiet(quiet_);
    auto* list = widgetAs<QListWidget>(id);
    if (list == nullptr) return;
    // -1 selects or clears every entry at once.
    if (index == -1) {  // every entry
        if (selected) list->selectAll();
        else list->clearSelection();
    } else if (index >= 0 && index < list->count()) {
        list->item(index)->setSelected(selected);
    }
}

int QtDialog::GetSelCount(int id) const {
    auto* list = widgetAs<QListWidget>(id);
    return list != nullptr ? int(list->selectedItems().size()) : 0;
}

int QtDialog::GetCaretIndex(int id) const {
    auto* list = widgetAs<QListWidget>(id);
    return list != nullptr ? list->currentRow() : -1;
}

void QtDialog::SetTopIndex(int id, int index) {
    auto* list = widgetAs<QListWidget>(id);
    if (list != nullptr && index >= 0 && index < list->count())
        list->scrollToItem(list->item(index), QAbstractItemView::PositionAtTop);
}

// A maximum below the minimum collapses the range to the minimum: (10, 5) becomes 10..10.
void QtDialog::SetScrollRange(int id, int minimum, int maximum) {
    if (auto* bar = widgetAs<QScrollBar>(id)) bar->setRange(minimum, std::max(minimum, maximum));
}

int QtDialog::GetScrollMin(int id) const {
    auto* bar = widgetAs<QScrollBar>(id);
    return bar != nullptr ? bar->minimum() : 0;
}

int QtDialog::GetScrollMax(int id) const {
    auto* bar = widgetAs<QScrollBar>(id);
    return bar != nullptr ? bar->maximum() : 0;
}

void QtDialog::SetScrollPos(int id, int position) {
    if (auto* bar = widgetAs<QScrollBar>(id)) bar->setValue(position);  // QScrollBar clamps into its range
}

int QtDialog::GetScrollPos(int id) const {
    auto* bar = widgetAs<QScrollBar>(id);
    return bar != nullptr ? bar->value() : 0;
}

// ended_ is set before done() so that run() skips exec when this is called during OnInitDialog,
// and so that timer callbacks stop.
void QtDialog::EndDialog(int result) {
    ended_ = true;
    endResult_ = result;
    QDialog::done(result);
}

// Centres on the owner's outer frame. With an owner frame at left 100 and 801 wide, ownerRight is
// 901 and the centre is 1001/2 = 500; a 300-wide dialog goes to 500 - 150 = 350. Without an owner
// it does not move.
void QtDialog::CenterOverOwner() {
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (owner == nullptr) return;
    // Frames as the window system draws them; before the first show the own
    // frame is taken to be as wide as the owner's.
    const QRect ownerFrame = owner->frameGeometry();
    const QMargins ownerMargins(owner->geometry().left() - ownerFrame.left(),
                                owner->geometry().top() - ownerFrame.top(),
                                ownerFrame.right() - owner->geometry().right(),
                                ownerFrame.bottom() - owner->geometry().bottom());
    const QSize ownSize = isVisible() ? frameGeometry().size() : size().grownBy(ownerMargins);
    const int ownerRight = ownerFrame.left() + ownerFrame.width();
    const int ownerBottom = ownerFrame.top() + ownerFrame.height();
    // Each half truncates toward zero, as integer division does.
    const int left = (ownerFrame.left() + ownerRight) / 2 - ownSize.width() / 2;
    const int top = (ownerFrame.top() + ownerBottom) / 2 - ownSize.height() / 2;
    move(left, top);
}

// Opens the nested dialog with this dialog as its owner and the same host options.
int QtDialog::RunDialog(int templateId, config::DialogProcedure& procedure) {
    return RunDialogTemplate(templateId, procedure, options_, this);
}

// Returns false when no help document was found or it has since gone. The openUrl hook, when set,
// takes the place of the desktop's handler.
bool QtDialog::OpenHelp(const std::string& keyword) {
    if (options_.helpDocument.empty() || !QFileInfo::exists(toQString(options_.helpDocument))) return false;
    const QUrl url = HelpUrl(options_.helpDocument, keyword);
    return options_.openUrl ? options_.openUrl(url) : QDesktopServices::openUrl(url);
}

// A messageBox hook, when set, replaces the Qt information box.
void QtDialog::MessageBox(const std::string& text, const std::string& caption) {
    if (options_.messageBox) options_.messageBox(text, caption);
    else QMessageBox::information(this, toQString(caption), toQString(text));
}

bool QtDialog::IsPaletteDisplay() const { return options_.paletteDisplay; }

// Returns -1 when no template has that id. The dialog lives on the stack for the length of run().
int RunDialogTemplate(int templateId, config::DialogProcedure& procedure, const DialogHostOptions& options,
                      QWidget* owner) {
    const resources::DialogTemplate* found = resources::FindDialogTemplate(templateId);
    if (found == nullptr) return -1;
    QtDialog dialog(*found, procedure, options, owner);
    return dialog.run();
}

}  // namespace vortelle::frontend
