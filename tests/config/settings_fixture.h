// A settings file of its own in a fresh temporary directory for every test,
// with the store the dialogs use and a second, independent reader that sees
// only what reached the file.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile/profile.h"
#include "settings/favourites.h"
#include "settings/settings_store.h"

namespace vortelle::config::testing {

// Records the keys written through it, in order, and passes everything on.
class RecordingProfile final : public platform::Profile {
public:
    // Only a reference to the inner profile is kept, so the inner profile must outlive the
    // recorder.
    explicit RecordingProfile(platform::Profile& inner) : inner_(inner) {}
    std::string GetString(const std::string& section, const std::string& key, const std::string& fallback,
                          int capacity) override {
        return inner_.GetString(section, key, fallback, capacity);
    }
    // The key is recorded before forwarding, so a write the inner profile refuses still shows in
    // written. Entries are key=value with no section.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value) override {
        written.push_back(key + "=" + value);
        return inner_.WriteString(section, key, value);
    }
    std::string Problem() const override { return inner_.Problem(); }
    std::vector<std::string> written;

private:
    platform::Profile& inner_;
};

class TempSettings {
public:
    TempSettings() : dir_(makeDir()), path_((dir_ / "control.ini").string()) {}
    // Owner permissions are restored first so a file made read-only can still be removed; errors
    // are ignored.
    ~TempSettings() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;

    settings::SettingsStore& store() { return store_; }
    RecordingProfile& recorder() { return recording_; }
    const std::string& path() const { return path_; }
    const std::filesystem::path& dir() const { return dir_; }

    // What the file holds, read afresh; nothing when the key is missing.
    std::optional<std::string> Get(const std::string& key) const {
        platform::IniFileProfile reader(path_);
        // The fallback is a sentinel: getting it back means the key is absent, which an empty
        // string could not tell apart from an empty value.
        static const std::string kMissing = "\x01missing";
        std::string value = reader.GetString(settings::kSettingsSection, key, kMissing, 4096);
        if (value == kMissing) return std::nullopt;
        return value;
    }
    std::string Slot(int n) const { return Get(settings::FavouriteKey(n)).value_or(""); }
    void Set(const std::string& key, const std::string& value) {
        platform::IniFileProfile writer(path_);
        writer.WriteString(settings::kSettingsSection, key, value);
    }
    void SetSlot(int n, const std::string& value) { Set(settings::FavouriteKey(n), value); }
    // Fills the slots from `first` on; empties every other slot of 1..255.
    void SetFavourites(const std::vector<std::string>& favourites, int first = 1) {
        std::ostringstream text;
        text << "[" << settings::kSettingsSection << "]\nVersion=29\n";
        for (int slot = 1; slot <= settings::kFavouriteSlots; ++slot) {
            // Example: with first = 3, slot 3 takes favourites[0] and slot 4 takes favourites[1],
            // while slots 1, 2 and any past the list are written empty.
            const int i = slot - first;
            text << settings::FavouriteKey(slot) << "="
                 << (i >= 0 && i < int(favourites.size()) ? favourites[std::size_t(i)] : "") << "\n";
        }
        // The whole file is rewritten, so any other keys it held are gone.
        Replace(text.str());
    }
    void Replace(const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement, before the next
        // read.
        std::ofstream(path_, std::ios::trunc) << text;
    }
    std::string Text() const {
        std::ifstream in(path_);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Mode 0444 removes every write permission, the owner's included.
    void MakeReadOnly() { ::chmod(path_.c_str(), 0444); }

private:
    static std::filesystem::path makeDir() {
        char pattern[] = "/tmp/vortelle-config-XXXXXX";
        const char* made = mkdtemp(pattern);
        // If mkdtemp fails, the directory path is empty.
        return made ? std::filesystem::path(made) : std::filesystem::path();
    }

    // Members are initialised in declaration order, so path_ exists before profile_ uses it, and
    // profile_, recording_ and store_ each wrap the one before.
    std::filesystem::path dir_;
    std::string path_;
    platform::IniFileProfile profile_{path_};
    RecordingProfile recording_{profile_};
    settings::SettingsStore store_{recording_};
};

}  // namespace vortelle::config::testing
