// The password prompt as the screen-saver library sees it: a window of its
// own (titled with the saver's display name, so the saver's guard timer can
// find and close it) whose controls a host shows. The library decides; the
// view only shows the prompt and reports OK, Cancel and each key by posting
// WM_COMMAND to the prompt window.
#pragma once

#include <cstdint>

#include "platform/system/messages.h"
#include "platform/scrnsave/password.h"

namespace vortelle::platform {

// WM_COMMAND ids the view posts to the prompt window.
constexpr WPARAM kPromptOk = 1;      // IDOK
constexpr WPARAM kPromptCancel = 2;  // IDCANCEL
constexpr WPARAM kPromptKey = 3;     // a key pressed in the prompt, posted for each

// Sent to the saver window for each key typed in its password prompt: the
// prompt is in use, so the guard that closes a forgotten one starts again.
constexpr std::uint32_t WM_PROMPTKEY = WM_USER + 200;

class PasswordPromptView {
public:
    virtual ~PasswordPromptView() = default;
    // Shows the prompt above the saver with an empty field. `waitMs` (0 or
    // more) is what is left of the delay after wrong tries: OK is held back
    // until it has passed.
    virtual void Open(HWND prompt, std::uint32_t waitMs) = 0;
    // The password typed, taken out of the field (left empty).
    virtual Secret TakePassword() = 0;
    // Says the password was wrong; OK is held back for `waitMs`.
    virtual void ShowWrongPassword(std::uint32_t waitMs) = 0;
    virtual void Close() = 0;
};

}  // namespace vortelle::platform
