// The colour course: three channels that wander by signed steps within the
// user's limits and bounce at them. Every pen colour comes from it.
#pragma once

#include <cstdint>

#include "engine/pattern_state.h"
#include "engine/random.h"

namespace vortelle::saver {

struct ColourChannel {
    std::int16_t value = 0;
    std::int16_t step = 0;
    std::int16_t range = 0;
    std::int16_t zeroCount = 0;
    std::int16_t extra = 0;
};

struct ChannelLimits {
    int min = 0;
    int max = 255;
};

struct ColourLimits {
    ChannelLimits red, green, blue;
};

struct ColourCourse {
    ColourChannel red, green, blue;
};

struct LineColour {
    std::uint8_t red = 0, green = 0, blue = 0;
};

// Draws the three step ranges from a Snazziness style (0..7). Does nothing
// while the audio mode is live, and any other style keeps the ranges.
void ChooseStepRanges(ColourCourse& course, int snazziness, engine::Random& random, bool audioModeLive);

// A step drawn from its range: NextRandom % range - range / 2. A range that
// was never drawn (0) gives step 0 instead of dividing by zero.
std::int16_t DrawStep(std::int16_t range, engine::Random& random);

// New steps for red, green and blue, in that order.
void DrawColourSteps(ColourCourse& course, engine::Random& random);

// Start values inside the limits (never the maximum), then the steps.
void StartColourCourse(ColourCourse& course, const ColourLimits& limits, engine::Random& random);

// One course step, with the zero counts and the sound extras.
void AdvanceColourCourse(ColourCourse& course, const ColourLimits& limits, bool audioModeLive);

// One course step of the palette fill: the steps and the bounce only.
void AdvanceColourCoursePlain(ColourCourse& course, const ColourLimits& limits);

// Keeps a channel value within [min, max]; flips the step at each bounce.
void Bounce(int& value, std::int16_t& step, const ChannelLimits& limits);

// The pen colour from the course as it stands, scaled by the sound gain and
// the colour bands; moves the band position.
LineColour ComputeLineColour(const ColourCourse& course, engine::PatternState& state);

}  // namespace vortelle::saver
