#include "frontend/password_prompt.h"

#include <string_view>

// The core before Qt: Qt's X11 interface declares a global Display type.
#include "resources/string_table.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace vortelle::frontend {

using platform::HWND;

namespace {

QString seconds(std::uint32_t ms) {
    const std::uint32_t s = (ms + 999) / 1000;
    return s == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(s);
}

}  // namespace

class QtPasswordPrompt::PromptDialog final : public QDialog {
public:
    PromptDialog(QtPasswordPrompt& owner, HWND prompt, bool aboveBypass) : owner_(owner), prompt_(prompt) {
        const QString title = QString::fromUtf8(resources::kDisplayName.data(), qsizetype(resources::kDisplayName.size()));
        setWindowTitle(title);
        setWindowModality(Qt::ApplicationModal);
        if (aboveBypass)
            setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint);
        else
            setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);

        // Without a window manager's frame the title is drawn inside.
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::Panel);
        frame->setFrameShadow(QFrame::Raised);
        frame->setLineWidth(2);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(frame);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->setSpacing(8);

        heading_ = new QLabel(title, frame);
        QFont bold = heading_->font();
        bold.setBold(true);
        heading_->setFont(bold);
        heading_->setVisible(aboveBypass);
        layout->addWidget(heading_);

        auto* label = new QLabel(QStringLiteral("&Password:"), frame);
        field_ = new QLineEdit(frame);
        field_->setEchoMode(QLineEdit::NoEcho);
        // The limit --set-password and the Change Password dialog hold new passwords to.
        field_->setMaxLength(platform::kMaxPasswordLength);
        field_->setMinimumWidth(220);
        label->setBuddy(field_);
        layout->addWidget(label);
        layout->addWidget(field_);

        status_ = new QLabel(frame);
        status_->setWordWrap(true);
        // Room for two lines from the start, so a message never resizes the prompt.
        status_->setMinimumHeight(2 * status_->fontMetrics().lineSpacing());
        status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(status_);

        buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, frame);
        ok_ = buttons_->button(QDialogButtonBox::Ok);
        ok_->setDefault(true);
        layout->addWidget(buttons_);
        QObject::connect(ok_, &QPushButton::clicked, this, [this] { answer(platform::kPromptOk); });
        QObject::connect(buttons_->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
                         [this] { answer(platform::kPromptCancel); });

        // Every key in the prompt, whichever control has it, tells the library it is in use.
        installEventFilter(this);
        for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

        countdown_.setInterval(250);
        QObject::connect(&countdown_, &QTimer::timeout, this, [this] { tick(); });
    }

    QLineEdit* field() const { return field_; }
    QLabel* status() const { return status_; }
    QPushButton* okButton() const { return ok_; }

    void holdBack(std::uint32_t waitMs, const QString& why) {
        why_ = why;
        waitUntil_.start();
        waitMs_ = waitMs;
        tick();
        if (waitMs > 0) countdown_.start();
    }

    void closeNow() {
        countdown_.stop();
        closing_ = true;
        close();
    }

protected:
    // Escape and the close button: the library decides what Cancel does.
    void reject() override { answer(platform::kPromptCancel); }
    void closeEvent(QCloseEvent* event) override {
        if (closing_) {
            event->accept();
            return;
        }
        event->ignore();
        answer(platform::kPromptCancel);
    }
    // With the keyboard grabbed by the dialog, keys reach the dialog itself;
    // they go on to the control with the focus, and what it leaves (Escape,
    // Enter) comes back here.
    bool event(QEvent* event) override {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && !forwarding_ &&
            QWidget::keyboardGrabber() == this) {
            QWidget* target = focusWidget();
            if (target != nullptr && target != this) {
                forwarding_ = true;
                QCoreApplication::sendEvent(target, event);
                forwarding_ = false;
                return true;
            }
        }
        return QDialog::event(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Counted where a key lands, at the control with the focus: what that
        // control leaves goes on to its parents, and a grabbed key reaches the
        // dialog before it is forwarded.
        QWidget* target = focusWidget() != nullptr ? focusWidget() : this;
        if (event->type() == QEvent::KeyPress && watched == target) answer(platform::kPromptKey);
        return QDialog::eventFilter(watched, event);
    }

