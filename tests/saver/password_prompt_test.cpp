// The library's password prompt with a real saver window on a virtual clock,
// and a prompt double in place of the dialog.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/scrnsave/screensaver_library.h"
#include "resources/string_table.h"
#include "saver/saver_run.h"
#include "saver/saver_window.h"
#include "tests/lib/test_support.h"

namespace vortelle::saver {
namespace {

using namespace platform;

// What a dialog would show; the test types into it and clicks its buttons.
class PromptDouble final : public PasswordPromptView {
public:
    // Records the prompt window and the wait it was opened with, and counts the opens so tests can
    // tell a reopening from the first.
    void Open(HWND prompt, std::uint32_t waitMs) override {
        window = prompt;
        open = true;
        ++opens;
        openedWithWait = waitMs;
    }
    // Hands over the typed text as a Secret and clears typed, so a later OK with nothing typed
    // submits an empty password.
    Secret TakePassword() override {
        ++taken;
        Secret password(typed);
        typed.clear();
        return password;
    }
    void ShowWrongPassword(std::uint32_t waitMs) override { wrongWaits.push_back(waitMs); }
    void Close() override {
        open = false;
        ++closes;
    }

    HWND window = 0;
    bool open = false;
    int opens = 0;
    int closes = 0;
    int taken = 0;
    std::uint32_t openedWithWait = 0;
    std::vector<std::uint32_t> wrongWaits;
    std::string typed;
};

// A full-screen run by default, so input ends it unless protection asks first. loadSettings is
// applied when the run loads its parameters, and the trace collects a record for each drawing step
// and pen.
struct PromptFixture {
    explicit PromptFixture(bool fullScreen = true)
        : run(clock, {.width = 320,
                      .height = 240,
                      .endOnInput = fullScreen,
                      .services = SaverServices{.loadSettings =
                                                    [](settings::Parameters& p) {
                                                        p.SpeedInterval = 50;
                                                        p.SpeedGroupSize = 1;
                                                    }},
                      .saver = SaverOptions{1234, trace.get()},
                      .waveDevice = {}}) {
        // The protection hook is installed before Create and Erase. It wires in the prompt double
        // and reads required on every call, so a test can turn protection off partway through. Its
        // check accepts only "open sesame" against "stored hash" and counts how often it runs.
        run.library().setPasswordProtection(PasswordProtection{
            &prompt, [this] { return required; },
            [this](std::string_view hash, std::string_view password) {
                ++checks;
                return hash == "stored hash" && password == "open sesame";
            }});
        run.Create();
        run.Erase();
        hwnd = run.window();
    }

    // Jumps the clock straight to each next timer's due time and dispatches at each stop. It stops
    // early when the next timer would pass untilMs or when a quit has been posted, then sets the
    // clock to untilMs and dispatches once more.
    void runUntil(std::uint32_t untilMs) {
        for (;;) {
            system.DispatchPending();
            const auto wait = system.msUntilNextTimer();
            if (!wait || clock.GetTickCount() + *wait > untilMs || system.quitPosted()) break;
            clock.advance(*wait);
        }
        // The clock is only moved forward, never back.
        if (clock.GetTickCount() < untilMs) clock.set(untilMs);
        system.DispatchPending();
    }
    void input(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) {
        system.PostMessage(hwnd, message, wParam, lParam);
        system.DispatchPending();
    }
    // Posts the command to the prompt window as a clicked dialog button would.
    void answer(WPARAM command) {
        system.PostMessage(prompt.window, WM_COMMAND, command, 0);
        system.DispatchPending();
    }
    // Counts the step records, one for each drawing step the saver took.
    int steps() {
        int n = 0;
        for (const auto& r : trace.lines()) n += r.rfind("step ", 0) == 0;
        return n;
    }
    bool ended() { return system.quitPosted(); }

