// One saving run, assembled once for every host: its window system, display,
// screen-saver library, wave input and saver window. The host supplies the
// clock, shows the display's changes and turns its input into posted
// messages; the run does the rest.
//
//   SaverRun run(clock, options);   // everything built, no window yet
//   run.Create();                   // WM_CREATE: settings, palette, first design, timers
//   run.Erase();                    // WM_ERASEBKGND, once the window can be seen
//   while (!run.Ended()) { run.Pump(); wait for input or run.MsUntilNextWork(); }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/audio/wave_input.h"
#include "platform/gdi/display.h"
#include "platform/scrnsave/screensaver_library.h"
#include "platform/system/clock.h"
#include "platform/system/messages.h"
#include "saver/saver_window.h"

namespace vortelle::saver {

struct SaverRunOptions {
    int width = 1280;
    int height = 720;
    platform::DisplayKind display = platform::DisplayKind::Palette;
    int paletteSize = 256;
    // False for a run watched in an ordinary window or another program's
    // window, which only closing ends.
    bool endOnInput = false;
    SaverServices services;  // its wave input is the run's own
    SaverOptions saver;
    // The device the Audio setting records from; none without it.
    std::function<std::unique_ptr<platform::WaveDevice>()> waveDevice;
};

class SaverRun {
public:
    SaverRun(platform::Clock& clock, SaverRunOptions options);
    SaverRun(const SaverRun&) = delete;
    SaverRun& operator=(const SaverRun&) = delete;
    ~SaverRun();

    // Creates the saver window (WM_CREATE starts the run).
    void Create();
    // The window's first WM_ERASEBKGND.
    void Erase();

    // Dispatches what is due. Sound buffers that have returned are handed
    // to the recorder before the timers that fall due now, so a buffer that
    // returns in the same millisecond as a drawing tick is heard first.
    void Pump();
    // Milliseconds until a timer or a sound buffer is due; nothing when only
    // input or a close can wake the run.
    std::optional<std::uint32_t> MsUntilNextWork() const;
    // The saver window is gone (the message loop's quit was posted).
    bool Ended() const { return system_.quitPosted(); }
    // Closes the saver window as any close does (its destruction stores
    // LastSpeed) and dispatches until the run has ended.
    void Close();

    // A library in place of the one the run started with (a window that
    // takes the input grabs later ends on input).
    platform::ScreenSaverLibrary& ResetLibrary(bool endOnInput);

    platform::WindowSystem& system() { return system_; }
    platform::Display& display() { return display_; }
    const platform::Display& display() const { return display_; }
    platform::ScreenSaverLibrary& library() { return *library_; }
    platform::WaveInput& waveInput() { return waveInput_; }
    SaverWindow& saver() { return saver_; }
    platform::HWND window() const { return hwnd_; }
    // Drawing ticks dispatched so far.
    std::uint64_t drawingTicks() const { return drawingTicks_; }

private:
    platform::WindowSystem system_;
    platform::Display display_;
    std::unique_ptr<platform::ScreenSaverLibrary> library_;
    platform::WaveInput waveInput_;
    SaverWindow saver_;
    platform::HWND hwnd_ = 0;
    std::uint64_t drawingTicks_ = 0;
};

}  // namespace vortelle::saver
