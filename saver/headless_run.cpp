#include "saver/headless_run.h"

#include <algorithm>

#include "resources/string_table.h"

namespace vortelle::saver {

using namespace platform;

HeadlessRun::HeadlessRun(const HeadlessRunOptions& options)
    : options_(options),
      clock_(0, options.calendarSeconds),
      system_(clock_),
      display_(std::max(options.width, 0), std::max(options.height, 0), options.display, options.paletteSize) {
    library_ = std::make_unique<ScreenSaverLibrary>(system_, /*endOnInput=*/false);
    waveInput_ = std::make_unique<WaveInput>(system_, options.waveDevice);
    SaverServices services = options.services;
    services.waveInput = waveInput_.get();
    saver_ = std::make_unique<SaverWindow>(
        system_, display_,
        [library = library_.get()](HWND h, std::uint32_t m, WPARAM w, LPARAM l) {
            return library->DefScreenSaverProc(h, m, w, l);
        },
        services, SaverOptions{options.seed, options.trace});

    WindowProc counting = [this](HWND h, std::uint32_t m, WPARAM w, LPARAM l) {
        if (m == WM_TIMER && w == kDrawingTimer) ++drawingTicks_;
        return saver_->ScreenSaverProc(h, m, w, l);
    };
    hwnd_ = system_.CreateWindow(std::string(resources::kDisplayName) + " saver", display_.width(),
                                 display_.height(), counting);
    system_.SendMessage(hwnd_, WM_ERASEBKGND, 0, 0);
    interval_ = std::max<std::uint32_t>(std::uint16_t(saver_->run().params.SpeedInterval), 1);
}

HeadlessRun::~HeadlessRun() {
    if (hwnd_ != 0 && system_.IsWindow(hwnd_)) system_.DestroyWindow(hwnd_);
}

bool HeadlessRun::finished() const {
    return system_.quitPosted() || (options_.ticks && drawingTicks_ >= *options_.ticks);
}

std::uint64_t HeadlessRun::expectedTicks() const {
    std::uint64_t expected = options_.ticks.value_or(0);
    if (options_.milliseconds) {
        const std::uint64_t byTime = *options_.milliseconds / interval_;
        expected = options_.ticks ? std::min(expected, byTime) : byTime;
    }
    return expected;
}

bool HeadlessRun::AdvanceTo(std::uint64_t endMs) {
    const std::uint64_t expected = expectedTicks();
    std::uint64_t reported = drawingTicks_;
    while (!ended_ && !finished()) {
        // Buffers due now are posted ahead of the timers DispatchPending posts.
        waveInput_->Deliver();
        system_.DispatchPending();
        if (finished()) break;
        std::optional<std::uint32_t> wait = system_.msUntilNextTimer();
        if (const std::optional<std::uint32_t> buffer = waveInput_->MsUntilNextBuffer())
            wait = wait ? std::min(*wait, *buffer) : *buffer;
        if (!wait) {
            ended_ = true;
            break;
        }
        if (nowMs_ + *wait > endMs) return true;
        nowMs_ += *wait;
        clock_.advance(*wait);
        if (options_.progress && drawingTicks_ - reported >= 500) {
            reported = drawingTicks_;
            options_.progress(drawingTicks_, expected);
        }
    }
    ended_ = true;
    return false;
}

HeadlessRunResult HeadlessRun::Finish() {
    HeadlessRunResult result;
    result.width = display_.width();
    result.height = display_.height();
    result.frame.resize(std::size_t(display_.width()) * std::size_t(display_.height()));
    display_.Present(result.frame);
    result.drawingTicks = drawingTicks_;
    result.elapsedMs = clock_.GetTickCount();
    if (hwnd_ != 0 && system_.IsWindow(hwnd_)) system_.DestroyWindow(hwnd_);
    hwnd_ = 0;
    result.throughput = saver_->throughput();
    return result;
}

HeadlessRunResult RunHeadless(const HeadlessRunOptions& options) {
    HeadlessRun run(options);
    run.AdvanceTo(options.milliseconds.value_or(UINT64_MAX));
    if (options.progress) options.progress(run.drawingTicks(), run.expectedTicks());
    return run.Finish();
}

}  // namespace vortelle::saver
