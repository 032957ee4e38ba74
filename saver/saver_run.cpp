/*
 * Builds one saving run and drives it through its window system. The saver window's messages reach
 * the screen-saver library through a lambda. Pump delivers returned sound buffers before
 * dispatching. The waits of timers and buffers combine into one.
 */
#include "saver/saver_run.h"

#include <algorithm>
#include <string>

#include "resources/string_table.h"

namespace vortelle::saver {

using namespace platform;

namespace {

// The services are taken by value, so the caller's copy keeps its own wave input and only the
// saver sees the run's.
SaverServices withWaveInput(SaverServices services, WaveInput& input) {
    services.waveInput = &input;
    return services;
}

}  // namespace

// Negative sizes become 0. The default procedure reads library_ on each message, so a library
// swapped in later takes over. waveInput_ is declared before saver_, so it exists when its address
// is passed on.
SaverRun::SaverRun(Clock& clock, SaverRunOptions options)
    : system_(clock),
      display_(std::max(options.width, 0), std::max(options.height, 0), options.display, options.paletteSize),
      library_(std::make_unique<ScreenSaverLibrary>(system_, options.endOnInput)),
      waveInput_(system_, std::move(options.waveDevice)),
      saver_(system_, display_,
             [this](HWND h, std::uint32_t m, WPARAM w, LPARAM l) { return library_->DefScreenSaverProc(h, m, w, l); },
             withWaveInput(std::move(options.services), waveInput_), options.saver) {}

// The wake callback is emptied before the members are destroyed.
SaverRun::~SaverRun() { waveInput_.SetWake({}); }

void SaverRun::Create() {
    // A second call does nothing while a window is held.
    if (hwnd_ != 0) return;
    hwnd_ = system_.CreateWindow(std::string(resources::kDisplayName) + " saver", display_.width(), display_.height(),
                                 [this](HWND h, std::uint32_t m, WPARAM w, LPARAM l) {
                                     // Drawing ticks are counted before the saver handles them,
                                     // including ticks that onDrawingTick skips while busy.
                                     if (m == WM_TIMER && w == kDrawingTimer) ++drawingTicks_;
                                     return saver_.ScreenSaverProc(h, m, w, l);
                                 });
}

void SaverRun::Erase() {
    if (system_.IsWindow(hwnd_)) system_.SendMessage(hwnd_, WM_ERASEBKGND, 0, 0);
}

void SaverRun::Pump() {
    waveInput_.Deliver();
    system_.DispatchPending();
}

std::optional<std::uint32_t> SaverRun::MsUntilNextWork() const {
    std::optional<std::uint32_t> wait = system_.msUntilNextTimer();
    // With both due, the sooner wins: a 30 ms timer and a 12 ms buffer give 12.
    if (const std::optional<std::uint32_t> buffer = waveInput_.MsUntilNextBuffer())
        wait = wait ? std::min(*wait, *buffer) : *buffer;
    return wait;
}

void SaverRun::Close() {
    if (system_.IsWindow(hwnd_)) system_.PostMessage(hwnd_, WM_CLOSE, 0, 0);
    // At most 16 pumps, so a close that never posts quit cannot loop forever.
    for (int i = 0; i < 16 && !system_.quitPosted(); ++i) Pump();
}

ScreenSaverLibrary& SaverRun::ResetLibrary(bool endOnInput) {
    library_ = std::make_unique<ScreenSaverLibrary>(system_, endOnInput);
    return *library_;
}

}  // namespace vortelle::saver
