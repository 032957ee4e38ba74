#include "platform/scrnsave/screensaver_library.h"

#include <cstdlib>

namespace vortelle::platform {

namespace {

// The saver's display name: the prompt's title, which the saver's guard timer looks for.
constexpr const char* kPromptTitle = "Vortelle 3.1";

}  // namespace

void ScreenSaverLibrary::close(HWND hwnd) {
    if (closing_) return;
    closing_ = true;
    system_.PostMessage(hwnd, WM_CLOSE, 0, 0);
}

void ScreenSaverLibrary::inputEnds(HWND hwnd) {
    if (!endOnInput_ || closing_) return;
    // The saver window is disabled while the prompt is open: its input is not the user's answer.
    if (prompt_ != 0) return;
    if (protection_.view != nullptr && protection_.requiredHash && protection_.requiredHash()) {
        openPrompt(hwnd);
        return;
    }
    close(hwnd);
}

void ScreenSaverLibrary::checkMouse(HWND hwnd, Point where) {
    if (prompt_ != 0) return;
    if (!firstMouse_) {
        firstMouse_ = where;
        return;
    }
    int distance = std::abs(where.x - firstMouse_->x) + std::abs(where.y - firstMouse_->y);
    if (distance > kMouseSlack) inputEnds(hwnd);
}

std::uint32_t ScreenSaverLibrary::waitLeft() const {
    const std::int32_t left = std::int32_t(retryAt_ - system_.clock().GetTickCount());
    return left > 0 ? std::uint32_t(left) : 0;
}

void ScreenSaverLibrary::openPrompt(HWND hwnd) {
    saver_ = hwnd;
    prompt_ = system_.CreateWindow(kPromptTitle, kPromptWidth, kPromptHeight,
                                   [this](HWND h, std::uint32_t m, WPARAM w, LPARAM l) { return PromptProc(h, m, w, l); });
    // The saver pauses while its window is disabled, and sets its guard timer.
    system_.EnableWindow(hwnd, false);
    protection_.view->Open(prompt_, waitLeft());
}

void ScreenSaverLibrary::closePrompt(bool enableSaver) {
    if (prompt_ == 0) return;
    const HWND prompt = prompt_;
    prompt_ = 0;
    protection_.view->Close();
    system_.DestroyWindow(prompt);
    // The pointer is wherever the prompt left it: the slack counts from the next position seen.
    firstMouse_.reset();
    if (enableSaver) system_.EnableWindow(saver_, true);
}

void ScreenSaverLibrary::submitPassword() {
    if (waitLeft() > 0) return;  // OK before the delay is over counts for nothing
    Secret password = protection_.view->TakePassword();
    const std::optional<std::string> hash = protection_.requiredHash ? protection_.requiredHash() : std::nullopt;
    // Protection turned off meanwhile (in another process): the run ends as input ends it.
    if (!hash || protection_.verify(*hash, password.view())) {
        failures_ = 0;
        closePrompt(true);
        close(saver_);
        return;
    }
    ++failures_;
    const std::uint32_t delay = RetryDelayMs(failures_);
    // Counted from the end of the check, which itself takes a while.
    retryAt_ = system_.clock().GetTickCount() + delay;
    protection_.view->ShowWrongPassword(delay);
}

LRESULT ScreenSaverLibrary::PromptProc(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM) {
    if (hwnd != prompt_) return 0;
    switch (message) {
    case WM_COMMAND:
        if ((wParam & 0xFFFF) == kPromptOk)
            submitPassword();
        else if ((wParam & 0xFFFF) == kPromptCancel)
            closePrompt(true);
        else if ((wParam & 0xFFFF) == kPromptKey)
            system_.SendMessage(saver_, WM_PROMPTKEY, 0, 0);
        return 0;
    case WM_CLOSE:  // the guard timer's, or the view's close button: as Cancel
        closePrompt(true);
        return 0;
    default:
        return 0;
    }
}

LRESULT ScreenSaverLibrary::DefScreenSaverProc(HWND hwnd, std::uint32_t message, WPARAM wParam,
                                               LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        inputEnds(hwnd);
        return 0;
    case WM_MOUSEMOVE:
        if (endOnInput_) checkMouse(hwnd, Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
        if (endOnInput_ && wParam == WA_INACTIVE && cursorQuery_) {
            if (auto where = cursorQuery_()) checkMouse(hwnd, *where);
        }
        return 0;
    case WM_CLOSE:
        system_.DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        // Ended from outside (a signal) with the prompt open: the prompt goes too.
        if (hwnd == saver_) closePrompt(false);
        system_.PostQuitMessage(0);
        return 0;
    default:
        return 0;
    }
}

}  // namespace vortelle::platform
