#include "saver/headless_run.h"

#include <algorithm>

#include "platform/scrnsave/screensaver_library.h"
#include "resources/string_table.h"

namespace vortelle::saver {

using namespace platform;

HeadlessRunResult RunHeadless(const HeadlessRunOptions& options) {
    VirtualClock clock(0, options.calendarSeconds);
    WindowSystem system(clock);
    Display display(std::max(options.width, 0), std::max(options.height, 0), options.display, options.paletteSize);
    ScreenSaverLibrary library(system, /*endOnInput=*/false);
    WaveInput waveInput(system, options.waveDevice);
    SaverServices services = options.services;
    services.waveInput = &waveInput;
    SaverWindow saver(
        system, display,
        [&library](HWND h, std::uint32_t m, WPARAM w, LPARAM l) { return library.DefScreenSaverProc(h, m, w, l); },
        services, SaverOptions{options.seed, options.trace});

    std::uint64_t drawingTicks = 0;
    WindowProc counting = [&](HWND h, std::uint32_t m, WPARAM w, LPARAM l) {
        if (m == WM_TIMER && w == kDrawingTimer) ++drawingTicks;
        return saver.ScreenSaverProc(h, m, w, l);
    };
    const HWND hwnd = system.CreateWindow(std::string(resources::kDisplayName) + " saver", display.width(),
                                          display.height(), counting);
    system.SendMessage(hwnd, WM_ERASEBKGND, 0, 0);

    const std::uint32_t interval = std::max<std::uint32_t>(std::uint16_t(saver.run().params.SpeedInterval), 1);
    std::uint64_t expected = options.ticks.value_or(0);
    if (options.milliseconds) {
        const std::uint64_t byTime = *options.milliseconds / interval;
        expected = options.ticks ? std::min(expected, byTime) : byTime;
    }
    const std::uint64_t endMs = options.milliseconds.value_or(UINT64_MAX);
    std::uint64_t nowMs = 0;

    auto finished = [&] {
        return system.quitPosted() || (options.ticks && drawingTicks >= *options.ticks);
    };
    std::uint64_t reported = 0;
    while (!finished()) {
        // Buffers due now are posted ahead of the timers DispatchPending posts.
        waveInput.Deliver();
        system.DispatchPending();
        if (finished()) break;
        std::optional<std::uint32_t> wait = system.msUntilNextTimer();
        if (const std::optional<std::uint32_t> buffer = waveInput.MsUntilNextBuffer())
            wait = wait ? std::min(*wait, *buffer) : *buffer;
        if (!wait) break;
        if (nowMs + *wait > endMs) break;
        nowMs += *wait;
        clock.advance(*wait);
        if (options.progress && drawingTicks - reported >= 500) {
            reported = drawingTicks;
            options.progress(drawingTicks, expected);
        }
    }
    if (options.progress) options.progress(drawingTicks, expected);

    HeadlessRunResult result;
    result.width = display.width();
    result.height = display.height();
    result.frame.resize(std::size_t(display.width()) * std::size_t(display.height()));
    display.Present(result.frame);
    result.drawingTicks = drawingTicks;
    result.elapsedMs = clock.GetTickCount();
    system.DestroyWindow(hwnd);
    result.throughput = saver.throughput();
    return result;
}

}  // namespace vortelle::saver
