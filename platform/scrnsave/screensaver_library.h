// The screen-saver library's default window procedure: it ends a saving run
// on input, after the password prompt when password protection is on, and
// destroys the window (and so ends the message loop) on close.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/messages.h"
#include "platform/scrnsave/prompt_view.h"

namespace vortelle::platform {

struct Point {
    int x = 0;
    int y = 0;
};

// What the library needs to ask for a password before a run ends.
struct PasswordProtection {
    PasswordPromptView* view = nullptr;
    // The hash to ask for, asked each time input would end the run; nothing
    // when protection is off or no password is set.
    std::function<std::optional<std::string>()> requiredHash;
    std::function<bool(std::string_view hash, std::string_view password)> verify = VerifyPassword;
};

class ScreenSaverLibrary {
public:
    // endOnInput false: a saver watched in an ordinary window, which only
    // closing ends (and which never asks for a password: the desktop owns
    // locking there).
    ScreenSaverLibrary(WindowSystem& system, bool endOnInput) : system_(system), endOnInput_(endOnInput) {}

    // The host's cursor position in client coordinates, asked when the window
    // or the application is deactivated.
    void setCursorQuery(std::function<std::optional<Point>()> query) { cursorQuery_ = std::move(query); }
    void setPasswordProtection(PasswordProtection protection) { protection_ = std::move(protection); }

    // Moves further than this (sum of |dx| and |dy|) from the first position
    // seen end the run.
    static constexpr int kMouseSlack = 3;
    // The prompt window's client size; its host lays the real one out.
    static constexpr int kPromptWidth = 300;
    static constexpr int kPromptHeight = 120;

    LRESULT DefScreenSaverProc(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);

    HWND promptWindow() const { return prompt_; }
    int failedTries() const { return failures_; }

private:
    void inputEnds(HWND hwnd);
    void checkMouse(HWND hwnd, Point where);
    void close(HWND hwnd);
    void openPrompt(HWND hwnd);
    void closePrompt(bool enableSaver);
    void submitPassword();
    LRESULT PromptProc(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);
    std::uint32_t waitLeft() const;

    WindowSystem& system_;
    bool endOnInput_;
    std::optional<Point> firstMouse_;
    std::function<std::optional<Point>()> cursorQuery_;
    bool closing_ = false;

    PasswordProtection protection_;
    HWND saver_ = 0;
    HWND prompt_ = 0;
    int failures_ = 0;
    std::uint32_t retryAt_ = 0;
};

}  // namespace vortelle::platform
