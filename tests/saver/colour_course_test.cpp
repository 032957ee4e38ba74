/*
 * Tests the saver's colour stepping and palette handling. Bounce reflects a channel value that has
 * left its limits and flips its step. AdvanceColourCourse moves the three channels each frame, and
 * ChooseStepRanges and DrawStep pick step ranges and steps from a seeded engine::Random.
 * ComputeLineColour turns the course into a line colour through the loudness gain and the band
 * table. The palette functions create, cycle and switch the device palette. A second Random with
 * the same seed reveals which draw each channel took, and the RunFixture tests drive whole runs
 * and read the pen records from the trace.
 */
#include <gtest/gtest.h>

#include "run_fixture.h"
#include "saver/colour_course.h"
#include "saver/palette.h"

namespace vortelle::saver {
namespace {

using platform::Display;
using platform::DisplayKind;

TEST(Bounce, LandsInsideTheLimitsByTheRemainderRule) {
    struct Case {
        int min, max, value, step, expected, expectedStep;
    };
    // Worked example for the first case: 260 is 5 over 255, so the value reflects to 255 - 5 = 250
    // and step 10 becomes -10.
    const Case cases[] = {
        {0, 255, 260, 10, 250, -10},   // over the top by 5
        {0, 255, -7, -9, 7, 9},        // under the bottom by 7
        {10, 11, 610, 600, 10, -600},  // step far larger than the width: 11 - (599 mod 2)
        {100, 200, 150, 3, 150, 3},    // inside: untouched
    };
    // Each case must land inside the limits, with the step's sign flipped exactly once when a
    // reflection happened.
    for (const Case& c : cases) {
        int v = c.value;
        std::int16_t step = std::int16_t(c.step);
        Bounce(v, step, ChannelLimits{c.min, c.max});
        EXPECT_GE(v, c.min);
        EXPECT_LE(v, c.max);
        EXPECT_EQ(v, c.expected) << c.value;
        EXPECT_EQ(step, c.expectedStep) << c.value;
    }
    // From below: (10 - (-590)) mod 2 + 10 = 10, inside, one flip only.
    int v = -590;
    std::int16_t step = -600;
    Bounce(v, step, ChannelLimits{10, 11});
    EXPECT_EQ(v, 10);
    EXPECT_EQ(step, 600);
}

// The limits 10 to 11 are one apart. From 10 a step of 1 reaches 11. The next step overshoots to
// 12, which reflects to 10 and flips the step, so the value alternates.
TEST(ColourCourse, NarrowChannelAlternatesOrRests) {
    const ColourLimits limits{{10, 11}, {0, 255}, {0, 255}};
    ColourCourse course;
    course.red = ColourChannel{10, 1, 0, 0, 0};
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        AdvanceColourCourse(course, limits, false);
        seen.push_back(course.red.value);
    }
    EXPECT_EQ(seen, (std::vector<int>{11, 10, 11, 10, 11, 10}));
    // With a zero step, 11 stays at 11 because nothing pushes it outside the limits.
    course.red = ColourChannel{11, 0, 0, 0, 0};
    AdvanceColourCourse(course, limits, false);
    EXPECT_EQ(course.red.value, 11);
}

// Over ten advances, a channel with a zero step moves once only when sound is on, from 100 to 99,
// and never without sound.
TEST(ColourCourse, ZeroStepCreepsDownOnlyWithSound) {
    const ColourLimits limits{{0, 255}, {0, 255}, {0, 255}};
    ColourCourse quiet, live;
    quiet.red = live.red = ColourChannel{100, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) {
        AdvanceColourCourse(quiet, limits, false);
        AdvanceColourCourse(live, limits, true);
    }
    EXPECT_EQ(quiet.red.value, 100);
    EXPECT_EQ(live.red.value, 99);  // once in ten steps
}

// redDraw, greenDraw and blueDraw give the index into draws of the value each channel consumed,
// which shows the draw order for each style.
TEST(StepRanges, DrawOrderAndRangesByStyle) {
    struct Case {
        int snazziness;
        // Which draw (0, 1, 2) each channel takes, and its modulus and offset.
        int redDraw, greenDraw, blueDraw;
        int redMod, redOff, otherMod, otherOff;
    };
    const Case cases[] = {
        {0, 0, 1, 2, 4, 2, 4, 2},
        {1, 0, 1, 2, 10, 5, 10, 5},
        {2, 0, 1, 2, 18, 10, 18, 10},
        {3, 2, 0, 1, 140, 30, 10, 5},  // red stripes: green, blue, then red
        {6, 0, 1, 2, 110, 20, 110, 20},
    };
    for (const Case& c : cases) {
        // Both generators share seed 99, so probe's first three values are the ones
        // ChooseStepRanges takes from random.
        engine::Random random(99), probe(99);
        const int draws[3] = {probe.NextRandom(), probe.NextRandom(), probe.NextRandom()};
        ColourCourse course;
        ChooseStepRanges(course, c.snazziness, random, false);
        // For snazziness 3, red takes the third draw: draws[2] % 140 + 30, which lies between 30
        // and 169.
        EXPECT_EQ(course.red.range, draws[c.redDraw] % c.redMod + c.redOff) << c.snazziness;
        EXPECT_EQ(course.green.range, draws[c.greenDraw] % c.otherMod + c.otherOff) << c.snazziness;
        EXPECT_EQ(course.blue.range, draws[c.blueDraw] % c.otherMod + c.otherOff) << c.snazziness;
    }
    // Green stripes: red, blue, then green.
    engine::Random random(5), probe(5);
    const int r = probe.NextRandom(), b = probe.NextRandom(), g = probe.NextRandom();
    ColourCourse course;
    // Style 4 draws red, then blue, then green, and gives green the wide range of 140 plus 30.
    ChooseStepRanges(course, 4, random, false);
    EXPECT_EQ(course.red.range, r % 10 + 5);
    EXPECT_EQ(course.blue.range, b % 10 + 5);
    EXPECT_EQ(course.green.range, g % 140 + 30);
}

TEST(StepRanges, UnknownStyleKeepsRangesAndNeverDividesByZero) {
    engine::Random random(3);
    ColourCourse course;
    // Style 12 matches no case, so every range stays 0, and DrawColourSteps with range 0 must give
    // step 0 instead of taking a modulo by zero.
    ChooseStepRanges(course, 12, random, false);
    EXPECT_EQ(course.red.range, 0);
    DrawColourSteps(course, random);
    EXPECT_EQ(course.red.step, 0);
    // Sound keeps the ranges as they are.
    ChooseStepRanges(course, 1, random, true);
    EXPECT_EQ(course.red.range, 0);
    // Steps lie in [-range/2, range - 1 - range/2].
    for (int i = 0; i < 200; ++i) {
        // For range 13: 13 / 2 = 6, so the step lies in [-6, 13 - 1 - 6] = [-6, 6].
        const std::int16_t step = DrawStep(13, random);
        EXPECT_GE(step, -6);
        EXPECT_LE(step, 6);
    }
}

TEST(LineColour, SoundGainThenBands) {
    ColourCourse course;
    course.red.value = 200;
    course.green.value = 101;
    course.blue.value = 40;
    engine::PatternState state;
    // A default PatternState has gain -1, which leaves the channel values unscaled.
    EXPECT_EQ(ComputeLineColour(course, state).red, 200);  // gain -1: unscaled
    state.loudnessGain = 0.5;
    const LineColour halved = ComputeLineColour(course, state);
    EXPECT_EQ(halved.red, 100);
    // 101 x 0.5 = 50.5, which comes out as 50, so the scaled value is truncated.
    EXPECT_EQ(halved.green, 50);
    EXPECT_EQ(halved.blue, 20);

    // Bands: a position that would pass 1 turns the band and repeats the brightness.
    state.loudnessGain = -1.0;
    state.bandsOn = 1.0;
    // Entry d holds d / 100, so the brightness read from the table equals the band position.
    for (int d = 0; d <= 100; ++d) state.bandTable[std::size_t(d)] = d / 100.0;
    state.bandPosition = 0.99;
    state.bandStep = 0.02;
    // 0.99 + 0.02 = 1.01 would pass 1, so the step turns to -0.02 and the position stays at 0.99.
    // Brightness 0.99 gives red 198.
    const LineColour turned = ComputeLineColour(course, state);
    EXPECT_EQ(turned.red, 198);  // 200 x 0.99
    EXPECT_DOUBLE_EQ(state.bandStep, -0.02);
    EXPECT_DOUBLE_EQ(state.bandPosition, 0.99);
    ComputeLineColour(course, state);
    EXPECT_NEAR(state.bandPosition, 0.97, 1e-12);
}

TEST(Palette, AnimatedEntriesByDevicePaletteSize) {
    struct Case {
        DisplayKind kind;
        int size;
        int expectedEntries;
        bool palette;
    };
    // A 256-entry palette animates 236 entries and a 64-entry one 63. A 16-entry palette and a
    // true-colour display get no palette memory or handle, yet still report 236 entries.
    for (const Case& c : {Case{DisplayKind::Palette, 256, 236, true}, Case{DisplayKind::Palette, 64, 63, true},
                          Case{DisplayKind::Palette, 16, 236, false}, Case{DisplayKind::TrueColor, 256, 236, false}}) {
        Display display(32, 32, c.kind, c.size);
        platform::DeviceContext dc(display);
        SaverPalette palette;
        ColourCourse course;
        CreateSaverPalette(palette, dc, course, ColourLimits{});
        EXPECT_EQ(palette.entryCount, c.expectedEntries) << c.size;
        EXPECT_EQ(palette.hasMemory(), c.palette) << c.size;
        EXPECT_EQ(bool(palette.palette), c.palette) << c.size;
    }
}

// A 64 by 64 palette display whose three channels start at distinct values and steps. next() feeds
// the current index back into NextPaletteColour and stores the result.
struct PaletteFixture {
    PaletteFixture() : display(64, 64, DisplayKind::Palette), dc(display) {
        course.red = ColourChannel{10, 3, 0, 0, 0};
        course.green = ColourChannel{50, -2, 0, 0, 0};
        course.blue = ColourChannel{90, 5, 0, 0, 0};
        CreateSaverPalette(palette, dc, course, limits);
    }
    int next(int mode, bool audio = false, int trailLength = 120) {
        palette.currentIndex = NextPaletteColour(palette, display, palette.currentIndex, mode, course, state,
                                                 PaletteInputs{limits, audio, trailLength, false});
        return palette.currentIndex;
    }
    Display display;
    platform::DeviceContext dc;
    ColourLimits limits;
    ColourCourse course;
    SaverPalette palette;
    engine::PatternState state;
};

TEST(Palette, IndexWrapsEarlyWithTheAudioSetting) {
    PaletteFixture f;
    int highest = 0;
    // With audio on and a trail of 120, the index never goes past 149. With a trail of 240 it
    // reaches 235, the last of the 236 entries.
    for (int i = 0; i < 1000; ++i) highest = std::max(highest, f.next(0, true, 120));
    EXPECT_EQ(highest, 149);
    highest = 0;
    for (int i = 0; i < 1000; ++i) highest = std::max(highest, f.next(0, true, 240));
    EXPECT_EQ(highest, 235);
}

TEST(Palette, FlowingAndWildModesMoveTheEntries) {
    PaletteFixture f;
    const auto before = f.palette.entries;
    f.next(1);
    // Mode 1 shifts every entry up one slot and mode 2 shifts them down one, so in both modes the
    // colours flow through the palette.
    for (std::size_t k = 0; k + 1 < before.size(); ++k) ASSERT_EQ(f.palette.entries[k + 1], before[k]);
    const auto middle = f.palette.entries;
    f.next(2);
    for (std::size_t k = 0; k + 1 < middle.size(); ++k) ASSERT_EQ(f.palette.entries[k], middle[k + 1]);
}

TEST(Palette, UnknownModeNeverWritesOutsideThePalette) {
    PaletteFixture f;
    for (int mode : {3, 7, -5}) {
        // Each mode starts at the last entry, the point where a bad step would first leave the
        // palette.
        f.palette.currentIndex = 235;
        for (int i = 0; i < 300; ++i) {
            const int index = f.next(mode);
            ASSERT_GE(index, 0);
            ASSERT_LT(index, f.palette.entryCount);
        }
    }
}

TEST(Palette, FixedCubeAndBack) {
    PaletteFixture f;
    // Mode 3 fills the entries with the fixed colour cube; entries 0 and 21 are sampled.
    SetPaletteMode(f.palette, f.dc, 3);
    EXPECT_EQ(f.palette.mode, kFixedCubeMode);
    EXPECT_EQ(f.palette.entries[0], (platform::PaletteEntry{40, 20, 40, 0}));
    EXPECT_EQ(f.palette.entries[21], (platform::PaletteEntry{104, 52, 104, 0}));
    f.palette.currentIndex = 77;
    // Leaving the cube for mode 2 resets the index to 1 and turns the entries back into black
    // PC_RESERVED slots ready for animation.
    SetPaletteMode(f.palette, f.dc, 2);
    EXPECT_EQ(f.palette.mode, 2);
    EXPECT_EQ(f.palette.currentIndex, 1);
    EXPECT_EQ(f.palette.entries[5], (platform::PaletteEntry{0, 0, 0, platform::PC_RESERVED}));
}

TEST(Palette, FixedCubeDrawsWithRgbPens) {
    testing::RunFixture f(64, 64, DisplayKind::Palette);
    // ColorRotation 3 starts the run in the fixed-cube mode.
    f.run.params.ColorRotation = 3;
    f.start();
    f.steps(1);
    const auto records = f.trace.lines();
    const auto pen = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.rfind("pen ", 0) == 0; });
    ASSERT_NE(pen, records.end());
    EXPECT_EQ(pen->substr(4, 2), "02");  // palette-relative RGB
}

}  // namespace
}  // namespace vortelle::saver

namespace vortelle::saver {
namespace {

// A palette display whose palette memory could not be had draws with RGB pens.
TEST(Palette, WithoutPaletteMemoryPensAreRgb) {
    testing::RunFixture f(64, 64, DisplayKind::Palette);
    f.start();
    // Clearing the entries and releasing the palette handle makes this look like a palette display
    // whose palette memory could not be had.
    f.run.palette.entries.clear();
    f.run.palette.palette.reset();
    platform::DeviceContext dc(f.display);
    SetPaletteMode(f.run.palette, dc, 3);  // nothing to set
    // The run stays in mode 1 because there is no palette to put the cube in.
    EXPECT_EQ(f.run.palette.mode, 1);
    f.steps(3);
    int pens = 0;
    for (const auto& record : f.trace.lines()) {
        if (record.rfind("pen ", 0) != 0) continue;
        ++pens;
        EXPECT_EQ(record.substr(4, 2), "02") << record;
    }
    // Three steps give exactly three pen records, each tagged 02 as an RGB pen.
    EXPECT_EQ(pens, 3);
}

}  // namespace
}  // namespace vortelle::saver
