// The screen-saver library's default window procedure: it ends a saving run
// on input, and destroys the window (and so ends the message loop) on close.
#pragma once

#include <functional>
#include <optional>

#include "platform/messages.h"

namespace vortelle::platform {

struct Point {
    int x = 0;
    int y = 0;
};

class ScreenSaverLibrary {
public:
    // endOnInput false: a saver watched in an ordinary window, which only
    // closing ends.
    ScreenSaverLibrary(WindowSystem& system, bool endOnInput) : system_(system), endOnInput_(endOnInput) {}

    // The host's cursor position in client coordinates, asked when the window
    // or the application is deactivated.
    void setCursorQuery(std::function<std::optional<Point>()> query) { cursorQuery_ = std::move(query); }

    // Moves further than this (sum of |dx| and |dy|) from the first position
    // seen end the run.
    static constexpr int kMouseSlack = 3;

    LRESULT DefScreenSaverProc(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);

private:
    void checkMouse(HWND hwnd, Point where);
    void close(HWND hwnd);

    WindowSystem& system_;
    bool endOnInput_;
    std::optional<Point> firstMouse_;
    std::function<std::optional<Point>()> cursorQuery_;
    bool closing_ = false;
};

}  // namespace vortelle::platform
