#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/pattern_state.h"
#include "sound/modulation.h"

namespace vortelle::sound {
namespace {

// The run's side of a reading, as the saver applies it: hear, start a design
// when asked, read the run again, apply the change.
struct Fixture {
    engine::PatternState pattern;
    double baseSpeed = 80.0;
    std::int16_t redStep = 3, greenStep = -2, blueStep = 0;
    std::int16_t redExtra = 0, greenExtra = 0, blueExtra = 0;
    int paletteIndex = 5;
    engine::Random random{1234};
    ModulationState state;
    int designs = 0, recolours = 0;
    std::vector<int> relocations;  // radii
    std::uint32_t now = 100000;
    std::uint32_t silenceMs = 10000;
    double splitting = 1.5;

    Fixture() {
        pattern.baseLineLength = 100;
        pattern.areaWidth = 640;
        state.waitingForSound = true;  // as the audio mode starts
    }
    RunView view() const {
        return RunView{.loudnessGain = pattern.loudnessGain,
                       .lineLength = pattern.lineLength,
                       .baseLineLength = pattern.baseLineLength,
                       .bandStep = pattern.bandStep,
                       .angleStep = pattern.angleStep,
                       .areaWidth = pattern.areaWidth,
                       .baseSpeed = baseSpeed,
                       .redStep = redStep,
                       .greenStep = greenStep,
                       .blueStep = blueStep,
                       .paletteEntries = 236,
                       .splittingSensitivity = splitting};
    }
    void apply(const SoundChange& c) {
        pattern.loudnessGain = c.loudnessGain;
        pattern.lineLength = c.lineLength;
        pattern.bandsOn = c.bandsOn;
        pattern.bandStep = c.bandStep;
        if (c.bandPosition) pattern.bandPosition = *c.bandPosition;
        if (c.motion) {
            pattern.motionSpeed = c.motion->speed;
            pattern.accelX = c.motion->accelX;
            pattern.accelY = c.motion->accelY;
        }
        redStep = c.red.step, greenStep = c.green.step, blueStep = c.blue.step;
        redExtra = c.red.extra, greenExtra = c.green.extra, blueExtra = c.blue.extra;
        if (c.throwRadius) relocations.push_back(*c.throwRadius);
        pattern.angleStep = c.angleStep;
        if (c.recolour) ++recolours;
    }
    SoundReading read(double level, std::array<std::int16_t, 8> bands = {}, std::int32_t firstSum = 0,
                      std::uint32_t step = 23) {
        now += step;
        SoundReading r{level, bands, firstSum};
        if (HearReading(r, state, {.random = random, .now = now, .silenceTimeMs = silenceMs}).startDesign) {
            ++designs;
            paletteIndex = 236;
        }
        apply(ModulatePattern(r, state, view()));
        return r;
    }
};

TEST(OnSoundReading, LoudSoundAfterAPauseStartsADesign) {
    struct Case {
        std::vector<double> levels;
        int designs;
    } cases[] = {
        {{801}, 1},                       // waiting from the start of the audio mode
        {{800}, 0},                       // more than 800 is needed
        {{801, 900, 5000}, 1},            // only the first
        {{801, 100, 100, 100, 801}, 1},   // three quiet readings are no pause
        {{801, 100, 100, 100, 100, 801}, 2},
        {{801, 100, 100, 100, 100, 600, 801}, 2},  // 600 is loud but starts nothing: the wait goes on
    };
    for (const Case& c : cases) {
        Fixture f;
        for (double level : c.levels) f.read(level, {10, 20, 30, 40, 5, 6, 7, 3});
        EXPECT_EQ(f.designs, c.designs) << c.levels.size();
        EXPECT_EQ(f.recolours, c.designs);
    }
    Fixture f;
    f.read(900, {10, 20, 30, 40, 5, 6, 7, 3});
    EXPECT_EQ(f.paletteIndex, 236);  // the next pen starts at entry 0
    EXPECT_EQ(f.state.smoothed[3], 40.0);
    EXPECT_FALSE(f.state.waitingForSound);
}

TEST(OnSoundReading, DreamTimeNeedsElevenQuietReadingsAndTheSilenceTime) {
    Fixture f;
    for (int i = 0; i < 11; ++i) f.read(10, {}, 0, 1);
    EXPECT_FALSE(f.state.dreamTime);  // 11 readings but only a few ms of silence
    f.read(10, {}, 0, 10001);
    EXPECT_TRUE(f.state.dreamTime);
    EXPECT_EQ(f.state.quietCount, 201);
    for (int i = 0; i < 200; ++i) {
        const SoundReading r = f.read(10, {50, 50, 50, 50, 50, 50, 50, 50});
        EXPECT_EQ(r.level, 10000.0);
        for (std::int16_t b : r.bands) EXPECT_EQ(b, 0);
        for (double b : f.state.smoothed) {
            EXPECT_GE(b, 0.0);
            EXPECT_LE(b, 30.0);
        }
    }
    EXPECT_EQ(f.pattern.loudnessGain, 1.0);
    f.read(700);
    EXPECT_FALSE(f.state.dreamTime);
}

TEST(OnSoundReading, ALongSilenceStillReachesDreamTime) {
    // 1000 s of quiet readings every 23 ms is more than 32767 readings.
    Fixture f;
    f.silenceMs = 1000000;
    for (int i = 0; i < 45000 && !f.state.dreamTime; ++i) f.read(10);
    EXPECT_TRUE(f.state.dreamTime);
}

TEST(OnSoundReading, GainLineLengthBandsAndSpeedStayInTheirBounds) {
    Fixture f;
    f.read(200);  // quiet: the gain from -1 counts from 1 and falls
    EXPECT_NEAR(f.pattern.loudnessGain, 1.0 + (200.0 / 600 - 1.0) * 0.1, 1e-12);
    f.read(60000, {121, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(f.pattern.loudnessGain, 1.0);
    EXPECT_EQ(f.pattern.bandsOn, 1.0);

    Fixture g;
    g.pattern.bandStep = -0.01;
    g.pattern.lineLength = 50;
    std::array<std::int16_t, 8> lows{0, 0, 0, 0, 121, 0, 0, 0};  // band 4 pulls the target down to 3
    int slowest = 0;
    for (int i = 0; i < 50; ++i) {
        g.read(700, lows);
        EXPECT_GE(g.pattern.lineLength, 2.0);
        EXPECT_GE(g.state.lineVelocity, -3);
        slowest = std::min<int>(slowest, g.state.lineVelocity);
    }
    EXPECT_EQ(slowest, -3);
    EXPECT_LE(g.pattern.lineLength, 9.0);
    EXPECT_LT(g.pattern.bandStep, 0.0);

    std::array<std::int16_t, 8> highs{121, 0, 0, 0, 0, 0, 121, 121};
    for (int i = 0; i < 400; ++i) {
        g.read(700, highs);
        EXPECT_LE(g.state.lineVelocity, 3);
        EXPECT_GE(g.pattern.bandStep, -0.6);
    }
    EXPECT_EQ(g.pattern.bandStep, -0.6);
    // Target 400 at most: the line grows to it and no further than the overshoot.
    EXPECT_LE(g.pattern.lineLength, 406.0);

    Fixture s;
    s.read(700, {0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(s.pattern.motionSpeed, 0);  // y = 0 moved by no more than 0.05
    s.read(700, {0, 1, 1, 0, 0, 0, 0, 0});  // y = 0.06
    EXPECT_EQ(s.pattern.motionSpeed, 10);   // trunc(0.06 × 80) = 4, raised to 10
    EXPECT_DOUBLE_EQ(s.pattern.accelY, 0.003);
    s.read(700, {0, 0, 0, 40, 0, 0, 0, 0});  // 1600 / 30 is 53 in integers: y = 1.06
    EXPECT_EQ(s.pattern.motionSpeed, 84);
}

TEST(OnSoundReading, ColourStepsFollowTheBandsAndKeepTheirDirections) {
    Fixture f;
    f.state.smoothed = {0, 14, 10, 0, 0, 0, 0, 1};
    f.state.waitingForSound = false;
    f.read(700, {0, 14, 10, 0, 0, 0, 0, 1});  // bands equal to the smoothed ones stay put
    EXPECT_EQ(f.greenStep, -8);               // trunc(100 × 100 / 1250), negative as before
    EXPECT_EQ(f.redStep, 0);
    EXPECT_EQ(f.greenExtra, 1);   // trunc(14) / 14
    EXPECT_EQ(f.redExtra, -1);    // band 4 below 2
    EXPECT_EQ(f.blueExtra, -1);
}

TEST(OnSoundReading, RelocationNeedsASumChangeAndALevelJump) {
    struct Case {
        std::int32_t firstSum;
        double level;
        std::array<std::int16_t, 8> bands;
        std::vector<int> relocations;
        double splitting = 1.5;
        double average = 1000;
    } cases[] = {
        {501, 5000, {0, 0, 0, 40, 0, 0, 0, 0}, {4 * 640 / 16 + 10}},
        {500, 5000, {0, 0, 0, 40, 0, 0, 0, 0}, {}},        // sum change not above 500
        {-600, 5000, {50, 0, 0, 0, 0, 0, 0, 0}, {7 * 640 / 16 + 10}},
        {501, 1000, {0, 0, 0, 40, 0, 0, 0, 0}, {}},        // no level jump beyond 1.5 × 1000
        {501, 5000, {}, {}},                               // no band changed
        {501, 5000, {0, 0, 30, 0, 0, 0, 0, 30}, {5 * 640 / 16 + 10}},  // equal change: the first wins
        // A hand-edited MusicSplitting of 0 loads as 150 / 1: only a hundred-and-fifty-fold jump counts.
        {501, 5000, {0, 0, 0, 40, 0, 0, 0, 0}, {}, 150.0},
        {501, 5000, {0, 0, 0, 40, 0, 0, 0, 0}, {4 * 640 / 16 + 10}, 150.0, 30},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.splitting = c.splitting;
        f.state.waitingForSound = false;
        f.read(1000, {}, 0);  // level average 1 → 750.25
        f.state.levelAverage = c.average;
        f.relocations.clear();
        f.read(c.level, c.bands, c.firstSum);
        EXPECT_EQ(f.relocations, c.relocations) << c.firstSum << " " << c.level;
    }
}

}  // namespace
}  // namespace vortelle::sound
