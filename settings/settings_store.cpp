#include "settings/settings_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "settings/favourites.h"

namespace vortelle::settings {

namespace {

constexpr std::int16_t kStoredOffset = 1000;  // Spin and Rotations are stored with 1000 added

void applyColourLimits(std::int16_t& min, std::int16_t& max) {
    min = std::clamp<std::int16_t>(min, 0, 254);
    if (max > 255) max = 255;
    if (max <= min) max = std::int16_t(min + 1);
}

}  // namespace

double SplittingSensitivity(std::uint16_t musicSplitting) {
    return 150.0 / std::max<std::uint16_t>(musicSplitting, 1);
}

std::uint16_t SettingsStore::readNumber(const std::string& key, std::uint16_t fallback) {
    return std::uint16_t(std::uint32_t(profile_.GetInt(section_, key, fallback)));
}

std::string SettingsStore::readString(const std::string& key, const std::string& fallback, int capacity) {
    return profile_.GetString(section_, key, fallback, capacity);
}

bool SettingsStore::writeString(const std::string& key, const std::string& value) {
    return profile_.WriteString(section_, key, value);
}

void SettingsStore::WriteSettingNumber(const std::string& key, std::int16_t value) {
    char text[40];
    std::snprintf(text, sizeof text, "%u", unsigned(std::uint16_t(value)));
    writeString(key, text);
}

void SettingsStore::LoadSettings(Parameters& p) {
    // 1. The design keys and the colour limits, in the order of the key table.
    p.Symmetry = readSigned("Symmetry", 7);
    p.Spin = std::int16_t(readSigned("Spin", 1000) - kStoredOffset);
    p.LineSize = readSigned("LineSize", 100);
    p.TrailLength = readSigned("TrailLength", 120);
    p.Speed = readSigned("Speed", 80);
    p.Cheese = readSigned("Cheese", 0);
    p.Rotations = std::int16_t(readSigned("Rotations", 1008) - kStoredOffset);
    p.ColorBands = readSigned("ColorBands", 0);
    p.ColorBandWidth = readSigned("ColorBandWidth", 11);
    p.ColorRotation = readSigned("ColorRotation", 1);
    p.Refresh = readSigned("Refresh", 60);
    p.Depth = readSigned("Depth", 1);
    p.Floating = readSigned("Floating", 0);
    p.Migrating = readSigned("Migrating", 0);
    p.Splitting = readSigned("Splitting", 1000);
    p.Snazziness = readSigned("Snazziness", 1);
    p.CheeseType = readSigned("CheeseType", 1);
    p.PenWidth = readSigned("PenWidth", 1);
    p.Polite = readSigned("Polite", 1);
    p.RedMin = readSigned("redMin", 0);
    p.RedMax = readSigned("redMax", 255);
    p.GreenMin = readSigned("greenMin", 0);
    p.GreenMax = readSigned("greenMax", 255);
    p.BlueMin = readSigned("blueMin", 0);
    p.BlueMax = readSigned("blueMax", 255);

    // 2.
    applyColourLimits(p.RedMin, p.RedMax);
    applyColourLimits(p.GreenMin, p.GreenMax);
    applyColourLimits(p.BlueMin, p.BlueMax);

    // 3.
    p.Reflections = readSigned("Reflections", 0);
    if (p.Reflections > 9) p.Reflections = 9;

    // 4.
    p.AudioBlankTime = readNumber("AudioBlankTime", std::uint16_t(p.silenceTimeMs / 1000));
    p.silenceTimeMs = std::uint32_t(p.AudioBlankTime) * 1000u;

    // 5. and 6.
    p.SpeedGroupSize = readSigned("SpeedGroupSize", 12);
    p.SpeedInterval = readSigned("SpeedInterval", 20);
    p.Divisor = readSigned("Divisor", 1);
    p.AudioSampleRate = readNumber("AudioSampleRate", 22050);
    p.AudioBitsPerSample = readSigned("AudioBitsPerSample", 16);

    // 7.
    if (p.Reflections == 1) p.Reflections = 0;

    // 8. to 10.
    p.Audio = readSigned("Audio", 0);
    p.Version = readSigned("Version", 0);
    p.RecordingDevice = readSigned("RecordingDevice", p.RecordingDevice);
    for (auto [key, value] : {std::pair{"MusicBands", &p.MusicBands}, std::pair{"MusicSpin", &p.MusicSpin},
                              std::pair{"MusicGreenBands", &p.MusicGreenBands},
                              std::pair{"MusicBlueBands", &p.MusicBlueBands},
                              std::pair{"MusicRedBands", &p.MusicRedBands}}) {
        *value = readNumber(key, std::uint16_t(std::trunc(*value)));
    }
    p.MusicSplitting = readNumber("MusicSplitting", 100);
    p.splittingSensitivity = SplittingSensitivity(p.MusicSplitting);

    // 11.
    if (p.Refresh < 0) p.Refresh = 0;
    p.refreshIntervalMs = RefreshIntervalMs(p.Refresh);

    // 12. and 13.
    for (int i = 0; i < 10; ++i) p.PotLuck[std::size_t(i)] = readSigned("PotLuck" + std::to_string(i), 0);
    p.AllRandom = readSigned("AllRandom", 0);
    p.markString = readString("FavList", std::string(256, 'Y'), kMarkStringCapacity);

    // A file without a first favourite gets the built-in ones, and an older
    // file the favourites added since; then the file is marked current.
    if (NeedsFirstRunWrites(*this)) FirstRunWrites();
    p.Version = kCurrentVersion;
}

bool SettingsStore::NeedsFirstRunWrites(SettingsStore& store) {
    return store.readString(FavouriteKey(1), "", kUpgradeFavouriteCapacity).empty() ||
           store.readSigned("Version", 0) != kCurrentVersion;
}

bool SettingsStore::FirstRunWrites() {
    // One check-then-write under the file's lock, saved at once: processes
    // starting together neither seed twice nor lose each other's
    // favourites, and a large file is rewritten once, not once a favourite.
    return profile_.Update([this](platform::Profile& file) {
        SettingsStore locked(file, section_);
        if (!NeedsFirstRunWrites(locked)) return;
        if (locked.readString(FavouriteKey(1), "", kUpgradeFavouriteCapacity).empty()) {
            int slot = 1;
            for (const BuiltInFavourite& favourite : SeededFavourites())
                locked.writeString(FavouriteKey(slot++), std::string(favourite.text));
        }
        const std::int16_t version = locked.readSigned("Version", 0);
        if (version < kCurrentVersion)
            for (const BuiltInFavourite& favourite : UpgradeFavourites())
                AddFavoriteIfMissing(locked, favourite.name, favourite.text);
        if (version != kCurrentVersion) locked.WriteSettingNumber("Version", kCurrentVersion);
    });
}

void SettingsStore::SaveSettings(Parameters& p) {
    // 1.
    p.refreshIntervalMs = RefreshIntervalMs(p.Refresh);

    // 2.
    WriteSettingNumber("Symmetry", p.Symmetry);
    WriteSettingNumber("Spin", std::int16_t(p.Spin + kStoredOffset));
    WriteSettingNumber("LineSize", p.LineSize);
    WriteSettingNumber("TrailLength", p.TrailLength);
    WriteSettingNumber("Speed", p.Speed);
    WriteSettingNumber("Cheese", p.Cheese);
    WriteSettingNumber("Rotations", std::int16_t(p.Rotations + kStoredOffset));
    WriteSettingNumber("ColorBands", p.ColorBands);
    WriteSettingNumber("ColorBandWidth", p.ColorBandWidth);
    WriteSettingNumber("ColorRotation", p.ColorRotation);
    WriteSettingNumber("Refresh", p.Refresh);
    for (int i = 0; i < 10; ++i) WriteSettingNumber("PotLuck" + std::to_string(i), p.PotLuck[std::size_t(i)]);
    WriteSettingNumber("AllRandom", p.AllRandom);
    WriteSettingNumber("Polite", p.Polite);
    WriteSettingNumber("Audio", p.Audio);
    WriteSettingNumber("Version", p.Version);

    // 3. The marks matter only while random choice is on.
    if (p.AllRandom == 1) writeString("FavList", p.markString.empty() ? std::string(128, 'Y') : p.markString);

    // 4.
    WriteSettingNumber("Depth", p.Depth);
    WriteSettingNumber("Floating", p.Floating);
    WriteSettingNumber("Migrating", p.Migrating);
    WriteSettingNumber("Splitting", p.Splitting);
    WriteSettingNumber("PenWidth", p.PenWidth);
    WriteSettingNumber("Snazziness", p.Snazziness);
    WriteSettingNumber("CheeseType", p.CheeseType);
    WriteSettingNumber("Reflections", p.Reflections);
    WriteSettingNumber("AudioBlankTime", std::int16_t(std::uint16_t(p.silenceTimeMs / 1000)));
}

}  // namespace vortelle::settings

