// The sound-driven modulation: every reading changes the running pattern's
// line length, speed, spin, colour steps and colour bands; a loudness jump
// relocates the line, and loud sound after a pause starts a new design. After
// a long silence the saver invents band levels itself ("Dream Time").
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "engine/pattern_state.h"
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

// One colour channel's step and sound extra, as the colour course holds them.
struct ChannelSteps {
    std::int16_t& step;
    std::int16_t& extra;
};

// What a reading reads and changes outside the modulation state.
struct ModulationTargets {
    engine::PatternState& pattern;
    ChannelSteps red, green, blue;
    int& paletteIndex;
    int paletteEntries = 236;  // n
    double baseSpeed = 0;
    engine::Random& random;
    std::uint32_t now = 0;  // GetTickCount: when the buffer returned

    // Sensitivities and times from the settings.
    double musicBands = 100, musicSpin = 100, musicRedBands = 100, musicGreenBands = 100, musicBlueBands = 100;
    double splittingSensitivity = 1.5;
    std::uint32_t silenceTimeMs = 10000;

    // Fill the saver window black and start a design (ChooseDesign).
    std::function<void()> startDesign;
    // Throws the line onto a circle of this radius about the centre.
    std::function<void(int radius)> throwLine;
    // RecolourPalette, where the palette display and its mode allow it.
    std::function<void()> recolourPalette;
};

// OnSoundReading. May overwrite the reading's level and bands.
void OnSoundReading(SoundReading& reading, ModulationState& state, const ModulationTargets& targets);

}  // namespace vortelle::sound
