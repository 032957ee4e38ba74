/*
 * Checks the engine's trail ring for several designs: how many primitives and words one step
 * takes, how many words the ring keeps, that each step erases exactly the lines drawn TrailLength
 * steps earlier, and that nothing is kept when allocation is disabled. Every case builds a fresh
 * EngineFixture and sets design and parameter fields before start(). It then reads the sizing from
 * engine.trail() and only after that runs steps, whose drawn lines and erases the fixture returns
 * step by step.
 */
#include <gtest/gtest.h>

#include "engine/trail_ring.h"
#include "engine_fixture.h"

namespace vortelle::engine {
namespace {

using testing::EngineFixture;

// One row of the sizing table: the inputs written into the design and parameters, then the
// expected primitivesPerStep, wordsPerStep and trailSize.
struct SizingCase {
    const char* name;
    int symmetry, depth, reflections, trailLength, cheese;
    std::int32_t primitives, wordsPerStep, trailSize;
};

// Sizing follows what one step really draws, whatever values arrive.
TEST(TrailSizing, CountsWhatAStepDraws) {
    // The expected numbers keep two relations: a step takes four words per primitive, or six with
    // Cheese set (14 × 4 = 56, 7200 × 6 = 43200), and the trail holds whole steps only, so 57600
    // is two steps of 28800 even though TrailLength asks for three.
    const SizingCase cases[] = {
        {"segments, 7-fold, 2 steps", 7, 1, 0, 2, 0, 14, 56, 112},
        {"heavy design holds two steps", 100, 4, 9, 3, 0, 7200, 28800, 57600},
        {"wedges beyond a 16-bit word count", 100, 4, 9, 3, 30, 7200, 43200, 43200},
        {"symmetry 0: no mirror images", 0, 2, 0, 10, 0, 2, 8, 80},
        {"trail length 0 keeps one step", 7, 1, 0, 0, 0, 14, 56, 56},
        {"negative trail length keeps one step", 7, 1, 0, -5, 0, 14, 56, 56},
        {"depth 9 draws four levels", 3, 9, 0, 5, 0, 24, 96, 480},
        {"depth 0 draws one level", 3, 0, 0, 5, 0, 6, 24, 120},
        {"negative symmetry draws one copy", -4, 1, 0, 5, 0, 1, 4, 20},
        {"reflections above 9 draw nine", 2, 1, 15, 5, 0, 36, 144, 720},
        {"negative reflections draw one figure", 2, 1, -3, 5, 0, 4, 16, 80},
        {"a step beyond the ring keeps no trail", 1000, 4, 9, 3, 30, 72000, 65536, 0},
    };
    for (const SizingCase& c : cases) {
        EngineFixture f;
        f.design.Symmetry = std::int16_t(c.symmetry);
        f.params().depth = std::int16_t(c.depth);
        f.params().reflections = std::int16_t(c.reflections);
        f.design.TrailLength = std::int16_t(c.trailLength);
        f.design.Cheese = std::int16_t(c.cheese);
        // The sizes are read right after start(), before any step has run.
        f.start();
        const TrailRing& t = f.engine.trail();
        EXPECT_EQ(t.primitivesPerStep(), c.primitives) << c.name;
        EXPECT_EQ(t.wordsPerStep(), c.wordsPerStep) << c.name;
        EXPECT_EQ(t.trailSize(), c.trailSize) << c.name;

        // Whatever the sizing, steps run and never leave the ring.
        const auto steps = f.steps(4);
        ASSERT_EQ(steps.size(), 4u) << c.name;
        // The line count is checked only when a trail exists; the last row, with trailSize 0,
        // still has to run its four steps.
        if (c.trailSize > 0) {
            EXPECT_EQ(std::int32_t(steps[1].lines.size()), c.primitives) << c.name;
        }
        // The write position stays within 0..trailSize, and at 0 when trailSize is 0, even after
        // four steps.
        EXPECT_GE(t.trailIndex(), 0);
        EXPECT_LE(t.trailIndex(), std::max(t.trailSize(), 0));
    }
}

// Every step erases exactly the lines drawn TrailLength steps before it.
TEST(TrailErase, ErasesTheStepDrawnTrailLengthStepsBefore) {
    struct Case {
        int symmetry, depth, reflections, trailLength, cheese;
    };
    // The cases mix symmetry 0 and a Cheese value, and each TrailLength is far below the 40 steps
    // run, so most steps are compared with an earlier one.
    for (const Case& c : {Case{7, 1, 0, 2, 0}, Case{5, 3, 3, 9, 0}, Case{3, 4, 2, 4, 40}, Case{0, 2, 0, 6, 0}}) {
        EngineFixture f;
        f.design.Symmetry = std::int16_t(c.symmetry);
        f.params().depth = std::int16_t(c.depth);
        f.params().reflections = std::int16_t(c.reflections);
        f.design.TrailLength = std::int16_t(c.trailLength);
        f.design.Cheese = std::int16_t(c.cheese);
        f.start();
        const auto steps = f.steps(40);
        ASSERT_EQ(steps.size(), 40u);
        const std::size_t t = std::size_t(c.trailLength);
        for (std::size_t k = 0; k < steps.size(); ++k) {
            if (k < t) {
                // The ring starts cleared: zero-length lines at the origin.
                for (const std::string& e : steps[k].erases) EXPECT_EQ(e.find_first_not_of("0 "), std::string::npos);
            } else {
                // For example, with TrailLength 2, step 5 must erase exactly the lines step 3
                // drew, compared as the fixture's strings.
                EXPECT_EQ(steps[k].erases, steps[k - t].lines) << "step " << k << " symmetry " << c.symmetry;
            }
        }
    }
}

TEST(TrailErase, WithoutABufferNothingIsRecordedOrErased) {
    EngineFixture f;
    // Disabling allocation before start() leaves the ring with no buffer to record into.
    f.engine.trail().disableAllocation();
    f.start();
    const auto steps = f.steps(5);
    ASSERT_EQ(steps.size(), 5u);
    for (const auto& step : steps) {
        EXPECT_TRUE(step.erases.empty());
        // Lines are still drawn on each step, 14 for the fixture's defaults, while erases stay
        // empty and the index stays at 0.
        EXPECT_EQ(step.lines.size(), 14u);
    }
    EXPECT_EQ(f.engine.trail().trailIndex(), 0);
}

}  // namespace
}  // namespace vortelle::engine
