// Windows, a message queue and timers: the message services the saver's
// window procedures are written against.
//
// One WindowSystem per run (no globals), so two runs can live in one process.
// Procedures only ever run from SendMessage or DispatchMessage; a host (the Qt
// frontend or the headless driver) posts input and lets due timers post
// WM_TIMER, then dispatches.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/system/clock.h"

namespace vortelle::platform {

using HWND = int;  // 0 is no window
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Message numbers, as the saver and its library know them.
constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_CREATE = 0x0001;
constexpr std::uint32_t WM_DESTROY = 0x0002;
constexpr std::uint32_t WM_ACTIVATE = 0x0006;
constexpr std::uint32_t WM_ENABLE = 0x000A;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_ERASEBKGND = 0x0014;
constexpr std::uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr std::uint32_t WM_SETCURSOR = 0x0020;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_CHAR = 0x0102;
constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
constexpr std::uint32_t WM_COMMAND = 0x0111;
constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr std::uint32_t WM_MOUSEFIRST = 0x0200;
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
constexpr std::uint32_t WM_MOUSELAST = 0x0209;
constexpr std::uint32_t WM_USER = 0x0400;

constexpr unsigned PM_NOREMOVE = 0;
constexpr unsigned PM_REMOVE = 1;

constexpr WPARAM WA_INACTIVE = 0;

// Mouse positions travel in lParam as two signed 16-bit halves.
constexpr LPARAM MAKELPARAM(int low, int high) {
    return LPARAM(std::uint32_t(std::uint16_t(low)) | (std::uint32_t(std::uint16_t(high)) << 16));
}
constexpr int GET_X_LPARAM(LPARAM l) { return std::int16_t(std::uint16_t(l)); }
constexpr int GET_Y_LPARAM(LPARAM l) { return std::int16_t(std::uint16_t(std::uint32_t(l) >> 16)); }

struct Msg {
    HWND hwnd = 0;
    std::uint32_t message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

using WindowProc = std::function<LRESULT(HWND, std::uint32_t, WPARAM, LPARAM)>;

class WindowSystem {
public:
    explicit WindowSystem(Clock& clock) : clock_(clock) {}
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    Clock& clock() { return clock_; }

    // Creates a window with a client area of width × height at (0, 0) and
    // sends it WM_CREATE. Returns its handle.
    HWND CreateWindow(const std::string& title, int width, int height, WindowProc procedure);
    // Sends WM_DESTROY, then forgets the window, its timers and its queued messages.
    void DestroyWindow(HWND hwnd);
    bool IsWindow(HWND hwnd) const { return windows_.contains(hwnd); }
    Rect GetClientRect(HWND hwnd) const;
    // Sends WM_ENABLE when the state changes.
    void EnableWindow(HWND hwnd, bool enable);
    bool IsWindowEnabled(HWND hwnd) const;
    // Title match, ignoring case; 0 when none.
    HWND FindWindow(const std::string& title) const;

    LRESULT SendMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);
    bool PostMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);
    void PostQuitMessage(int exitCode);
    bool quitPosted() const { return quit_.has_value(); }
    int exitCode() const { return quit_.value_or(0); }

    // The first queued message for hwnd (0: any window) whose number lies in
    // [first, last] (both 0: any number). The input pump runs first, so input
    // waiting in the host reaches the queue before the look.
    bool PeekMessage(Msg* message, HWND hwnd, std::uint32_t first, std::uint32_t last, unsigned flags);
    LRESULT DispatchMessage(const Msg& message);

    // Returns the id (nonzero) on success; 0 when hwnd is not a window or the
    // interval is 0. Setting an existing id restarts it with the new interval.
    unsigned SetTimer(HWND hwnd, unsigned id, std::uint32_t intervalMs);
    bool KillTimer(HWND hwnd, unsigned id);
    // Posts one WM_TIMER for every timer that is due and has none queued yet.
    // A timer keeps its phase (the next expiry is one interval after the one
    // just passed) unless it fell a whole interval behind, when it restarts
    // from now instead of firing a burst.
    void PostDueTimers();
    // Milliseconds from now until the earliest timer is due (0 if one is due);
    // nothing when no timer is set.
    std::optional<std::uint32_t> msUntilNextTimer() const;

    // Dispatches every queued message, then posts due timers and dispatches
    // those; stops early when the quit message is posted.
    void DispatchPending();

    // A host hook that moves input waiting outside into the queue.
    void setInputPump(std::function<void()> pump) { inputPump_ = std::move(pump); }

private:
    struct Window {
        std::string title;
        int width = 0;
        int height = 0;
        bool enabled = true;
        // Shared, so a procedure that destroys its own window keeps running.
        std::shared_ptr<const WindowProc> procedure;
    };
    struct Timer {
        std::uint32_t interval = 0;
        std::uint32_t due = 0;
        bool queued = false;
    };
    using TimerKey = std::pair<HWND, unsigned>;

    Clock& clock_;
    std::map<HWND, Window> windows_;
    std::map<TimerKey, Timer> timers_;
    std::deque<Msg> queue_;
    std::optional<int> quit_;
    std::function<void()> inputPump_;
    bool pumping_ = false;
    HWND nextHandle_ = 1;
};

}  // namespace vortelle::platform
