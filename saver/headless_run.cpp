/*
 * Drives a SaverRun on a VirtualClock. The constructor creates and erases the window and fixes the
 * tick interval. AdvanceTo pumps the run and jumps the clock straight to its next due work. Finish
 * captures the frame and closes the window. The ended_ flag latches, so AdvanceTo returns false
 * after the end.
 */
#include "saver/headless_run.h"

#include <algorithm>

namespace vortelle::saver {

using namespace platform;

HeadlessRun::HeadlessRun(const HeadlessRunOptions& options)
    : options_(options),
      clock_(0, options.calendarSeconds),
      run_(clock_, {.width = options.width,
                    .height = options.height,
                    .display = options.display,
                    .paletteSize = options.paletteSize,
                    .endOnInput = false,
                    .services = options.services,
                    .saver = SaverOptions{options.seed, options.trace},
                    .waveDevice = options.waveDevice}) {
    run_.Create();
    run_.Erase();
    // The interval is read as 16 bits and kept at least 1, so expectedTicks never divides by zero.
    interval_ = std::max<std::uint32_t>(std::uint16_t(run_.saver().run().params.SpeedInterval), 1);
}

bool HeadlessRun::finished() const {
    return run_.Ended() || (options_.ticks && run_.drawingTicks() >= *options_.ticks);
}

std::uint64_t HeadlessRun::expectedTicks() const {
    std::uint64_t expected = options_.ticks.value_or(0);
    if (options_.milliseconds) {
        // For example, 10000 ms at a 20 ms interval allows 500 ticks.
        const std::uint64_t byTime = *options_.milliseconds / interval_;
        expected = options_.ticks ? std::min(expected, byTime) : byTime;
    }
    return expected;
}

bool HeadlessRun::AdvanceTo(std::uint64_t endMs) {
    const std::uint64_t expected = expectedTicks();
    std::uint64_t reported = run_.drawingTicks();
    while (!ended_ && !finished()) {
        run_.Pump();
        if (finished()) break;
        const std::optional<std::uint32_t> wait = run_.MsUntilNextWork();
        // No pending work means nothing will ever happen again.
        if (!wait) break;
        // Work due after endMs is left unhandled and the clock stays put, so a later call resumes
        // it.
        if (nowMs_ + *wait > endMs) return true;
        nowMs_ += *wait;
        clock_.advance(*wait);
        // Progress is reported once per 500 drawing ticks.
        if (options_.progress && run_.drawingTicks() - reported >= 500) {
            reported = run_.drawingTicks();
            options_.progress(run_.drawingTicks(), expected);
        }
    }
    ended_ = true;
    return false;
}

HeadlessRunResult HeadlessRun::Finish() {
    HeadlessRunResult result;
    const Display& display = run_.display();
    result.width = display.width();
    result.height = display.height();
    result.frame.resize(std::size_t(display.width()) * std::size_t(display.height()));
    display.Present(result.frame);
    result.drawingTicks = run_.drawingTicks();
    result.elapsedMs = clock_.GetTickCount();
    // The run may already have destroyed its window.
    if (run_.system().IsWindow(run_.window())) run_.system().DestroyWindow(run_.window());
    result.throughput = run_.saver().throughput();
    return result;
}

HeadlessRunResult RunHeadless(const HeadlessRunOptions& options) {
    HeadlessRun run(options);
    // Without a time limit, the run goes until its tick limit or its end.
    run.AdvanceTo(options.milliseconds.value_or(UINT64_MAX));
    if (options.progress) options.progress(run.drawingTicks(), run.expectedTicks());
    return run.Finish();
}

}  // namespace vortelle::saver