    VirtualClock clock;
    testing::MemoryTrace trace;
    SaverRun run;
    WindowSystem& system = run.system();
    ScreenSaverLibrary& library = run.library();
    SaverWindow& saver = run.saver();
    PromptDouble prompt;
    // Holds the stored hash while protection is on; resetting it turns protection off.
    std::optional<std::string> required = std::string("stored hash");
    int checks = 0;
    HWND hwnd = 0;
};

TEST(PasswordPrompt, InputEndsAnUnprotectedRunAtOnce) {
    PromptFixture f;
    f.required.reset();  // protection off, or no valid password stored
    f.runUntil(200);
    f.input(WM_KEYDOWN, 'A');
    f.runUntil(250);
    EXPECT_TRUE(f.ended());
    EXPECT_EQ(f.prompt.opens, 0);
}

TEST(PasswordPrompt, EndingInputOpensThePromptAndPausesTheSaver) {
    const std::uint32_t endingInput[][3] = {
        {WM_KEYDOWN, 'A', 0},          {WM_SYSKEYDOWN, 0x12, 0},          {WM_LBUTTONDOWN, 1, 0},
        {WM_RBUTTONDOWN, 2, 0},        {WM_MBUTTONDOWN, 0x10, 0},
    };
    // Each ending input gets a fresh fixture, so no state carries over between cases.
    for (const auto& [message, wParam, lParam] : endingInput) {
        SCOPED_TRACE(message);
        PromptFixture f;
        f.runUntil(200);
        f.input(message, wParam, lParam);
        ASSERT_TRUE(f.prompt.open);
        // The window the guard timer looks for, by the saver's display name.
        EXPECT_EQ(f.system.FindWindow(std::string(resources::kDisplayName)), f.prompt.window);
        // The saver window is disabled while the prompt is open.
        EXPECT_FALSE(f.system.IsWindowEnabled(f.hwnd));
        EXPECT_TRUE(f.saver.paused());
        const int before = f.steps();
        f.runUntil(5000);
        // No drawing step runs from 200 ms to 5000 ms while the prompt is up.
        EXPECT_EQ(f.steps(), before);
        EXPECT_FALSE(f.ended());
    }
}

TEST(PasswordPrompt, InputWhileThePromptIsOpenNeverEndsTheRun) {
    PromptFixture f;
    f.runUntil(100);
    // The first move only sets the reference point for the movement slack.
    f.input(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    f.input(WM_MOUSEMOVE, 0, MAKELPARAM(40, 40));  // beyond the slack: the prompt
    ASSERT_TRUE(f.prompt.open);
    for (std::uint32_t message : {WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN})
        f.input(message, 'A');
    f.input(WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
    f.input(WM_ACTIVATE, WA_INACTIVE);  // the prompt took the focus
    f.runUntil(3000);
    EXPECT_FALSE(f.ended());
    EXPECT_EQ(f.prompt.opens, 1);
    // No password was taken because OK was never clicked.
    EXPECT_EQ(f.prompt.taken, 0);
}

TEST(PasswordPrompt, CancelClosesThePromptAndDrawingResumes) {
    PromptFixture f;
    f.runUntil(100);
    f.input(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    f.input(WM_KEYDOWN, 'A');
    ASSERT_TRUE(f.prompt.open);
    const HWND window = f.prompt.window;
    f.runUntil(1000);
    const int paused = f.steps();
    f.answer(kPromptCancel);
    EXPECT_FALSE(f.prompt.open);
    EXPECT_EQ(f.system.FindWindow(std::string(resources::kDisplayName)), 0);
    EXPECT_FALSE(f.system.IsWindow(window));
    EXPECT_TRUE(f.system.IsWindowEnabled(f.hwnd));
    f.runUntil(1100);
    EXPECT_EQ(f.steps(), paused + 5);  // resumed at 20 ms
    // The pointer went to the prompt's buttons and back: the slack counts anew.
    f.input(WM_MOUSEMOVE, 0, MAKELPARAM(200, 150));
    // Moving from (200, 150) to (202, 151) stays inside the slack counted from the new reference;
    // moving on to (210, 151) leaves it and opens the prompt a second time.
    f.input(WM_MOUSEMOVE, 0, MAKELPARAM(202, 151));
    EXPECT_EQ(f.prompt.opens, 1);
    f.input(WM_MOUSEMOVE, 0, MAKELPARAM(210, 151));
    EXPECT_EQ(f.prompt.opens, 2);
    EXPECT_FALSE(f.ended());
}

TEST(PasswordPrompt, RightPasswordEndsTheRun) {
    PromptFixture f;
    f.runUntil(100);
    f.input(WM_KEYDOWN, 'A');
    f.prompt.typed = "open sesame";
    f.answer(kPromptOk);
    EXPECT_FALSE(f.prompt.open);
    f.runUntil(200);
    EXPECT_TRUE(f.ended());
    EXPECT_FALSE(f.system.IsWindow(f.hwnd));
}

// Worked delays: the wrong try at 1000 ms waits 1000 ms. The empty try at 2000 waits 2000 ms,
// until 4000. The try at 4000 waits 4000 ms, until 8000. Reopening at 5500 therefore waits the
// remaining 8000 - 5500 = 2500 ms.
TEST(PasswordPrompt, WrongPasswordsKeepThePromptOpenWithAGrowingDelay) {
    PromptFixture f;
    f.clock.set(1000);
    f.input(WM_KEYDOWN, 'A');
    f.prompt.typed = "sesame";
    f.answer(kPromptOk);
    EXPECT_TRUE(f.prompt.open);
    EXPECT_EQ(f.prompt.wrongWaits, (std::vector<std::uint32_t>{1000}));

    // OK within the delay is not even looked at.
    f.clock.set(1999);
    f.prompt.typed = "open sesame";
    f.answer(kPromptOk);
    // taken stays at 1, so the OK at 1999 ms neither took the typed text nor checked it.
    EXPECT_EQ(f.prompt.taken, 1);
    EXPECT_EQ(f.checks, 1);
    EXPECT_TRUE(f.prompt.open);

    f.clock.set(2000);
    f.prompt.typed = "";  // an empty password is as wrong as any other
    f.answer(kPromptOk);
    f.clock.set(4000);
    f.prompt.typed = "open sesam";
    f.answer(kPromptOk);
    EXPECT_EQ(f.prompt.wrongWaits, (std::vector<std::uint32_t>{1000, 2000, 4000}));
    // The failure count lives in the library, not in the prompt, which is why cancelling keeps the
    // delay.
    EXPECT_EQ(f.library.failedTries(), 3);
    EXPECT_FALSE(f.ended());

    // Cancelling does not reset the wait: a prompt opened again waits the rest.
    f.answer(kPromptCancel);
    f.clock.set(5500);
    f.input(WM_KEYDOWN, 'A');
    ASSERT_TRUE(f.prompt.open);
    EXPECT_EQ(f.prompt.openedWithWait, 2500u);
    f.clock.set(8000);
    f.prompt.typed = "open sesame";
    f.answer(kPromptOk);
    f.runUntil(8100);
    EXPECT_TRUE(f.ended());
}

TEST(PasswordPrompt, GuardTimerClosesAForgottenPromptLikeCancel) {
    PromptFixture f;
    f.clock.set(1000);
    f.input(WM_KEYDOWN, 'A');
    ASSERT_TRUE(f.prompt.open);
    // The prompt opened at 1000 ms, so the 15 s guard closes it at 16000 ms and not one
    // millisecond sooner.
    f.runUntil(15999);
    EXPECT_TRUE(f.prompt.open);
    const int paused = f.steps();
    f.runUntil(16000);
    EXPECT_FALSE(f.prompt.open);
    EXPECT_EQ(f.prompt.closes, 1);
    EXPECT_TRUE(f.system.IsWindowEnabled(f.hwnd));
    f.runUntil(17000);
    EXPECT_GT(f.steps(), paused);
    EXPECT_FALSE(f.ended());
    // And the next input asks again.
    f.input(WM_KEYDOWN, 'A');
    EXPECT_EQ(f.prompt.opens, 2);
}

// The guard is for a forgotten prompt: someone typing a key every two
// seconds keeps it open, and it closes 15 s after the last key.
TEST(PasswordPrompt, EachKeyInThePromptRestartsTheGuard) {
    PromptFixture f;
    f.clock.set(1000);
    f.input(WM_KEYDOWN, 'A');
    ASSERT_TRUE(f.prompt.open);
    std::uint32_t lastKey = 1000;
    // Keys arrive every 2 s from 3000 to 21000 ms, each inside the 15 s guard, so the prompt stays
    // open until 36000 ms.
    for (std::uint32_t at = 3000; at <= 21000; at += 2000) {
        f.runUntil(at);
        ASSERT_TRUE(f.prompt.open) << "closed while typing, at " << at << " ms";
        f.answer(kPromptKey);
        lastKey = at;
    }
    f.runUntil(lastKey + 14999);
    EXPECT_TRUE(f.prompt.open);
    f.runUntil(lastKey + 15000);
    EXPECT_FALSE(f.prompt.open);
    EXPECT_TRUE(f.system.IsWindowEnabled(f.hwnd));
    EXPECT_FALSE(f.ended());
}

TEST(PasswordPrompt, ProtectionTurnedOffWhileOpenLetsOkEndTheRun) {
    PromptFixture f;
    f.input(WM_KEYDOWN, 'A');
    f.required.reset();
    // With protection now off, OK ends the run without calling the check, as checks stays at 0
    // shows.
    f.answer(kPromptOk);
    f.runUntil(100);
    EXPECT_TRUE(f.ended());
    EXPECT_EQ(f.checks, 0);
}

TEST(PasswordPrompt, AWindowedRunNeverAsks) {
    // Passing false turns off endOnInput, so neither a key nor a click opens the prompt or ends
    // the run.
    PromptFixture f(false);
    f.input(WM_KEYDOWN, 'A');
    f.input(WM_LBUTTONDOWN);
    f.runUntil(500);
    EXPECT_EQ(f.prompt.opens, 0);
    EXPECT_FALSE(f.ended());
}

TEST(PasswordPrompt, ClosingTheSaverFromOutsideClosesThePrompt) {
    PromptFixture f;
    f.input(WM_KEYDOWN, 'A');
    const HWND window = f.prompt.window;
    // WM_CLOSE ends the run, closes the prompt and destroys the prompt window.
    f.system.PostMessage(f.hwnd, WM_CLOSE, 0, 0);  // a signal
    f.runUntil(100);
    EXPECT_TRUE(f.ended());
    EXPECT_FALSE(f.prompt.open);
    EXPECT_FALSE(f.system.IsWindow(window));
}

}  // namespace
}  // namespace vortelle::saver
