// The settings section of the settings file: loading and saving its keys
// (as settings/setting_keys.h states them), the favourites seeding and
// upgrade, and the writes of the dialogs' OK.
#pragma once

#include <cstdint>
#include <string>

#include "platform/profile/profile.h"
#include "settings/parameters.h"
#include "settings/setting_keys.h"

namespace vortelle::settings {

constexpr const char* kSettingsFileName = "control.ini";  // string 1001
constexpr const char* kSettingsSection = "ScreenSaver.Vortel";  // string 1007

class SettingsStore {
public:
    explicit SettingsStore(platform::Profile& profile, std::string section = kSettingsSection)
        : profile_(profile), section_(std::move(section)) {}

    // Reads every key into `p` (seeding and upgrading the favourites on the way).
    void LoadSettings(Parameters& p);
    // Writes the keys the main configuration dialog edits.
    void SaveSettings(Parameters& p);
    // Writes every key of the table that `writer` writes, in table order, as
    // one save. False when the file could not be written.
    bool SaveKeys(const Parameters& p, Writer writer);
    // "%u" of the 16-bit value.
    void WriteSettingNumber(const std::string& key, std::int16_t value);

    // The value as an unsigned 16-bit number, or the default.
    std::uint16_t readNumber(const std::string& key, std::uint16_t fallback);
    std::string readString(const std::string& key, const std::string& fallback, int capacity);
    // False when the file could not be written (the saver and dialogs mostly ignore it).
    bool writeString(const std::string& key, const std::string& value);

    // The built-in favourites for a file without any, the upgrade of an
    // older file's favourites, and its Version, as one write. False when the
    // file could not be written.
    bool FirstRunWrites();

    platform::Profile& profile() { return profile_; }
    const std::string& section() const { return section_; }

private:
    static bool NeedsFirstRunWrites(SettingsStore& store);
    std::int16_t readSigned(const std::string& key, std::int16_t fallback) {
        return std::int16_t(readNumber(key, std::uint16_t(fallback)));
    }

    platform::Profile& profile_;
    std::string section_;
};

// 150 / MusicSplitting; a MusicSplitting of 0 counts as 1.
double SplittingSensitivity(std::uint16_t musicSplitting);

}  // namespace vortelle::settings
