/*
 * Tests the pattern engine piece by piece on EngineFixture's in-memory display. It covers the
 * random sequence and truncation helpers, state derived by the setters, motion and step rules,
 * figure drawing read back from the trace, politeness, and the splitting, migrating-depth and
 * floating-centre options. Most tests either set engine state fields directly before one
 * PatternStep, or run two fixtures with the same default seed side by side. In the paired tests
 * the only difference is the one option changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/system/numeric.h"
#include "engine/pattern_engine.h"
#include "engine/random.h"
#include "engine_fixture.h"

namespace vortelle::engine {
using platform::Truncate16;
using platform::Truncate32;

namespace {

using testing::EngineFixture;

TEST(Random, FollowsTheLinearCongruentialSequence) {
    Random random(1);
    EXPECT_EQ(random.NextRandom(), 41);
    EXPECT_EQ(random.NextRandom(), 18467);
    EXPECT_EQ(random.NextRandom(), 6334);
    EXPECT_EQ(random.NextRandom(), 26500);
    // R(n) and Bit draw one number each, even for an empty range.
    Random a(7), b(7);
    // R(0) still consumes one draw, so both generators must end in the same state.
    a.R(0);
    b.NextRandom();
    EXPECT_EQ(a.state(), b.state());
}

TEST(Truncation, TowardZeroWithTheWidthsWrap) {
    EXPECT_EQ(Truncate32(-2.9), -2);
    EXPECT_EQ(Truncate32(2.9), 2);
    // 40000.5 truncates to 40000, which wraps in 16 bits to 40000 - 65536 = -25536. Likewise 2^32
    // + 5 wraps to 5.
    EXPECT_EQ(Truncate16(40000.5), -25536);
    EXPECT_EQ(Truncate32(4294967296.0 + 5.0), 5);
    // Infinities and NaN give 0 rather than a wrapped value.
    for (double odd : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(Truncate32(odd), 0);
}

TEST(Setters, SymmetryZeroAndOne) {
    EngineFixture f;
    // Symmetry 0 turns mirroring off and keeps a whole turn as the sector. Symmetry 1 also keeps
    // the whole turn but mirrors. Symmetry 6 divides the turn by six.
    f.engine.SetSymmetry(0);
    EXPECT_EQ(f.engine.state().mirrorOff, 1);
    EXPECT_DOUBLE_EQ(f.engine.state().sectorAngle, 6.283185307);
    f.engine.SetSymmetry(1);
    EXPECT_EQ(f.engine.state().mirrorOff, 0);
    EXPECT_DOUBLE_EQ(f.engine.state().sectorAngle, 6.283185307);
    f.engine.SetSymmetry(6);
    EXPECT_DOUBLE_EQ(f.engine.state().sectorAngle, 6.283185307 / 6);
}

TEST(Setters, NarrowAreaScalesLineAndSpeed) {
    EngineFixture f(320, 200);
    f.engine.BeginDesign(320, 200, 7);
    f.engine.SetLineSize(100);
    f.engine.SetSpeed(80);
    // On 320x200 both values shrink by the same factor 0.3125: 100 becomes 31.25 and 80 becomes
    // 25. At 1024x768 they stay unscaled.
    EXPECT_DOUBLE_EQ(f.engine.state().lineLength, 31.25);
    EXPECT_EQ(f.engine.state().motionSpeed, 25);
    // Both velocities start up and to the left.
    EXPECT_LT(f.engine.state().velX, 0);
    EXPECT_LT(f.engine.state().velY, 0);

    EngineFixture wide(1024, 768);
    wide.engine.BeginDesign(1024, 768, 7);
    wide.engine.SetLineSize(100);
    wide.engine.SetSpeed(80);
    EXPECT_DOUBLE_EQ(wide.engine.state().lineLength, 100.0);
    EXPECT_EQ(wide.engine.state().motionSpeed, 80);
}

TEST(Setters, BandTableIsAPowerCurve) {
    EngineFixture f;
    f.engine.SetColorBandWidth(10);
    const auto& table = f.engine.state().bandTable;
    // With width 10, entry d equals d/100. With width 0, every entry past index 0 is 1 while entry
    // 0 stays 0.
    EXPECT_EQ(table[0], 0.0);
    for (int d : {1, 37, 50, 100}) EXPECT_NEAR(table[std::size_t(d)], d / 100.0, 1e-12) << d;
    f.engine.SetColorBandWidth(0);
    EXPECT_EQ(table[0], 0.0);
    for (int d : {1, 50, 100}) EXPECT_EQ(table[std::size_t(d)], 1.0) << d;
}

TEST(Setters, StartRotationBySymmetry) {
    // Symmetry above 2: a sector plus a quarter turn, optionally half a sector
    // and another quarter turn either way.
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        EngineFixture f(640, 480, platform::DisplayKind::TrueColor, seed);
        f.engine.BeginDesign(640, 480, 6);
        // For symmetry 6, base is 2π/6 + π/2 ≈ 2.618 and half is π/6 ≈ 0.524. The drawn rotation
        // must match one of the six sums within 1e-12.
        const double base = 6.283185307 / 6 + 1.57079632675;
        const double half = (0.5 / 6) * 6.283185307;
        const double r = f.engine.state().rotation;
        bool found = false;
        for (double h : {0.0, half})
            for (double q : {-1.57079632675, 0.0, 1.57079632675})
                found = found || std::abs(r - (base + h + q)) < 1e-12;
        EXPECT_TRUE(found) << "seed " << seed << " rotation " << r;

        // For symmetry 2 the start rotation only has to lie in [0, 3.33334).
        f.engine.BeginDesign(640, 480, 2);
        EXPECT_GE(f.engine.state().rotation, 0.0);
        EXPECT_LT(f.engine.state().rotation, 3.33334);
    }
}

TEST(Motion, BurstOnACircleMovesOutwards) {
    EngineFixture f;
    f.engine.BeginDesign(640, 480, 7);
    f.engine.SetSpeed(80);
    // Find a seed whose angle draw is 0, so the anchor lands straight above
    // the centre for a negative radius.
    for (std::uint32_t seed = 0; seed < 100000; ++seed) {
        // A separate generator with the same seed predicts the engine's first draw without
        // disturbing f.random.
        Random probe(seed);
        if (probe.R(628) != 0) continue;
        f.random.Seed(seed);
        // Radius -100 with angle draw 0 puts the anchor at (320, 140), 100 pixels above the centre
        // of 640x480.
        f.engine.RandomizeMotion(Relocation::OnCircle(-100));
        EXPECT_EQ(f.engine.state().lineX, 320);
        EXPECT_EQ(f.engine.state().lineY, 240 - 100);
        EXPECT_LE(f.engine.state().velY, 0);  // upwards, away from the centre
        return;
    }
    FAIL() << "no seed draws angle 0";
}

TEST(Step, LineAngleWrapsWithinOneTurn) {
    struct Case {
        double angle, step, expected;
    };
    // 6.25 + 0.1 = 6.35 exceeds one turn, so 6.283185307 is subtracted once; the negative case
    // adds it instead; 1.5 stays inside the turn and is unchanged.
    for (const Case& c : {Case{6.25, 0.1, 6.35 - 6.283185307}, Case{-6.25, -0.1, -6.35 + 6.283185307},
                          Case{1.0, 0.5, 1.5}}) {
        EngineFixture f;
        f.start();
        f.engine.state().lineAngle = c.angle;
        f.engine.state().angleStep = c.step;
        f.engine.PatternStep(f.dc);
        EXPECT_NEAR(f.engine.state().lineAngle, c.expected, 1e-12) << c.angle;
    }
}

TEST(Step, AnchorBouncesAtTheEdgeButTheFarEndDoesNot) {
    EngineFixture f;
    f.start();
    auto& s = f.engine.state();
    // Moving -5 from x 2 would reach -3. The anchor is clamped to 0 and its velocity flips to +5,
    // while the far end is computed from the unclamped -3 plus lineLength at angle 0.
    s.lineX = 2;
    s.velX = -5;
    s.accelX = 0;
    s.lineAngle = 0;
    s.angleStep = 0;
    f.engine.PatternStep(f.dc);
    EXPECT_EQ(s.lineX, 0);
    EXPECT_EQ(s.velX, 5);
    EXPECT_DOUBLE_EQ(s.endX, -3 + s.lineLength);
}

// Figure drawing on a fixed centre, read back from the trace.
struct FigureFixture : EngineFixture {
    std::vector<std::string> draw(Point16 c1, Point16 c2, float rotation) {
        // The centre is fixed at (100,100). Only trace records that start with "line " are kept,
        // with the prefix removed, leaving "x1 y1 x2 y2".
        engine.DrawSymmetricSegment(dc, Point16{100, 100}, c1, c2, rotation);
        std::vector<std::string> lines;
        for (const std::string& r : trace.lines())
            if (r.rfind("line ", 0) == 0) lines.push_back(r.substr(5));
        return lines;
    }
};

TEST(Figure, DepthLevelsUseTheCornersOwnAnglesAtSwappedRadii) {
    FigureFixture f;
    f.engine.SetSymmetry(0);
    f.engine.inputs().params.depth = 4;
    // The three depthScale entries scale levels 2 to 4, and symmetry 0 leaves one line per level.
    // Level 2 traced: corner 1 keeps angle 0 with radius -0.5 × 40 = -20, giving x 80; corner 2
    // keeps angle π/2 with radius -0.5 × 10 = -5, giving y 95.
    f.engine.state().depthScale = {0.5, 0.25, 2.0};
    // r1 = 10 at angle 0, r2 = 40 at angle pi/2.
    const auto lines = f.draw({110, 100}, {100, 140}, 0.0f);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "110 100 100 140");  // level 1: the line itself
    EXPECT_EQ(lines[1], "80 100 100 95");    // level 2: -0.5 x (r2, r1)
    EXPECT_EQ(lines[2], "110 100 100 102");  // level 3: +0.25 x (r2, r1): 10 and 2.5
    EXPECT_EQ(lines[3], "80 100 100 20");    // level 4: -2 x (r1, r2), not swapped
}

TEST(Figure, SymmetryZeroDrawsOneLineAndOneMirrors) {
    FigureFixture zero;
    zero.engine.SetSymmetry(0);
    // Symmetry 0 gives a single line, and symmetry 1 adds its mirror image.
    EXPECT_EQ(zero.draw({110, 100}, {130, 140}, 0.0f).size(), 1u);

    FigureFixture one;
    one.engine.SetSymmetry(1);
    const auto lines = one.draw({110, 100}, {130, 140}, 0.0f);
    ASSERT_EQ(lines.size(), 2u);
    int x1, y1, x2, y2;
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "%d %d %d %d", &x1, &y1, &x2, &y2), 4);
    // The mirror image in the line through the centre at angle 0 (rounding
    // may take a coordinate one pixel toward the centre).
    EXPECT_NEAR(x1, 110, 1);
    EXPECT_NEAR(y1, 100, 1);
    EXPECT_NEAR(x2, 130, 1);
    // (130,140) reflected in the line y = 100 becomes (130,60).
    EXPECT_NEAR(y2, 60, 1);
}

TEST(Figure, CornerOnTheCentreDrawsRadially) {
    FigureFixture f;
    f.engine.SetSymmetry(4);
    const auto lines = f.draw({100, 100}, {130, 140}, 0.0f);
    // Symmetry 4 with mirroring gives 4 × 2 = 8 lines. The far corner is offset (30,40) from the
    // centre, a distance of 50.
    ASSERT_EQ(lines.size(), 8u);
    // Copy 0 lies along the axis at angle 0: from the centre to distance 50.
    EXPECT_EQ(lines[0], "100 100 150 100");
}

TEST(Figure, RotationIsUsedAtSinglePrecision) {
    EngineFixture a, b;
    a.start();
    b.start();
    a.engine.state().rotation = 1.0;
    // A difference of 1e-9 is lost once 1.0 is held as a float, so both traces must match exactly.
    b.engine.state().rotation = 1.0 + 1e-9;
    // A zero step keeps either rotation from moving during the step.
    a.engine.state().rotationStep = b.engine.state().rotationStep = 0;
    a.steps(1);
    b.steps(1);
    EXPECT_EQ(a.trace.text(), b.trace.text());
}

TEST(Figure, DivisorRepeatsDrawingButCountsOnce) {
    EngineFixture f;
    f.params().divisor = 3;
    f.start();
    // Resetting the count makes it cover exactly one step. With divisor 3 it must still equal the
    // 14 lines recorded for that step, not three times that.
    f.engine.linesDrawn = 0;
    const auto steps = f.steps(1);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(f.engine.linesDrawn, steps[0].lines.size());
    EXPECT_EQ(steps[0].lines.size(), 14u);  // Symmetry 7, mirrored, Depth 1
}

TEST(Politeness, WaitingInputAbandonsAndTheRedoMatchesOneCompleteStep) {
    // inputWaiting reports input from call number interruptAfter + 1 onward, so 0 abandons the
    // step at the first check.
    for (int interruptAfter : {0, 1, 5}) {
        EngineFixture interrupted, straight;
        // Both fixtures get identical options and five complete steps, so they start the compared
        // step in the same state.
        for (EngineFixture* f : {&interrupted, &straight}) {
            f->params().depth = 2;
            f->params().reflections = 3;
            f->start();
            f->steps(5);
        }
        int calls = 0;
        interrupted.engine.inputs().inputWaiting = [&] { return calls++ >= interruptAfter; };
        // An abandoned step returns 0 and sets redoPending. Once no input waits, the next step
        // returns 1.
        EXPECT_EQ(interrupted.engine.PatternStep(interrupted.dc), 0);
        EXPECT_TRUE(interrupted.engine.state().redoPending);
        interrupted.engine.inputs().inputWaiting = [] { return false; };
        EXPECT_EQ(interrupted.engine.PatternStep(interrupted.dc), 1);
        EXPECT_EQ(straight.engine.PatternStep(straight.dc), 1);

        // Wherever the step was abandoned, the redone step must leave the trail and anchor exactly
        // as one uninterrupted step does.
        const auto& a = interrupted.engine.trail();
        const auto& b = straight.engine.trail();
        EXPECT_EQ(a.trailIndex(), b.trailIndex());
        EXPECT_TRUE(std::equal(a.words().begin(), a.words().end(), b.words().begin())) << interruptAfter;
        EXPECT_EQ(interrupted.engine.state().lineX, straight.engine.state().lineX);
        EXPECT_EQ(interrupted.engine.state().lineY, straight.engine.state().lineY);
    }
}

TEST(Politeness, OnlyWhenPoliteAndDrawing) {
    EngineFixture f;
    f.params().polite = false;
    f.start();
    f.engine.inputs().inputWaiting = [] { return true; };
    // When not polite, waiting input does not stop the step.
    EXPECT_EQ(f.engine.PatternStep(f.dc), 1);
    f.engine.inputs().drawingEnabled = false;
    f.engine.inputs().params.polite = true;
    const auto before = f.trace.lines().size();
    // With drawing disabled the step returns 1 even when polite with input waiting.
    EXPECT_EQ(f.engine.PatternStep(f.dc), 1);
    EXPECT_EQ(f.trace.lines().size(), before);  // nothing drawn, no step record
}

TEST(Step, SplittingRelocatesEveryIntervalSteps) {
    EngineFixture f;
    f.params().splitting = 3;
    f.start();
    auto& s = f.engine.state();
    // splitCounter runs 1, 2, 0, 1, 2, 0: it wraps every third step.
    for (int step = 1; step <= 9; ++step) {
        f.engine.PatternStep(f.dc);
        EXPECT_EQ(s.splitCounter, step % 3) << step;
    }
}

TEST(Step, SplittingMovesTheLineWhenTheIntervalPasses) {
    // The same run with and without splitting: identical until the interval
    // passes, then the relocated line is elsewhere.
    EngineFixture split, plain;
    split.params().splitting = 3;
    plain.params().splitting = 0;
    split.start();
    plain.start();
    // Both fixtures share seed and design, so the anchors match until the relocation at step 3,
    // after which the drawn lines differ too.
    for (int step = 1; step <= 3; ++step) {
        split.engine.PatternStep(split.dc);
        plain.engine.PatternStep(plain.dc);
        const auto& a = split.engine.state();
        const auto& b = plain.engine.state();
        if (step < 3) {
            EXPECT_EQ(a.lineX, b.lineX) << step;
            EXPECT_EQ(a.lineY, b.lineY) << step;
        } else {
            EXPECT_TRUE(a.lineX != b.lineX || a.lineY != b.lineY);
            EXPECT_NE(testing::SplitSteps(split.trace.lines()).back().lines,
                      testing::SplitSteps(plain.trace.lines()).back().lines);
        }
    }
}

TEST(Step, MigratingDepthsStayWithinBoundsAndStillWithoutIt) {
    EngineFixture still;
    still.params().depth = 3;
    still.start();
    still.steps(50);
    // Without migrating, depthScale keeps its starting values through 50 steps.
    EXPECT_EQ(still.engine.state().depthScale, (std::array<double, 3>{0.5, 0.25, 2.0}));

    EngineFixture moving;
    moving.params().depth = 4;
    moving.params().migrating = true;
    moving.design.Speed = 300;
    moving.start();
    // With the rates set directly, every scale must stay within ±2.2 after 100 steps, and
    // depthScale must equal migratingScale.
    moving.engine.state().migrationRate = {0.3, -0.3, 0.25};
    moving.steps(100);
    for (double scale : moving.engine.state().depthScale) {
        EXPECT_GE(scale, -2.2);
        EXPECT_LE(scale, 2.2);
    }
    EXPECT_EQ(moving.engine.state().depthScale, moving.engine.state().migratingScale);
}

TEST(Step, FloatingCentreStaysOnTheArea) {
    EngineFixture f(300, 200);
    f.params().floating = true;
    f.design.Speed = 300;
    f.start();
    // Bounds are inclusive of the edges and are checked after every one of 2000 steps; ASSERT
    // stops at the first breach.
    for (int i = 0; i < 2000; ++i) {
        f.engine.PatternStep(f.dc);
        const auto& s = f.engine.state();
        ASSERT_GE(s.floatX, 0);
        ASSERT_LE(s.floatX, 300);
        ASSERT_GE(s.floatY, 0);
        ASSERT_LE(s.floatY, 200);
    }
}

}  // namespace
}  // namespace vortelle::engine
