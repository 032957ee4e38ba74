/*
 * Tests of the saver window, driven through a SaverRun on a virtual clock and an in-memory
 * display, and of headless runs, including two pinned golden runs. SaverFixture builds the run
 * with settings from a caller's function and keeps every setting the saver writes in a map.
 * create() must come before any message pumping. runUntil dispatches each timer at its own due
 * time. The tests read the trace records that start with "design " or "step " to count design
 * starts and drawn steps. Headless tests check tick timing and compare the trace and a frame hash
 * against kept values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/scrnsave/screensaver_library.h"
#include "saver/headless_run.h"
#include "saver/saver_run.h"
#include "saver/saver_window.h"
#include "tests/lib/golden.h"

namespace vortelle::saver {
namespace {

using namespace platform;

// A saver window on a virtual clock and an in-memory display.
struct SaverFixture {
    // The members clock, trace and written are declared before run, so they are already built when
    // this initializer hands them to SaverRun; reordering the members would pass unbuilt objects.
    explicit SaverFixture(std::function<void(settings::Parameters&)> load = {}, int width = 640, int height = 480,
                          std::uint32_t seed = 77)
        : run(clock, {.width = width,
                      .height = height,
                      .endOnInput = true,
                      .services = SaverServices{.loadSettings = std::move(load),
                                                .writeSetting = [this](const std::string& key,
                                                                       const std::string& value) { written[key] = value; }},
                      .saver = SaverOptions{seed, trace.get()},
                      .waveDevice = {}}) {}

    // hwnd stays 0 until Create has made the window, so it is read only after that.
    void create() {
        run.Create();
        run.Erase();
        hwnd = run.window();
    }

    // Runs the message loop until the virtual clock reaches `untilMs`.
    void runUntil(std::uint32_t untilMs) {
        // The clock jumps straight to each next timer, never past untilMs. With a 20 ms timer and
        // untilMs 100, it stops at 20, 40, 60, 80 and 100, giving five ticks. A timer due exactly
        // at untilMs still runs, because the loop stops only when the next timer lies beyond it.
        for (;;) {
            system.DispatchPending();
            const auto wait = system.msUntilNextTimer();
            if (!wait || clock.GetTickCount() + *wait > untilMs) break;
            clock.advance(*wait);
        }
        // After the last timer the clock is set to untilMs itself, and anything that became
        // pending is dispatched, so later tests start from that exact time.
        clock.set(untilMs);
        system.DispatchPending();
    }

    int designs() {
        int n = 0;
        // rfind with position 0 only matches at the start, so this counts records that begin with
        // "design ".
        for (const auto& r : trace.lines()) n += r.rfind("design ", 0) == 0;
        return n;
    }
    int stepsTraced() {
        int n = 0;
        for (const auto& r : trace.lines()) n += r.rfind("step ", 0) == 0;
        return n;
    }

    VirtualClock clock;
    testing::MemoryTrace trace;
    std::map<std::string, std::string> written;
    SaverRun run;
    // These references are bound after run is built, because they are declared after it in the
    // member order.
    WindowSystem& system = run.system();
    Display& display = run.display();
    SaverWindow& saver = run.saver();
    HWND hwnd = 0;
};

TEST(SaverWindow, CreationStartsTheDrawingTimerAndAGroupPerTick) {
    SaverFixture f([](settings::Parameters& p) { p.SpeedGroupSize = 5; });
    f.create();
    EXPECT_TRUE(f.saver.engine().inputs().drawingEnabled);
    EXPECT_EQ(f.designs(), 1);
    f.runUntil(100);  // ticks at 20, 40, 60, 80, 100
    // Five ticks of five steps each give 25.
    EXPECT_EQ(f.stepsTraced(), 25);
}

TEST(SaverWindow, GroupSizeZeroOrNegativeDrawsNothing) {
    for (int group : {0, -3}) {
        SaverFixture f([group](settings::Parameters& p) { p.SpeedGroupSize = std::int16_t(group); });
        f.create();
        f.runUntil(200);
        EXPECT_EQ(f.stepsTraced(), 0) << group;
    }
}

// Elapsed time must exceed the refresh interval. The tick at 60000 equals it and starts nothing;
// the tick at 60020 starts the second design.
TEST(SaverWindow, DesignRefreshIsStrict) {
    SaverFixture f;  // Refresh 60 s
    f.create();
    f.runUntil(60000);
    EXPECT_EQ(f.designs(), 1);  // the tick exactly 60000 ms later changes nothing
    f.runUntil(60020);
    EXPECT_EQ(f.designs(), 2);
    EXPECT_EQ(f.saver.lastDesignTick(), 60020u);
}

TEST(SaverWindow, RefreshZeroMeansOneWeek) {
    SaverFixture f([](settings::Parameters& p) {
        p.Refresh = 0;
        p.refreshIntervalMs = settings::RefreshIntervalMs(0);
    });
    f.create();
    // 604800000 ms is 7 × 24 × 3600 × 1000, one week.
    EXPECT_EQ(f.saver.refreshIntervalMs(), 604800000u);
}

TEST(SaverWindow, ColoursAreRecolouredAfterTenSeconds) {
    SaverFixture f;
    f.create();
    f.runUntil(10000);
    EXPECT_EQ(f.saver.lastRecolourTick(), 0u);
    // As with refresh, recolouring needs more than 10000 ms to have passed, so it comes at the
    // 10020 tick.
    f.runUntil(10020);
    EXPECT_EQ(f.saver.lastRecolourTick(), 10020u);
}

TEST(SaverWindow, PauseStopsDrawingAndResumesAtTwentyMilliseconds) {
    SaverFixture f([](settings::Parameters& p) {
        p.SpeedInterval = 100;
        p.SpeedGroupSize = 1;
    });
    f.create();
    f.runUntil(300);
    // With a 100 ms interval and one step per tick, ticks at 100, 200 and 300 give three steps.
    EXPECT_EQ(f.stepsTraced(), 3);
    f.system.EnableWindow(f.hwnd, false);  // a password prompt opened
    EXPECT_TRUE(f.saver.paused());
    f.runUntil(1000);
    EXPECT_EQ(f.stepsTraced(), 3);
    f.system.EnableWindow(f.hwnd, true);
    f.runUntil(1100);
    // After resuming at 1000, ticks at 1020, 1040, 1060, 1080 and 1100 add five steps.
    EXPECT_EQ(f.stepsTraced(), 3 + 5);  // one tick per 20 ms now
}

TEST(SaverWindow, GuardTimerClosesAForgottenPromptAfterFifteenSeconds) {
    SaverFixture f;
    f.create();
    int closes = 0;
    const HWND prompt = f.system.CreateWindow("Vortelle 3.1", 200, 100,
                                              [&](HWND, std::uint32_t m, WPARAM, LPARAM) -> LRESULT {
                                                  closes += m == WM_CLOSE;
                                                  return 0;
                                              });
    ASSERT_NE(prompt, 0);
    // The window is disabled at 1000, so the guard's deadline is 1000 + 15000 = 16000.
    f.clock.set(1000);
    f.system.EnableWindow(f.hwnd, false);
    f.runUntil(15999);
    EXPECT_EQ(closes, 0);
    f.runUntil(16000);
    EXPECT_EQ(closes, 1);
    f.runUntil(40000);
    EXPECT_EQ(closes, 1);  // the guard fires once
}

TEST(SaverWindow, ThroughputIsStoredAtDestruction) {
    SaverFixture quick;
    quick.create();
    quick.system.DestroyWindow(quick.hwnd);
    // At tick 0 no time has passed, and the stored throughput is 0.
    EXPECT_EQ(quick.written["LastSpeed"], "0");  // no time passed

    SaverFixture f;
    f.create();
    f.runUntil(1000);
    const std::uint32_t lines = f.saver.engine().linesDrawn;
    ASSERT_GT(lines, 0u);
    f.system.DestroyWindow(f.hwnd);
    // The run lasted exactly 1000 ms, so lines per second equals the lines drawn.
    EXPECT_EQ(f.written["LastSpeed"], std::to_string(lines));  // lines in one second
    EXPECT_TRUE(f.system.quitPosted());
}

TEST(SaverWindow, ThroughputDoesNotOverflowOnLongDesigns) {
    SaverFixture f;
    f.create();
    // 50,000,000 lines over 10000 ms is 5,000,000 per second. Multiplying 50,000,000 by 1000 first
    // would exceed 32 bits.
    f.saver.engine().linesDrawn = 50'000'000;
    f.clock.set(10000);
    f.system.DestroyWindow(f.hwnd);
    EXPECT_EQ(f.written["LastSpeed"], "5000000");
}

TEST(SaverWindow, LastDesignIsWrittenOnlyOnWideWindows) {
    SaverFixture wide({}, 640, 480);
    wide.create();
    EXPECT_EQ(wide.written["Favorite0"], "Last Design,7,0,100,120,80,8,1,0,11,0,1,0,0,1000,1,1,1");
    SaverFixture narrow({}, 600, 480);
    // Only the width differs between the two fixtures; 600 wide writes no Favorite0.
    narrow.create();
    EXPECT_EQ(narrow.written.count("Favorite0"), 0u);
}

TEST(SaverWindow, PoliteGroupStopsOnMouseInputAndKeysEndTheRun) {
    SaverFixture f([](settings::Parameters& p) { p.SpeedGroupSize = 10; });
    f.create();
    f.runUntil(20);
    EXPECT_EQ(f.stepsTraced(), 10);
    // A mouse message waiting: the first copy of the next step gives way.
    f.system.PostMessage(f.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    // The timer message is peeked and dispatched by hand, so the mouse message is still queued
    // while the step runs. That is what makes the step give way and leave redoPending set.
    f.clock.set(40);
    f.system.PostDueTimers();
    Msg timer;
    ASSERT_TRUE(f.system.PeekMessage(&timer, f.hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
    f.system.DispatchMessage(timer);
    EXPECT_TRUE(f.saver.engine().state().redoPending);
    f.system.DispatchPending();  // the mouse move: its first position
    EXPECT_TRUE(f.system.IsWindow(f.hwnd));
    // Distance is the sum of the axis moves: from (5,5), (6,7) is 1 + 2 = 3, and (7,7) is 2 + 2 =
    // 4.
    f.system.PostMessage(f.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(6, 7));  // 3 pixels away: stays
    f.system.DispatchPending();
    EXPECT_TRUE(f.system.IsWindow(f.hwnd));
    f.system.PostMessage(f.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(7, 7));  // 4 pixels: ends
    f.system.DispatchPending();
    EXPECT_FALSE(f.system.IsWindow(f.hwnd));
}

TEST(SaverWindow, DigitKeysEndTheRunWithoutCapture) {
    // No wave device is given, so audio mode never goes live and a digit ends the run like any
    // key.
    SaverFixture f([](settings::Parameters& p) { p.Audio = 1; });
    f.create();
    EXPECT_FALSE(f.saver.run().audioModeLive);
    f.system.PostMessage(f.hwnd, WM_KEYDOWN, '5', 0);
    f.system.DispatchPending();
    EXPECT_FALSE(f.system.IsWindow(f.hwnd));
}

TEST(SaverWindow, ZeroSizedWindowRunsWithoutFault) {
    // Each pair has a zero width or height; the run must still trace steps.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 300}, std::pair{500, 0}}) {
        SaverFixture f([](settings::Parameters& p) {
            p.Floating = 1;
            p.Splitting = 2;
        }, w, h);
        f.create();
        f.runUntil(200);
        EXPECT_GT(f.stepsTraced(), 0);
    }
}

// Two runs in one process with the same seed draw the same lines: nothing is shared.
TEST(SaverWindow, TwoRunsSideBySideAreIdentical) {
    auto heavy = [](settings::Parameters& p) {
        p.Depth = 3;
        p.Reflections = 3;
        p.Floating = 1;
        p.Migrating = 1;
        p.Cheese = 40;
        p.PotLuck = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
        // A 300 ms refresh puts several designs inside the 2 s run.
        p.refreshIntervalMs = 300;
    };
    SaverFixture a(heavy), b(heavy);
    a.create();
    b.create();
    // The two runs take turns in 20 ms slices, so any shared state between them would show up in
    // their traces.
    for (std::uint32_t t = 20; t <= 2000; t += 20) {
        a.runUntil(t);
        b.runUntil(t);
    }
    EXPECT_GT(a.designs(), 3);
    EXPECT_EQ(a.trace.text(), b.trace.text());
    std::vector<std::uint32_t> frameA(640 * 480), frameB(640 * 480);
    a.display.Present(frameA);
    b.display.Present(frameB);
    EXPECT_EQ(frameA, frameB);
}

TEST(HeadlessRun, TicksArriveAtMultiplesOfTheInterval) {
    testing::MemoryTrace trace;
    HeadlessRunOptions options;
    options.width = 320;
    options.height = 240;
    options.seed = 5;
    options.ticks = 7;
    options.trace = trace.get();
    const HeadlessRunResult result = RunHeadless(options);
    EXPECT_EQ(result.drawingTicks, 7u);
    // Seven ticks at 20 ms each end at 140 ms.
    EXPECT_EQ(result.elapsedMs, 140u);
    EXPECT_EQ(std::count_if(result.frame.begin(), result.frame.end(), [](std::uint32_t p) { return p != 0; }) > 0,
              true);

    HeadlessRunOptions bySeconds = options;
    bySeconds.ticks.reset();
    bySeconds.milliseconds = 1000;
    bySeconds.trace = nullptr;
    // 1000 ms at one tick per 20 ms gives 50 drawing ticks.
    EXPECT_EQ(RunHeadless(bySeconds).drawingTicks, 50u);
}

}  // namespace
}  // namespace vortelle::saver

namespace vortelle::saver {
namespace {

// The kept records are loaded once, when the program starts, from the test data directory.
const testing::GoldenTrace kGolden(VORTELLE_TEST_DATA "/golden/seed4");

// Both golden tests build their options here, so they replay the same run.
HeadlessRunOptions GoldenRunOptions(testing::MemoryTrace& trace) {
    HeadlessRunOptions options;
    options.width = 640;
    options.height = 480;
    options.seed = 4;
    options.ticks = 200;
    options.trace = trace.get();
    options.services.loadSettings = [](settings::Parameters& p) {
        p.Depth = 3;
        p.Reflections = 3;
        p.Floating = 1;
        p.Migrating = 1;
        p.Spin = -7;
        p.ColorBands = 40;
        p.refreshIntervalMs = 1000;  // several designs
    };
    return options;
}

// A golden run: the trace and the frame of seed 4 at 640x480, pinned. A
// change here means the saver draws differently than it did, on this machine
// or on another one; update the values only for an intended change (running
// the test with VORTELLE_WRITE_GOLDEN=1 rewrites the kept records).
TEST(HeadlessRun, GoldenRunIsUnchanged) {
    testing::MemoryTrace trace;
    const HeadlessRunOptions options = GoldenRunOptions(trace);
    const HeadlessRunResult result = RunHeadless(options);
    // Check returns an empty string when the trace matches the kept records and hash.
    EXPECT_EQ(kGolden.Check(trace.text(), 2740498349636283630ull), "");
    // The byte count is the pixel count times 4, because each pixel is a std::uint32_t.
    EXPECT_EQ(testing::Fnv1a(result.frame.data(), result.frame.size() * 4), 16852185944224054283ull);
}

TEST(HeadlessRun, GoldenRunReportsWhereATraceDeparts) {
    testing::MemoryTrace trace;
    const HeadlessRunOptions options = GoldenRunOptions(trace);
    RunHeadless(options);
    std::vector<std::string> records = testing::SplitLines(trace.text());
    ASSERT_GT(records.size(), 100000u);
    EXPECT_EQ(kGolden.FirstDeparture(records).rfind("no departure", 0), 0u);

    std::vector<std::string> early = records;
    // The altered record has index 10, counted from zero, and the report numbers records from one,
    // so it names record 11.
    early[10] += " 1";
    EXPECT_EQ(kGolden.FirstDeparture(early).rfind("record 11 differs", 0), 0u) << kGolden.FirstDeparture(early);

    std::vector<std::string> late = records;
    std::size_t stepRecords = 0, at = 0;
    for (; at < late.size(); ++at)
        if (late[at].rfind("step ", 0) == 0 && ++stepRecords == 2000) break;
    // The altered record lies three past the 2000th "step " record, so the report should place the
    // departure in step 2000.
    late[at + 3] += " 1";
    EXPECT_EQ(kGolden.FirstDeparture(late).rfind("step 2000 differs", 0), 0u) << kGolden.FirstDeparture(late);
}

}  // namespace
}  // namespace vortelle::saver
