// A whole saving run driven tick by tick on a virtual clock, for the tests
// that present every tick the way a host does; and the restless design that
// exercises every palette mode, recolouring and clear on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/gdi/display.h"
#include "platform/system/clock.h"
#include "saver/saver_run.h"
#include "settings/favourites.h"
#include "engine/trace.h"

namespace vortelle::testing {

struct TickedRun {
    // threads: the display's drawing threads, when the test fixes them;
    // trace: where the run's records go, when the test reads them.
    TickedRun(platform::DisplayKind kind, int width, int height, std::function<void(settings::Parameters&)> load,
              std::optional<int> threads = std::nullopt, engine::Trace* trace = nullptr)
        : run(clock, {.width = width,
                      .height = height,
                      .display = kind,
                      .services = saver::SaverServices{.loadSettings = std::move(load)},
                      .saver = saver::SaverOptions{4242u, trace},
                      .waveDevice = {}}) {
        if (threads) run.display().setRasterThreads(*threads);
        run.Create();
        run.Erase();
    }
    // Dispatches up to the next timer or sound buffer; false when none is left.
    bool tick() {
        const auto wait = run.MsUntilNextWork();
        if (!wait) return false;
        clock.advance(*wait);
        run.Pump();
        return true;
    }
    // The whole frame as a full present shows it.
    std::vector<std::uint32_t> full() const {
        std::vector<std::uint32_t> out(std::size_t(display.width()) * std::size_t(display.height()));
        display.Present(out);
        return out;
    }

    platform::VirtualClock clock;
    saver::SaverRun run;
    platform::Display& display = run.display();
};

// Designs every 1.5 s with every field drawn at random: palette modes
// (flowing, wild, static, the fixed cube) change from design to design, each
// start recolours the palette and clears the frame, and the 10-second colour
// steps come round too.
inline void RestlessDesigns(settings::Parameters& p) {
    p.refreshIntervalMs = 1500;
    p.ColorRotation = settings::kRandomMarker;
    p.ColorBands = settings::kRandomMarker;
    p.PenWidth = 2;
    p.TrailLength = 60;
}

}  // namespace vortelle::testing
