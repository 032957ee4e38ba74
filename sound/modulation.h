// The sound-driven modulation: every reading changes the running pattern's
// line length, speed, spin, colour steps and colour bands; a loudness jump
// relocates the line, and loud sound after a pause starts a new design. After
// a long silence the saver invents band levels itself ("Dream Time").
//
// A reading is taken in two calls, because a design it starts changes what
// the rest of the modulation reads:
//   1. HearReading: Dream Time, smoothing, quiet or loud. Says whether a
//      design starts now.
//   2. (the saver starts that design)
//   3. ModulatePattern: reads the run as it stands after that start and
//      returns the new values as a SoundChange, which the saver applies.
// Neither call changes anything but the modulation state and the reading.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/random.h"
#include "sound/sound_reading.h"

namespace vortelle::sound {

struct ModulationState {
    std::array<double, 8> smoothed{1, 1, 1, 1, 1, 1, 1, 1};
    double levelAverage = 1.0;
    // Consecutive quiet readings; held at its ceiling instead of wrapping, so
    // a long silence still reaches Dream Time.
    std::int16_t quietCount = 0;
    std::uint32_t silenceStart = 0;
    bool dreamTime = false;
    bool waitingForSound = false;
    bool recolourPending = false;
    std::int16_t lineVelocity = 0;
    double speedReference = 0.0;
    std::int32_t lastFirstSum = 0;
    std::array<std::int16_t, 8> previousBands{};
};

// What hearing a reading needs besides the reading and the state.
struct HearingInputs {
    engine::Random& random;      // the run's generator (the Dream Time walk)
    std::uint32_t now = 0;       // GetTickCount: when the buffer returned
    std::uint32_t silenceTimeMs = 10000;
};

struct Hearing {
    // Loud sound after a pause: clear the window, start a design, and let the
    // next pen start again at entry 0 (the current palette index becomes n).
    bool startDesign = false;
};

// Dream Time, smoothing, quiet or loud. May overwrite the reading's level and bands.
Hearing HearReading(SoundReading& reading, ModulationState& state, const HearingInputs& in);

// The run as the modulation reads it, taken after a design the reading started.
struct RunView {
    double loudnessGain = -1.0;
    double lineLength = 0, baseLineLength = 0;
    double bandStep = 0, angleStep = 0;
    int areaWidth = 0;
    double baseSpeed = 0;  // the design's unscaled Speed
    std::int16_t redStep = 0, greenStep = 0, blueStep = 0;
    int paletteEntries = 236;  // n

    // Sensitivities from the settings.
    double musicBands = 100, musicSpin = 100, musicRedBands = 100, musicGreenBands = 100, musicBlueBands = 100;
    double splittingSensitivity = 1.5;
};

// A colour channel's new step and sound extra.
struct ChannelChange {
    std::int16_t step = 0;
    std::int16_t extra = 0;
    friend bool operator==(const ChannelChange&, const ChannelChange&) = default;
};

// The motion speed and the anchor's acceleration that go with it.
struct MotionChange {
    int speed = 0;
    double accelX = 0, accelY = 0;
    friend bool operator==(const MotionChange&, const MotionChange&) = default;
};

// Everything one reading changes in the run, in the order it is applied.
struct SoundChange {
    double loudnessGain = 0;
    double lineLength = 0;
    double bandsOn = 1.0;
    double bandStep = 0;
    std::optional<double> bandPosition;  // restarted when the highest band is quiet
    std::optional<MotionChange> motion;  // only when the speed bands moved enough
    ChannelChange red, green, blue;
    std::optional<int> throwRadius;      // RandomizeMotion onto a circle of this radius
    double angleStep = 0;
    bool recolour = false;               // RecolourPalette, where the palette allows it
};

// Gain, line length, colour bands, speed, colour steps, relocation, spin.
SoundChange ModulatePattern(const SoundReading& reading, ModulationState& state, const RunView& run);

}  // namespace vortelle::sound
