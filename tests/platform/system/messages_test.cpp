/*
 * Tests a simulated window system that runs on a VirtualClock: windows get a procedure at
 * creation, timers post WM_TIMER into a shared queue, PeekMessage filters that queue by window and
 * message range, and DispatchPending hands queued messages to each window's procedure. Each test
 * builds the clock first and passes it to WindowSystem, then moves time with set or advance before
 * posting due timers or dispatching. Recorder stands in for a window procedure and keeps the
 * message numbers it was given, in order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/system/messages.h"

namespace vortelle::platform {
namespace {

// The lambda captures this, so a Recorder must outlive any window built from its procedure; it
// returns 0 for every message.
struct Recorder {
    std::vector<std::uint32_t> messages;
    WindowProc procedure() {
        return [this](HWND, std::uint32_t m, WPARAM, LPARAM) -> LRESULT {
            messages.push_back(m);
            return 0;
        };
    }
};

TEST(WindowSystem, TimersPostOneMessageAtATimeOnTheirInterval) {
    VirtualClock clock;
    WindowSystem system(clock);
    Recorder recorder;
    const HWND hwnd = system.CreateWindow("w", 10, 10, recorder.procedure());
    EXPECT_EQ(system.SetTimer(hwnd, 200, 20), 200u);
    EXPECT_EQ(system.SetTimer(999, 1, 20), 0u);  // no such window
    // The clock starts at 0, so the first tick of a 20 ms timer is 20 ms away.
    EXPECT_EQ(system.msUntilNextTimer(), 20u);

    // Late by three intervals: still one WM_TIMER waiting, not three.
    clock.set(65);
    // At tick 65 the timer is three intervals late; calling PostDueTimers twice shows that a
    // second call adds no extra tick while one is already queued.
    system.PostDueTimers();
    system.PostDueTimers();
    Msg m;
    ASSERT_TRUE(system.PeekMessage(&m, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, 200u);
    EXPECT_FALSE(system.PeekMessage(&m, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
    // The next tick counts from the late post, not from the missed schedule: it is due at 85, not
    // 80.
    EXPECT_EQ(system.msUntilNextTimer(), 20u);

    clock.set(85);
    system.PostDueTimers();
    EXPECT_TRUE(system.KillTimer(hwnd, 200));
    // PM_NOREMOVE with range 0, 0 looks at any message for the window, so a false result means the
    // queue holds nothing for it after KillTimer.
    EXPECT_FALSE(system.PeekMessage(&m, hwnd, 0, 0, PM_NOREMOVE));  // the queued tick went with it
    EXPECT_FALSE(system.msUntilNextTimer().has_value());
}

TEST(WindowSystem, PeekFiltersByWindowAndRangeAndCanLeaveTheMessage) {
    VirtualClock clock;
    WindowSystem system(clock);
    Recorder a, b;
    const HWND first = system.CreateWindow("first", 10, 10, a.procedure());
    const HWND second = system.CreateWindow("second", 10, 10, b.procedure());
    system.PostMessage(second, WM_KEYDOWN, 'A', 0);
    system.PostMessage(first, WM_TIMER, 1, 0);
    system.PostMessage(first, WM_MOUSEMOVE, 0, MAKELPARAM(-3, 7));

    Msg m;
    // The mouse range skips the queued WM_TIMER and finds the later WM_MOUSEMOVE, while
    // PM_NOREMOVE leaves both in the queue.
    EXPECT_TRUE(system.PeekMessage(&m, first, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE));
    EXPECT_EQ(GET_X_LPARAM(m.lParam), -3);
    EXPECT_EQ(GET_Y_LPARAM(m.lParam), 7);
    EXPECT_TRUE(system.PeekMessage(&m, first, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_TIMER);  // queue order within the window
    EXPECT_FALSE(system.PeekMessage(&m, second, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE));

    system.DispatchPending();
    // WM_CREATE comes first because each window's procedure gets it at creation, before any posted
    // message.
    EXPECT_EQ(a.messages, (std::vector<std::uint32_t>{WM_CREATE, WM_TIMER, WM_MOUSEMOVE}));
    EXPECT_EQ(b.messages, (std::vector<std::uint32_t>{WM_CREATE, WM_KEYDOWN}));
}

TEST(WindowSystem, FindWindowIgnoresCaseAndDestroyForgetsTheWindow) {
    VirtualClock clock;
    WindowSystem system(clock);
    Recorder recorder;
    const HWND hwnd = system.CreateWindow("Vortelle 3.1", 10, 10, recorder.procedure());
    EXPECT_EQ(system.FindWindow("vortelle 3.1"), hwnd);
    // Only the whole title matches; a prefix does not.
    EXPECT_EQ(system.FindWindow("Vortelle"), 0);
    system.SetTimer(hwnd, 5, 10);
    system.PostMessage(hwnd, WM_CHAR, 'x', 0);
    system.DestroyWindow(hwnd);
    EXPECT_EQ(recorder.messages.back(), WM_DESTROY);
    EXPECT_FALSE(system.IsWindow(hwnd));
    EXPECT_EQ(system.FindWindow("Vortelle 3.1"), 0);
    EXPECT_FALSE(system.msUntilNextTimer().has_value());
    Msg m;
    EXPECT_FALSE(system.PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
}

TEST(WindowSystem, TickCountWrapsWithoutStoppingTimers) {
    // The clock starts 16 ms before the 32-bit tick count wraps, so the timer's due time of
    // 0xFFFFFFF0 + 32 wraps to 16; msUntilNextTimer must still report that tick as due now.
    VirtualClock clock(0xFFFFFFF0u);
    WindowSystem system(clock);
    Recorder recorder;
    const HWND hwnd = system.CreateWindow("w", 10, 10, recorder.procedure());
    system.SetTimer(hwnd, 1, 32);
    clock.advance(32);  // past the wrap
    EXPECT_EQ(system.msUntilNextTimer(), 0u);
    system.DispatchPending();
    EXPECT_EQ(recorder.messages.back(), WM_TIMER);
}

}  // namespace
}  // namespace vortelle::platform