private:
    void answer(platform::WPARAM command) {
        if (owner_.hooks_.post) owner_.hooks_.post(prompt_, platform::WM_COMMAND, command, 0);
    }

    void tick() {
        const qint64 left = qint64(waitMs_) - waitUntil_.elapsed();
        if (left > 0) {
            ok_->setEnabled(false);
            status_->setText(why_ + QStringLiteral(" Try again in %1.").arg(seconds(std::uint32_t(left))));
        } else {
            countdown_.stop();
            ok_->setEnabled(true);
            status_->setText(why_);
        }
    }

    QtPasswordPrompt& owner_;
    HWND prompt_;
    QLabel* heading_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* status_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QPushButton* ok_ = nullptr;
    QTimer countdown_;
    QElapsedTimer waitUntil_;
    std::uint32_t waitMs_ = 0;
    QString why_;
    bool forwarding_ = false;
    bool closing_ = false;
};

QtPasswordPrompt::QtPasswordPrompt(Hooks hooks, QWidget* over, PromptPlacement placement)
    : hooks_(std::move(hooks)), over_(over), placement_(placement) {}

QtPasswordPrompt::~QtPasswordPrompt() {
    if (dialog_) dialog_->closeNow();
}

QDialog* QtPasswordPrompt::dialog() const { return dialog_.get(); }

void QtPasswordPrompt::Open(HWND prompt, std::uint32_t waitMs) {
    if (dialog_) Close();
    const bool aboveBypass = placement_ == PromptPlacement::AboveBypass;
    dialog_ = std::make_unique<PromptDialog>(*this, prompt, aboveBypass);
    // A transient child of the full-screen window: what a compositor shows above it.
    if (placement_ == PromptPlacement::OverParent && over_ != nullptr) {
        dialog_->setParent(over_, dialog_->windowFlags());
        // A modal dialog would have the toolkit drop the keys that reach the
        // saver's window, and the compositor may leave the focus there: the
        // saver hands them on instead (TakeKey).
        dialog_->setWindowModality(Qt::NonModal);
    }
    dialog_->holdBack(waitMs, waitMs > 0 ? QStringLiteral("The password was not correct.") : QString());
    dialog_->adjustSize();
    QScreen* screen = over_ != nullptr && over_->screen() != nullptr ? over_->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        QRect place = dialog_->frameGeometry();
        place.moveCenter(screen->geometry().center());
        dialog_->move(place.topLeft());
    }
    if (hooks_.opened) hooks_.opened();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    dialog_->field()->setFocus();
    // Over a saver that bypasses the window manager nobody hands out the focus.
    if (aboveBypass) dialog_->grabKeyboard();
}

bool QtPasswordPrompt::IsOpen() const { return dialog_ && dialog_->isVisible(); }

bool QtPasswordPrompt::TakeKey(const QKeyEvent& event) {
    if (!IsOpen()) return false;
    QWidget* to = dialog_->focusWidget() ? dialog_->focusWidget() : dialog_->field();
    QKeyEvent copy(event.type(), event.key(), event.modifiers(), event.nativeScanCode(), event.nativeVirtualKey(),
                   event.nativeModifiers(), event.text(), event.isAutoRepeat(), std::uint16_t(event.count()));
    // Unaccepted keys (Enter, Escape) go on to the dialog, as typed keys do.
    QCoreApplication::sendEvent(to, &copy);
    return true;
}

platform::Secret QtPasswordPrompt::TakePassword() {
    if (!dialog_) return {};
    QString typed = dialog_->field()->text();
    // The field lets go of its text first, so the copy here is the last one and is wiped in place.
    dialog_->field()->clear();
    QByteArray utf8 = typed.toUtf8();
    platform::Secret password(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    platform::WipeMemory(utf8.data(), std::size_t(utf8.size()));
    platform::WipeMemory(typed.data(), std::size_t(typed.size()) * sizeof(QChar));
    return password;
}

void QtPasswordPrompt::ShowWrongPassword(std::uint32_t waitMs) {
    if (!dialog_) return;
    dialog_->holdBack(waitMs, QStringLiteral("The password was not correct."));
    dialog_->field()->setFocus();
}

void QtPasswordPrompt::Close() {
    if (!dialog_) return;
    std::unique_ptr<PromptDialog> dialog = std::move(dialog_);
    dialog->releaseKeyboard();
    dialog->closeNow();
    dialog.release()->deleteLater();
    if (hooks_.closed) hooks_.closed();
}

}  // namespace vortelle::frontend
