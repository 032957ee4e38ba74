// Every numeric key of the settings section, stated once: its name, where
// the program holds it, what a file stores, the limits loading applies, the
// range the dialogs offer, and who writes it. Loading, the main dialog's OK,
// the dialogs' ranges and the palette and speed dialogs all read this table.
// A fresh Parameters holds the defaults. A missing key reads as its default
// or, for the keys marked so, as what the program holds now.
// Every key is written as the unsigned 16-bit value ("%u"), with its stored
// offset added.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "settings/parameters.h"

namespace vortelle::settings {

// The largest Splitting the saver and the dialog accept; out of range is 0.
constexpr std::int32_t kMaxSplitting = 32000;
// Spin and Rotations are stored with this added, so a file holds no sign.
constexpr std::int16_t kStoredOffset = 1000;

struct PotLuckFlag {
    std::size_t index;  // Parameters::PotLuck[index]
};
using SettingMember = std::variant<std::int16_t Parameters::*, std::uint16_t Parameters::*,
                                   double Parameters::*, PotLuckFlag>;

struct Range {
    std::int32_t minimum, maximum;
};
constexpr Range kNoLowerLimit(std::int32_t maximum) { return {INT16_MIN, maximum}; }
constexpr Range kNoUpperLimit(std::int32_t minimum) { return {minimum, INT16_MAX}; }

enum class Writer : std::uint8_t {
    LoadOnly,       // read at loading, written by nothing yet
    MainDialog,     // the main dialog's OK
    PaletteDialog,  // the palette dialog's OK
    SpeedDialog,    // the speed limit dialog's OK
    AudioDialog,    // the audio dialog's OK, in its own order (see AudioDialog)
};

enum class WhenMissing : std::uint8_t { Default, Current };

struct SettingKey {
    std::string_view name;  // as a new key is spelled in the file
    SettingMember member;
    std::int32_t fallback;  // the default, as the program holds it
    Writer writer = Writer::LoadOnly;
    std::int16_t storedOffset = 0;
    std::optional<Range> loadLimits = std::nullopt;   // clamped to at loading
    std::optional<Range> dialogRange = std::nullopt;  // what the dialog's control offers or clamps to
    WhenMissing missing = WhenMissing::Default;
};


// Writers write their keys in table order: the main dialog's OK from
// Symmetry to AudioBlankTime (FavList, a string, goes after Version), the
// palette dialog's minima then maxima, the speed dialog's interval first.
// The audio dialog writes its keys itself, in the order it reads them.
inline constexpr std::array kSettingKeys = std::to_array<SettingKey>({
    {"Symmetry", &Parameters::Symmetry, 7, Writer::MainDialog, 0, {}, Range{0, 100}},
    {"Spin", &Parameters::Spin, 0, Writer::MainDialog, kStoredOffset, {}, Range{-30, 30}},
    {"LineSize", &Parameters::LineSize, 100, Writer::MainDialog, 0, {}, Range{2, 320}},
    {"TrailLength", &Parameters::TrailLength, 120, Writer::MainDialog, 0, {}, Range{2, 255}},
    {"Speed", &Parameters::Speed, 80, Writer::MainDialog, 0, {}, Range{5, 300}},
    {"Cheese", &Parameters::Cheese, 0, Writer::MainDialog, 0, {}, Range{0, 179}},
    {"Rotations", &Parameters::Rotations, 8, Writer::MainDialog, kStoredOffset, {}, Range{-90, 90}},
    {"ColorBands", &Parameters::ColorBands, 0, Writer::MainDialog, 0, {}, Range{0, 600}},
    {"ColorBandWidth", &Parameters::ColorBandWidth, 11, Writer::MainDialog, 0, {}, Range{2, 300}},
    {"ColorRotation", &Parameters::ColorRotation, 1, Writer::MainDialog},
    {"Refresh", &Parameters::Refresh, 60, Writer::MainDialog, 0, kNoUpperLimit(0), kNoUpperLimit(0)},
    {"PotLuck0", PotLuckFlag{0}, 0, Writer::MainDialog},
    {"PotLuck1", PotLuckFlag{1}, 0, Writer::MainDialog},
    {"PotLuck2", PotLuckFlag{2}, 0, Writer::MainDialog},
    {"PotLuck3", PotLuckFlag{3}, 0, Writer::MainDialog},
    {"PotLuck4", PotLuckFlag{4}, 0, Writer::MainDialog},
    {"PotLuck5", PotLuckFlag{5}, 0, Writer::MainDialog},
    {"PotLuck6", PotLuckFlag{6}, 0, Writer::MainDialog},
    {"PotLuck7", PotLuckFlag{7}, 0, Writer::MainDialog},
    {"PotLuck8", PotLuckFlag{8}, 0, Writer::MainDialog},
    {"PotLuck9", PotLuckFlag{9}, 0, Writer::MainDialog},
    {"AllRandom", &Parameters::AllRandom, 0, Writer::MainDialog},
    {"Polite", &Parameters::Polite, 1, Writer::MainDialog},
    {"Audio", &Parameters::Audio, 0, Writer::MainDialog},
    {"Version", &Parameters::Version, 0, Writer::MainDialog},
    {"Depth", &Parameters::Depth, 1, Writer::MainDialog},
    {"Floating", &Parameters::Floating, 0, Writer::MainDialog},
    {"Migrating", &Parameters::Migrating, 0, Writer::MainDialog},
    {"Splitting", &Parameters::Splitting, 1000, Writer::MainDialog, 0, {}, Range{0, kMaxSplitting}},
    {"PenWidth", &Parameters::PenWidth, 1, Writer::MainDialog, 0, {}, Range{1, 16}},
    {"Snazziness", &Parameters::Snazziness, 1, Writer::MainDialog},
    {"CheeseType", &Parameters::CheeseType, 1, Writer::MainDialog},
    {"Reflections", &Parameters::Reflections, 0, Writer::MainDialog, 0, kNoLowerLimit(9)},
    // Written from the silence time the program uses (see SaveSettings).
    {"AudioBlankTime", &Parameters::AudioBlankTime, 10, Writer::MainDialog, 0, {}, {}, WhenMissing::Current},
    // A minimum leaves room for a maximum above it (see ApplyColourLimits).
    {"RedMin", &Parameters::RedMin, 0, Writer::PaletteDialog, 0, Range{0, 254}, Range{0, 254}},
    {"GreenMin", &Parameters::GreenMin, 0, Writer::PaletteDialog, 0, Range{0, 254}, Range{0, 254}},
    {"BlueMin", &Parameters::BlueMin, 0, Writer::PaletteDialog, 0, Range{0, 254}, Range{0, 254}},
    {"RedMax", &Parameters::RedMax, 255, Writer::PaletteDialog, 0, kNoLowerLimit(255), kNoLowerLimit(255)},
    {"GreenMax", &Parameters::GreenMax, 255, Writer::PaletteDialog, 0, kNoLowerLimit(255), kNoLowerLimit(255)},
    {"BlueMax", &Parameters::BlueMax, 255, Writer::PaletteDialog, 0, kNoLowerLimit(255), kNoLowerLimit(255)},
    // The dialog's labels promise narrower ranges; these are what the frame
    // driver copes with.
    {"SpeedInterval", &Parameters::SpeedInterval, 20, Writer::SpeedDialog, 0, {}, Range{5, 1000}},
    {"SpeedGroupSize", &Parameters::SpeedGroupSize, 12, Writer::SpeedDialog, 0, {}, Range{1, 1000}},
    {"Divisor", &Parameters::Divisor, 1, Writer::SpeedDialog, 0, {}, Range{1, 50}},
    {"AudioSampleRate", &Parameters::AudioSampleRate, 22050, Writer::AudioDialog},
    {"AudioBitsPerSample", &Parameters::AudioBitsPerSample, 16, Writer::AudioDialog},
    {"RecordingDevice", &Parameters::RecordingDevice, 0, Writer::AudioDialog, 0, {}, {}, WhenMissing::Current},
    {"MusicBands", &Parameters::MusicBands, 100, Writer::AudioDialog, 0, {}, {}, WhenMissing::Current},
    {"MusicSpin", &Parameters::MusicSpin, 100, Writer::AudioDialog, 0, {}, {}, WhenMissing::Current},
    {"MusicGreenBands", &Parameters::MusicGreenBands, 100, Writer::AudioDialog, 0, {}, {}, WhenMissing::Current},
    {"MusicBlueBands", &Parameters::MusicBlueBands, 100, Writer::AudioDialog, 0, {}, {}, WhenMissing::Current},
    {"MusicRedBands", &Parameters::MusicRedBands, 100, Writer::AudioDialog, 0, {}, {}, WhenMissing::Current},
    // 0 would divide by zero in the splitting sensitivity.
    {"MusicSplitting", &Parameters::MusicSplitting, 100, Writer::AudioDialog, 0, {}, Range{1, 32760}},
});

// The row of a key; a name not in the table fails to compile where it is
// used in a constant expression.
constexpr const SettingKey& KeyNamed(std::string_view name) {
    for (const SettingKey& key : kSettingKeys)
        if (key.name == name) return key;
    throw "no such settings key";
}

// The 16-bit member a dialog control edits.
constexpr std::int16_t Parameters::* SignedMember(const SettingKey& key) {
    return std::get<std::int16_t Parameters::*>(key.member);
}

// The key's value as the program holds it, and as the file stores it.
std::int32_t ValueOf(const Parameters& p, const SettingKey& key);
void SetValue(Parameters& p, const SettingKey& key, std::int32_t value);
std::int16_t StoredValue(const Parameters& p, const SettingKey& key);

// Clamps into the range.
constexpr std::int16_t Clamped(std::int32_t value, Range range) {
    return std::int16_t(value < range.minimum ? range.minimum : value > range.maximum ? range.maximum : value);
}

// A colour maximum above its minimum: loading and the palette dialog bring
// a pair into range the same way (each clamped, then the maximum raised).
void ApplyColourLimits(std::int16_t& minimum, std::int16_t& maximum);

// A Splitting outside 0..kMaxSplitting turns it off (0) rather than being
// clamped, as the dialog's OK and the saver's design start read it.
constexpr std::int16_t SplittingOrOff(std::int32_t value) {
    return value < 0 || value > kMaxSplitting ? std::int16_t(0) : std::int16_t(value);
}

}  // namespace vortelle::settings
