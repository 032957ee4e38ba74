// Every saver setting as the running program holds it.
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
    // Every key at its default (settings/setting_keys.h states them).
    Parameters();

    // The design.
    std::int16_t Symmetry;
    std::int16_t Spin;
    std::int16_t LineSize;
    std::int16_t TrailLength;
    std::int16_t Speed;
    std::int16_t Cheese;
    std::int16_t Rotations;
    std::int16_t ColorBands;
    std::int16_t ColorBandWidth;
    std::int16_t ColorRotation;
    std::int16_t Refresh;
    std::int16_t Depth;
    std::int16_t Floating;
    std::int16_t Migrating;
    std::int16_t Splitting;
    std::int16_t Snazziness;
    std::int16_t CheeseType;
    std::int16_t PenWidth;
    std::int16_t Polite;

    // Colour limits of the colour course.
    std::int16_t RedMin, RedMax;
    std::int16_t GreenMin, GreenMax;
    std::int16_t BlueMin, BlueMax;

    std::int16_t Reflections;
    std::uint16_t AudioBlankTime;

    // Pacing.
    std::int16_t SpeedGroupSize;
    std::int16_t SpeedInterval;
    std::int16_t Divisor;

    // Sound.
    std::uint16_t AudioSampleRate;
    std::int16_t AudioBitsPerSample;
    std::int16_t Audio;
    std::int16_t Version;
    std::int16_t RecordingDevice;
    double MusicBands, MusicSpin, MusicGreenBands, MusicBlueBands, MusicRedBands;
    std::uint16_t MusicSplitting;

    // Random choice.
    std::array<std::int16_t, 10> PotLuck{};  // PotLuck0..PotLuck9
    std::int16_t AllRandom;
    std::string markString = AllMarked();  // FavList

    // Derived when loaded (and from the defaults at construction).
    std::uint32_t refreshIntervalMs;
    std::uint32_t silenceTimeMs;
    double splittingSensitivity;

    // Design starts draw among the marked favourites. Only exactly 1 asks for
    // it: the dialog and the FavList write agree on that with the saver.
    bool choosesRandomly() const { return AllRandom == 1; }
};

// The refresh interval of a Refresh value in seconds: 0 means one week.
constexpr std::uint32_t RefreshIntervalMs(std::int16_t refreshSeconds) {
    std::uint32_t product = std::uint32_t(std::int32_t(refreshSeconds)) * 1000u;
    return product == 0 ? kOneWeekMs : product;
}

}  // namespace vortelle::settings
