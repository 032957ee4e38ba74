// A saving run on a virtual clock and an in-memory display: no display
// server, and the same seed gives the same frame and trace on every machine.
// The window is created at tick 0, gets one WM_ERASEBKGND, and its drawing
// timer's k-th tick arrives at k × SpeedInterval ms. A recorded buffer that
// returns in the same millisecond as a tick is handled before the tick.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/trace.h"
#include "platform/gdi/display.h"
#include "platform/audio/wave_input.h"
#include "saver/saver_run.h"
#include "saver/saver_window.h"

namespace vortelle::saver {

struct HeadlessRunOptions {
    int width = 1280;
    int height = 720;
    platform::DisplayKind display = platform::DisplayKind::Palette;
    int paletteSize = 256;
    std::optional<std::uint32_t> seed;
    // Stop after this many drawing ticks, or when the virtual clock reaches
    // this many milliseconds, whichever comes first.
    std::optional<std::uint64_t> ticks;
    std::optional<std::uint64_t> milliseconds;
    std::int64_t calendarSeconds = 0;  // the calendar the seed is taken from without a seed
    engine::Trace* trace = nullptr;
    SaverServices services;
    // The wave-input device the run records from (an audio file); none without it.
    std::function<std::unique_ptr<platform::WaveDevice>()> waveDevice;
    // Called now and then with the ticks done and the ticks expected.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

struct HeadlessRunResult {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> frame;  // 0x00RRGGBB, the last frame before the window closed
    std::uint64_t drawingTicks = 0;
    std::uint32_t elapsedMs = 0;
    std::uint32_t throughput = 0;  // lines per second, as stored in LastSpeed
};

HeadlessRunResult RunHeadless(const HeadlessRunOptions& options);

// The same run, driven by its caller a stretch of virtual time at a time, so
// it can take the display's frame at the moments it chooses (a video's
// frames). RunHeadless is AdvanceTo(the end), then Finish.
class HeadlessRun {
public:
    explicit HeadlessRun(const HeadlessRunOptions& options);
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    // Handles every event due at or before `ms` of virtual time. False once
    // the run has ended (its window quit, the tick limit was reached, or
    // nothing will ever happen again); the display then stays as it is.
    bool AdvanceTo(std::uint64_t ms);
    // The drawing tick's interval, from the settings the run loaded.
    std::uint32_t intervalMs() const { return interval_; }
    std::uint64_t drawingTicks() const { return run_.drawingTicks(); }
    // The ticks the options' limits allow.
    std::uint64_t expectedTicks() const;
    // The display as it stands, 0x00RRGGBB, width × height.
    void Present(std::span<std::uint32_t> out) const { run_.display().Present(out); }
    // Closes the window; the result holds the last frame.
    HeadlessRunResult Finish();

private:
    bool finished() const;

    HeadlessRunOptions options_;
    platform::VirtualClock clock_;
    SaverRun run_;
    std::uint32_t interval_ = 1;
    std::uint64_t nowMs_ = 0;
    bool ended_ = false;
};

}  // namespace vortelle::saver
