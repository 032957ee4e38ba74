// The password prompt on Qt widgets: a small modal dialog titled with the
// saver's display name, above the full-screen saver, with a field that shows
// nothing of what is typed, OK and Cancel. It decides nothing: OK and Cancel
// (Escape, Enter, the close button) are posted to the library's prompt
// window, which checks the password and opens and closes the dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// The core before Qt: Qt's X11 interface declares a global Display type.
#include "platform/scrnsave/prompt_view.h"

class QWidget;
class QDialog;
class QKeyEvent;

namespace vortelle::frontend {

// Where the prompt goes. AboveBypass: like the full-screen saver on X11 it
// bypasses the window manager, so it stays above the saver and takes the
// keyboard itself. OverParent: a dialog of the saver's window, which a
// Wayland compositor shows over its full-screen parent and gives the focus.
// Ordinary: a dialog of its own above other windows.
enum class PromptPlacement { Ordinary, AboveBypass, OverParent };

class QtPasswordPrompt final : public platform::PasswordPromptView {
public:
    struct Hooks {
        // Posts a message to a window of the run's window system and lets it run.
        std::function<void(platform::HWND, std::uint32_t, platform::WPARAM, platform::LPARAM)> post;
        // The saver gives up its keyboard and mouse grabs while the prompt is
        // open, and takes them back when it closes.
        std::function<void()> opened;
        std::function<void()> closed;
    };

    // `over`: the saver's widget, whose screen the prompt is centred on.
    QtPasswordPrompt(Hooks hooks, QWidget* over, PromptPlacement placement);
    ~QtPasswordPrompt() override;

    void Open(platform::HWND prompt, std::uint32_t waitMs) override;
    platform::Secret TakePassword() override;
    void ShowWrongPassword(std::uint32_t waitMs) override;
    void Close() override;

    // Where the compositor decides the focus and may leave it on the saver
    // (Wayland), the saver hands its keys on: true when the open prompt took
    // `event`.
    bool TakeKey(const QKeyEvent& event);
    bool IsOpen() const;

    // The dialog while the prompt is open (tests and screenshots).
    QDialog* dialog() const;

    class PromptDialog;

private:
    Hooks hooks_;
    QWidget* over_;
    PromptPlacement placement_;
    std::unique_ptr<PromptDialog> dialog_;
};

}  // namespace vortelle::frontend
