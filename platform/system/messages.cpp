/*
 * Keeps the window table, a single message queue and a timer table, all keyed by handle, and runs
 * procedures only through SendMessage. Posted messages wait in the queue until PeekMessage takes
 * them and DispatchMessage sends them on. Timers post WM_TIMER through PostDueTimers, at most one
 * queued per timer, and DestroyWindow drops the window's timers and queued messages together.
 * DispatchPending drains the queue, posts due timers, then drains again, halting once quit is
 * posted.
 */
#include "platform/system/messages.h"

#include <algorithm>

#include "platform/system/ascii.h"

namespace vortelle::platform {

namespace {

// A range with only one bound zero is still a real range: first 0, last 5 matches messages 0 to 5.
bool matches(const Msg& m, HWND hwnd, std::uint32_t first, std::uint32_t last) {
    if (hwnd != 0 && m.hwnd != hwnd) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

}  // namespace

HWND WindowSystem::CreateWindow(const std::string& title, int width, int height, WindowProc procedure) {
    HWND hwnd = nextHandle_++;
    // Negative sizes become 0, and each window starts enabled.
    windows_[hwnd] = Window{title, std::max(width, 0), std::max(height, 0), true,
                            std::make_shared<const WindowProc>(std::move(procedure))};
    // The window is already in the table, so its procedure can ask for its client rect while
    // handling WM_CREATE.
    SendMessage(hwnd, WM_CREATE, 0, 0);
    return hwnd;
}

void WindowSystem::DestroyWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return;
    // WM_DESTROY goes out while the window, its timers and its queue entries still exist, and only
    // then are they erased.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    windows_.erase(hwnd);
    std::erase_if(timers_, [hwnd](const auto& entry) { return entry.first.first == hwnd; });
    std::erase_if(queue_, [hwnd](const Msg& m) { return m.hwnd == hwnd; });
}

Rect WindowSystem::GetClientRect(HWND hwnd) const {
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return {};
    return Rect{0, 0, it->second.width, it->second.height};
}

void WindowSystem::EnableWindow(HWND hwnd, bool enable) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || it->second.enabled == enable) return;
    it->second.enabled = enable;
    SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
}

bool WindowSystem::IsWindowEnabled(HWND hwnd) const {
    auto it = windows_.find(hwnd);
    return it != windows_.end() && it->second.enabled;
}

HWND WindowSystem::FindWindow(const std::string& title) const {
    for (const auto& [hwnd, window] : windows_)
        if (EqualIgnoringAsciiCase(window.title, title)) return hwnd;
    return 0;
}

LRESULT WindowSystem::SendMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || !it->second.procedure || !*it->second.procedure) return 0;
    // This local copy is what keeps the procedure alive if it erases its own map entry.
    const std::shared_ptr<const WindowProc> procedure = it->second.procedure;
    return (*procedure)(hwnd, message, wParam, lParam);
}

bool WindowSystem::PostMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Handle 0 is accepted; dispatching such a message reaches no procedure and returns 0.
    if (hwnd != 0 && !IsWindow(hwnd)) return false;
    queue_.push_back(Msg{hwnd, message, wParam, lParam});
    return true;
}

void WindowSystem::PostQuitMessage(int exitCode) {
    // The first exit code wins; later calls change nothing.
    if (!quit_) quit_ = exitCode;
}

bool WindowSystem::PeekMessage(Msg* message, HWND hwnd, std::uint32_t first, std::uint32_t last,
                               unsigned flags) {
    // The flag stops a pump that itself peeks from running the pump again.
    if (inputPump_ && !pumping_) {
        pumping_ = true;
        inputPump_();
        pumping_ = false;
    }
    auto it = std::find_if(queue_.begin(), queue_.end(),
                           [&](const Msg& m) { return matches(m, hwnd, first, last); });
    if (it == queue_.end()) return false;
    if (message) *message = *it;
    if (flags & PM_REMOVE) {
        // Only removal clears the mark, which lets PostDueTimers queue this timer's next WM_TIMER.
        if (it->message == WM_TIMER) {
            auto timer = timers_.find({it->hwnd, unsigned(it->wParam)});
            if (timer != timers_.end()) timer->second.queued = false;
        }
        queue_.erase(it);
    }
    return true;
}

LRESULT WindowSystem::DispatchMessage(const Msg& message) {
    return SendMessage(message.hwnd, message.message, message.wParam, message.lParam);
}

unsigned WindowSystem::SetTimer(HWND hwnd, unsigned id, std::uint32_t intervalMs) {
    if (!IsWindow(hwnd) || id == 0) return 0;
    // A zero interval would fire in a tight loop; treat it as the shortest one.
    std::uint32_t interval = std::max<std::uint32_t>(intervalMs, 1);
    Timer& timer = timers_[{hwnd, id}];
    timer.interval = interval;
    timer.due = clock_.GetTickCount() + interval;
    return id;
}

bool WindowSystem::KillTimer(HWND hwnd, unsigned id) {
    bool removed = timers_.erase({hwnd, id}) > 0;
    std::erase_if(queue_, [&](const Msg& m) {
        return m.hwnd == hwnd && m.message == WM_TIMER && m.wParam == id;
    });
    return removed;
}

void WindowSystem::PostDueTimers() {
    std::uint32_t now = clock_.GetTickCount();
    for (auto& [key, timer] : timers_) {
        // Signed distance: a due time up to 2^31 ms in the past counts as due.
        if (std::int32_t(now - timer.due) < 0) continue;
        // With interval 100 and due 1000: at now 1050 due becomes 1100, keeping phase. At now
        // 1250, 1100 is still past, so due becomes 1350.
        timer.due += timer.interval;
        if (std::int32_t(now - timer.due) >= 0) timer.due = now + timer.interval;
        if (timer.queued) continue;
        timer.queued = true;
        queue_.push_back(Msg{key.first, WM_TIMER, key.second, 0});
    }
}

std::optional<std::uint32_t> WindowSystem::msUntilNextTimer() const {
    std::optional<std::uint32_t> best;
    std::uint32_t now = clock_.GetTickCount();
    for (const auto& [key, timer] : timers_) {
        std::int32_t wait = std::int32_t(timer.due - now);
        std::uint32_t ms = wait < 0 ? 0 : std::uint32_t(wait);
        if (!best || ms < *best) best = ms;
    }
    return best;
}

void WindowSystem::DispatchPending() {
    Msg m;
    // Messages left in the queue once quit is posted stay there.
    auto drain = [&] {
        while (!quit_ && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(m);
    };
    drain();
    if (quit_) return;
    // Timers are posted only after the first drain, so input already queued is handled before any
    // timer that fell due.
    PostDueTimers();
    drain();
}

}  // namespace vortelle::platform
