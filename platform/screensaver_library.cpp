/*
 * Turns a saver window's messages into at most one close request. Keys and button presses close at
 * once. A mouse move only sets the origin the first time and closes once it strays more than
 * kMouseSlack away. On deactivation the cursor is read through the query instead. WM_CLOSE
 * destroys the window, and WM_DESTROY posts the quit message.
 */
#include "platform/screensaver_library.h"

#include <cstdlib>

namespace vortelle::platform {

void ScreenSaverLibrary::close(HWND hwnd) {
    if (closing_) return;
    // closing_ makes a burst of input post WM_CLOSE only once.
    closing_ = true;
    system_.PostMessage(hwnd, WM_CLOSE, 0, 0);
}

void ScreenSaverLibrary::checkMouse(HWND hwnd, Point where) {
    if (!firstMouse_) {
        firstMouse_ = where;
        return;
    }
    // With a first position (10,10), a move to (12,12) gives distance 4, which exceeds 3 and
    // closes.
    int distance = std::abs(where.x - firstMouse_->x) + std::abs(where.y - firstMouse_->y);
    if (distance > kMouseSlack) close(hwnd);
}

LRESULT ScreenSaverLibrary::DefScreenSaverProc(HWND hwnd, std::uint32_t message, WPARAM wParam,
                                               LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (endOnInput_) close(hwnd);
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
        system_.PostQuitMessage(0);
        return 0;
    default:
        return 0;
    }
}

}  // namespace vortelle::platform
