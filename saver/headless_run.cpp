#include "saver/headless_run.h"

#include <algorithm>

#include "saver/saver_run.h"

namespace vortelle::saver {

using namespace platform;

HeadlessRunResult RunHeadless(const HeadlessRunOptions& options) {
    VirtualClock clock(0, options.calendarSeconds);
    SaverRun run(clock, {.width = options.width,
                         .height = options.height,
                         .display = options.display,
                         .paletteSize = options.paletteSize,
                         .endOnInput = false,
                         .services = options.services,
                         .saver = SaverOptions{options.seed, options.trace},
                         .waveDevice = options.waveDevice});
    run.Create();
    run.Erase();

    const std::uint32_t interval = std::max<std::uint32_t>(std::uint16_t(run.saver().run().params.SpeedInterval), 1);
    std::uint64_t expected = options.ticks.value_or(0);
    if (options.milliseconds) {
        const std::uint64_t byTime = *options.milliseconds / interval;
        expected = options.ticks ? std::min(expected, byTime) : byTime;
    }
    const std::uint64_t endMs = options.milliseconds.value_or(UINT64_MAX);
    std::uint64_t nowMs = 0;

    auto finished = [&] { return run.Ended() || (options.ticks && run.drawingTicks() >= *options.ticks); };
    std::uint64_t reported = 0;
    while (!finished()) {
        run.Pump();
        if (finished()) break;
        const std::optional<std::uint32_t> wait = run.MsUntilNextWork();
        if (!wait) break;
        if (nowMs + *wait > endMs) break;
        nowMs += *wait;
        clock.advance(*wait);
        if (options.progress && run.drawingTicks() - reported >= 500) {
            reported = run.drawingTicks();
            options.progress(run.drawingTicks(), expected);
        }
    }
    if (options.progress) options.progress(run.drawingTicks(), expected);

    HeadlessRunResult result;
    const Display& display = run.display();
    result.width = display.width();
    result.height = display.height();
    result.frame.resize(std::size_t(display.width()) * std::size_t(display.height()));
    display.Present(result.frame);
    result.drawingTicks = run.drawingTicks();
    result.elapsedMs = clock.GetTickCount();
    run.system().DestroyWindow(run.window());
    result.throughput = run.saver().throughput();
    return result;
}

}  // namespace vortelle::saver
