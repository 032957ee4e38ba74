// Every saver setting as the running program holds it, with its default.
// Spin and Rotations are held as the user sets them (the file stores them
// with 1000 added).
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <string>

namespace vortelle::settings {

constexpr std::uint32_t kOneWeekMs = 604800000u;

// FavList: character j - 1 is 'Y' when favourite slot j takes part in random
// choice. A missing key marks all; the main dialog's OK stores this many
// marks when random choice is on but no subset was chosen.
constexpr const char* kFavListKey = "FavList";
constexpr std::size_t kMarkCount = 256;
constexpr std::size_t kMarksSavedWhenNoneChosen = 128;
inline std::string AllMarked(std::size_t count = kMarkCount) { return std::string(count, 'Y'); }

struct Parameters {
    // The design.
    std::int16_t Symmetry = 7;
    std::int16_t Spin = 0;
    std::int16_t LineSize = 100;
    std::int16_t TrailLength = 120;
    std::int16_t Speed = 80;
    std::int16_t Cheese = 0;
    std::int16_t Rotations = 8;
    std::int16_t ColorBands = 0;
    std::int16_t ColorBandWidth = 11;
    std::int16_t ColorRotation = 1;
    std::int16_t Refresh = 60;
    std::int16_t Depth = 1;
    std::int16_t Floating = 0;
    std::int16_t Migrating = 0;
    std::int16_t Splitting = 1000;
    std::int16_t Snazziness = 1;
    std::int16_t CheeseType = 1;
    std::int16_t PenWidth = 1;
    std::int16_t Polite = 1;

    // Colour limits of the colour course.
    std::int16_t RedMin = 0, RedMax = 255;
    std::int16_t GreenMin = 0, GreenMax = 255;
    std::int16_t BlueMin = 0, BlueMax = 255;

    std::int16_t Reflections = 0;
    std::uint16_t AudioBlankTime = 10;

    // Pacing.
    std::int16_t SpeedGroupSize = 12;
    std::int16_t SpeedInterval = 20;
    std::int16_t Divisor = 1;

    // Sound.
    std::uint16_t AudioSampleRate = 22050;
    std::int16_t AudioBitsPerSample = 16;
    std::int16_t Audio = 0;
    std::int16_t Version = 0;
    std::int16_t RecordingDevice = 0;
    double MusicBands = 100, MusicSpin = 100, MusicGreenBands = 100, MusicBlueBands = 100,
           MusicRedBands = 100;
    std::uint16_t MusicSplitting = 100;

    // Random choice.
    std::array<std::int16_t, 10> PotLuck{};  // PotLuck0..PotLuck9
    std::int16_t AllRandom = 0;
    std::string markString = AllMarked();  // FavList

    // Derived when loaded.
    std::uint32_t refreshIntervalMs = 60000;
    std::uint32_t silenceTimeMs = 10000;
    double splittingSensitivity = 1.5;
};

// The refresh interval of a Refresh value in seconds: 0 means one week.
constexpr std::uint32_t RefreshIntervalMs(std::int16_t refreshSeconds) {
    std::uint32_t product = std::uint32_t(std::int32_t(refreshSeconds)) * 1000u;
    return product == 0 ? kOneWeekMs : product;
}

}  // namespace vortelle::settings
