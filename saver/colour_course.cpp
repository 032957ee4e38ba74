/*
 * Moves three colour channels through the user's limits, and they share one ColourCourse.
 * ChooseStepRanges sets each channel's range from a style. DrawStep turns a range into a signed
 * step, so ranges must be drawn first or every step is 0. Each Advance call adds the steps and
 * reflects values at the limits. ComputeLineColour reads the values and scales them by sound gain
 * and the band table.
 */
#include "saver/colour_course.h"

#include "platform/system/numeric.h"

namespace vortelle::saver {

namespace {

struct Ranges {
    int red, green, blue;
};

// Gives offset..offset+modulus-1 for a non-negative draw; for example, modulus 4 and offset 2 give
// 2..5.
std::int16_t drawRange(engine::Random& random, int modulus, int offset) {
    return std::int16_t(random.NextRandom() % modulus + offset);
}

// Skews low: 50 and 40 give 2000/100+3 = 23, and the range spans 3..101.
std::int16_t drawProductRange(engine::Random& random) {
    int a = random.NextRandom();
    int b = random.NextRandom();
    return std::int16_t(((a % 100) * (b % 100)) / 100 + 3);
}

}  // namespace

void ChooseStepRanges(ColourCourse& course, int snazziness, engine::Random& random, bool audioModeLive) {
    // While sound drives the colours, the ranges drawn earlier stay as they are.
    if (audioModeLive) return;
    auto& r = course.red.range;
    auto& g = course.green.range;
    auto& b = course.blue.range;
    switch (snazziness) {
    case 0:  // Eerie
        r = drawRange(random, 4, 2), g = drawRange(random, 4, 2), b = drawRange(random, 4, 2);
        break;
    case 1:  // Modern
        r = drawRange(random, 10, 5), g = drawRange(random, 10, 5), b = drawRange(random, 10, 5);
        break;
    case 2:  // Snappy
        r = drawRange(random, 18, 10), g = drawRange(random, 18, 10), b = drawRange(random, 18, 10);
        break;
    // The order of the draws sets which random value each channel takes, so reordering changes
    // every later colour for a given seed.
    case 3:  // Red Stripes: green and blue are drawn first
        g = drawRange(random, 10, 5), b = drawRange(random, 10, 5), r = drawRange(random, 140, 30);
        break;
    case 4:  // Green Stripes: red, blue, then green
        r = drawRange(random, 10, 5), b = drawRange(random, 10, 5), g = drawRange(random, 140, 30);
        break;
    case 5:  // Blue Stripes
        r = drawRange(random, 10, 5), g = drawRange(random, 10, 5), b = drawRange(random, 140, 30);
        break;
    case 6:  // Out Of Control
        r = drawRange(random, 110, 20), g = drawRange(random, 110, 20), b = drawRange(random, 110, 20);
        break;
    case 7:  // Random
        r = drawProductRange(random), g = drawProductRange(random), b = drawProductRange(random);
        break;
    default:
        break;
    }
}

std::int16_t DrawStep(std::int16_t range, engine::Random& random) {
    // The draw comes before the range check, so the random sequence advances by one even for range
    // 0.
    int r = random.NextRandom();
    if (range <= 0) return 0;
    // Range 10 with r 27 gives 7 - 5 = 2, and steps span -5..4.
    return std::int16_t(r % range - range / 2);
}

void DrawColourSteps(ColourCourse& course, engine::Random& random) {
    course.red.step = DrawStep(course.red.range, random);
    course.green.step = DrawStep(course.green.range, random);
    course.blue.step = DrawStep(course.blue.range, random);
}

void StartColourCourse(ColourCourse& course, const ColourLimits& limits, engine::Random& random) {
    auto start = [&](ColourChannel& channel, const ChannelLimits& l) {
        int width = l.max - l.min;
        int r = random.NextRandom();
        // r % width + min lands in min..max-1; a width of 0 or less pins the value at min.
        channel.value = std::int16_t(width > 0 ? r % width + l.min : l.min);
    };
    start(course.red, limits.red);
    start(course.green, limits.green);
    start(course.blue, limits.blue);
    DrawColourSteps(course, random);
}

void Bounce(int& value, std::int16_t& step, const ChannelLimits& limits) {
    int width = limits.max - limits.min + 1;
    if (width < 1) width = 1;  // limits are kept apart on loading; never divide by zero
    if (value < limits.min) {
        // Reflects the overshoot; with limits 0..255, a value of -3 becomes 3.
        value = (limits.min - value) % width + limits.min;
        step = std::int16_t(-step);
    }
    if (value > limits.max) {
        // A value of 260 becomes 255 - 5 = 250, and the modulo keeps a large overshoot inside the
        // limits.
        value = limits.max - (value - limits.max) % width;
        step = std::int16_t(-step);
    }
}

void AdvanceColourCourse(ColourCourse& course, const ColourLimits& limits, bool audioModeLive) {
    ColourChannel* channels[3] = {&course.red, &course.green, &course.blue};
    const ChannelLimits* channelLimits[3] = {&limits.red, &limits.green, &limits.blue};
    for (ColourChannel* c : channels)
        if (c->step == 0) c->zeroCount = std::int16_t((c->zeroCount + 1) % 10);
    for (int i = 0; i < 3; ++i) {
        ColourChannel& c = *channels[i];
        int v = c.value + c.step;
        if (audioModeLive) {
            v += c.extra;
            // In audio mode the value drops by 1 on every tick the zero count sits at 0.
            if (c.zeroCount == 0) v -= 1;
        }
        Bounce(v, c.step, *channelLimits[i]);
        c.value = std::int16_t(v);
    }
}

// Skips the zero count and the sound extras.
void AdvanceColourCoursePlain(ColourCourse& course, const ColourLimits& limits) {
    ColourChannel* channels[3] = {&course.red, &course.green, &course.blue};
    const ChannelLimits* channelLimits[3] = {&limits.red, &limits.green, &limits.blue};
    for (int i = 0; i < 3; ++i) {
        int v = channels[i]->value + channels[i]->step;
        Bounce(v, channels[i]->step, *channelLimits[i]);
        channels[i]->value = std::int16_t(v);
    }
}

LineColour ComputeLineColour(const ColourCourse& course, engine::PatternState& state) {
    double channel[3] = {double(course.red.value), double(course.green.value), double(course.blue.value)};
    // A gain of -1.0 means no sound scaling.
    if (state.loudnessGain != -1.0)
        for (double& c : channel) c = double(platform::Truncate16(state.loudnessGain * c));
    if (state.bandsOn != 0.0) {
        double p = state.bandPosition + state.bandStep;
        // If the next position leaves 0..1, the band direction reverses and the position holds for
        // this tick.
        if (p < 0.0 || p > 1.0) {
            state.bandStep = -state.bandStep;
            p = state.bandPosition;
        }
        // A position outside 0..1 can only come from outside; keep the index in the table.
        int index = platform::Truncate32(100.0 * p);
        if (index < 0) index = 0;
        if (index > 100) index = 100;
        // For example, p 0.37 reads bandTable[37]; the table needs 101 entries.
        double f = state.bandTable[std::size_t(index)];
        for (double& c : channel) c = c * f;
        state.bandPosition = p;
    }
    // The uint8_t conversion keeps only the low eight bits, so 300 would give 44.
    return LineColour{std::uint8_t(platform::Truncate32(channel[0])), std::uint8_t(platform::Truncate32(channel[1])),
                      std::uint8_t(platform::Truncate32(channel[2]))};
}

}  // namespace vortelle::saver
