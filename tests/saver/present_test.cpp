// Whole saving runs presented the way the host presents them: only the
// changes, after every tick. What reaches the screen must be what a full
// present of the frame would show, on both display kinds, through palette
// animation, recolouring by design starts, and clears; and heavy ticks drawn
// on several threads must leave the same frames as one thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gdi/display.h"
#include "platform/scrnsave/screensaver_library.h"
#include "saver/saver_run.h"
#include "settings/favourites.h"

namespace vortelle::platform {
namespace {

// A saving run driven tick by tick on a virtual clock.
struct PresentedRun {
    PresentedRun(DisplayKind kind, int width, int height, int threads, std::function<void(settings::Parameters&)> load)
        : run(clock, {.width = width,
                      .height = height,
                      .display = kind,
                      .services = saver::SaverServices{.loadSettings = std::move(load)},
                      .saver = saver::SaverOptions{4242u, nullptr},
                      .waveDevice = {}}) {
        display.setRasterThreads(threads);
        run.Create();
        run.Erase();
    }
    // Dispatches up to the next timer; false when none is left.
    bool tick() {
        const auto wait = run.MsUntilNextWork();
        if (!wait) return false;
        clock.advance(*wait);
        run.Pump();
        return true;
    }
    std::vector<std::uint32_t> full() const {
        std::vector<std::uint32_t> out(std::size_t(display.width()) * std::size_t(display.height()));
        display.Present(out);
        return out;
    }

    VirtualClock clock;
    saver::SaverRun run;
    Display& display = run.display();
    saver::SaverWindow& saver = run.saver();
};

// Designs every 1.5 s with every field drawn at random: palette modes
// (flowing, wild, static, the fixed cube) change from design to design, each
// start clears the frame, and the 10-second colour steps come round too.
void restless(settings::Parameters& p) {
    p.refreshIntervalMs = 1500;
    p.ColorRotation = settings::kRandomMarker;
    p.ColorBands = settings::kRandomMarker;
    p.PenWidth = 2;
    p.TrailLength = 60;
}

TEST(PresentChanges, EveryTickOfALongRunReachesTheScreenAsAFullPresentWould) {
    for (const DisplayKind kind : {DisplayKind::Palette, DisplayKind::TrueColor}) {
        PresentedRun run(kind, 400, 260, 2, restless);
        const std::ptrdiff_t pitch = run.display.width();
        std::vector<std::uint32_t> screen(std::size_t(pitch) * std::size_t(run.display.height()), 0x5A5A5Au);
        std::vector<DamageRect> rects;
        std::uint64_t partial = 0, whole = 0;
        for (int tick = 0; tick < 1300 && run.tick(); ++tick) {  // 26 s of saver time
            // Only the rectangles reach the screen: copy them from the target.
            std::vector<std::uint32_t> target = screen;
            if (run.display.PresentChanges(target.data(), pitch, rects)) ++whole; else ++partial;
            for (const DamageRect& r : rects) {
                for (int y = r.top; y < r.bottom; ++y)
                    std::copy(target.begin() + y * pitch + r.left, target.begin() + y * pitch + r.right,
                              screen.begin() + y * pitch + r.left);
            }
            ASSERT_EQ(screen, run.full()) << "tick " << tick << (kind == DisplayKind::Palette ? " palette" : " true colour");
        }
        // Most presents were partial: the damage tracking did its part.
        EXPECT_GT(partial, whole);
    }
}

TEST(PresentChanges, HeavyTicksOnTwoThreadsDrawTheSameFramesAsOne) {
    auto heavy = [](settings::Parameters& p) {
        p.Symmetry = 100;
        p.Depth = 4;
        p.Reflections = 9;
        p.LineSize = 320;
    };
    for (const DisplayKind kind : {DisplayKind::Palette, DisplayKind::TrueColor}) {
        PresentedRun one(kind, 640, 360, 1, heavy);
        PresentedRun two(kind, 640, 360, 2, heavy);
        for (int tick = 0; tick < 40; ++tick) {
            ASSERT_TRUE(one.tick());
            ASSERT_TRUE(two.tick());
            ASSERT_EQ(one.full(), two.full()) << "tick " << tick;
        }
    }
}

}  // namespace
}  // namespace vortelle::platform
