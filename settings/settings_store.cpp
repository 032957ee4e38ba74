#include "settings/settings_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "settings/favourites.h"
#include "settings/setting_keys.h"

namespace vortelle::settings {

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
    // The silence time is what the program uses; the key is read into it.
    p.AudioBlankTime = std::uint16_t(p.silenceTimeMs / 1000);
    for (const SettingKey& key : kSettingKeys) {
        const std::int32_t missing = key.missing == WhenMissing::Current ? ValueOf(p, key) : key.fallback;
        const std::uint16_t stored = readNumber(std::string(key.name), std::uint16_t(missing + key.storedOffset));
        // Signed members read the 16 bits as signed; the offset comes off after.
        const bool isSigned = std::holds_alternative<std::int16_t Parameters::*>(key.member) ||
                              std::holds_alternative<PotLuckFlag>(key.member);
        SetValue(p, key, isSigned ? std::int16_t(std::int16_t(stored) - key.storedOffset) : std::int32_t(stored));
        if (key.loadLimits) SetValue(p, key, Clamped(ValueOf(p, key), *key.loadLimits));
    }
    ApplyColourLimits(p.RedMin, p.RedMax);
    ApplyColourLimits(p.GreenMin, p.GreenMax);
    ApplyColourLimits(p.BlueMin, p.BlueMax);
    // One reflection is none.
    if (p.Reflections == 1) p.Reflections = 0;
    p.silenceTimeMs = std::uint32_t(p.AudioBlankTime) * 1000u;
    p.splittingSensitivity = SplittingSensitivity(p.MusicSplitting);
    p.refreshIntervalMs = RefreshIntervalMs(p.Refresh);
    p.markString = readString(kFavListKey, AllMarked(), kMarkStringCapacity);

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
    p.refreshIntervalMs = RefreshIntervalMs(p.Refresh);
    p.AudioBlankTime = std::uint16_t(p.silenceTimeMs / 1000);
    SaveKeys(p, Writer::MainDialog);
}

bool SettingsStore::SaveKeys(const Parameters& p, Writer writer) {
    // One save: the dialog's keys reach the file together or not at all.
    return profile_.Update([&](platform::Profile& file) {
        SettingsStore out(file, section_);
        for (const SettingKey& key : kSettingKeys) {
            if (key.writer != writer) continue;
            out.WriteSettingNumber(std::string(key.name), StoredValue(p, key));
            // The marks matter only while random choice is on.
            if (writer == Writer::MainDialog && key.name == "Version" && p.choosesRandomly())
                out.writeString(kFavListKey,
                                p.markString.empty() ? AllMarked(kMarksSavedWhenNoneChosen) : p.markString);
        }
    });
}

}  // namespace vortelle::settings

