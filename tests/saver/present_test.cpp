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
#include "tests/lib/ticked_run.h"
#include "settings/favourites.h"

namespace vortelle::platform {
namespace {

using testing::RestlessDesigns;
using testing::TickedRun;

TEST(PresentChanges, EveryTickOfALongRunReachesTheScreenAsAFullPresentWould) {
    for (const DisplayKind kind : {DisplayKind::Palette, DisplayKind::TrueColor}) {
        TickedRun run(kind, 400, 260, RestlessDesigns, 2);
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
        TickedRun one(kind, 640, 360, heavy, 1);
        TickedRun two(kind, 640, 360, heavy, 2);
        for (int tick = 0; tick < 40; ++tick) {
            ASSERT_TRUE(one.tick());
            ASSERT_TRUE(two.tick());
            ASSERT_EQ(one.full(), two.full()) << "tick " << tick;
        }
    }
}

}  // namespace
}  // namespace vortelle::platform
