// Connects a saving run to the settings section.
#pragma once

#include <optional>
#include <string>

#include "saver/saver_window.h"
#include "settings/settings_store.h"

namespace vortelle::saver {

using settings::Parameters;
using settings::SettingsStore;

// Loading at creation, favourites at design starts, and the writes of
// "Last Design" and LastSpeed all go through `store`.
inline saver::SaverServices SaverServicesFor(SettingsStore& store,
                                             std::optional<std::string> forcedFavourite = std::nullopt) {
    saver::SaverServices services;
    services.loadSettings = [&store](Parameters& p) { store.LoadSettings(p); };
    services.writeSetting = [&store](const std::string& key, const std::string& value) {
        store.writeString(key, value);
    };
    services.readSetting = [&store](const std::string& key, const std::string& fallback, int capacity) {
        return store.readString(key, fallback, capacity);
    };
    services.forcedFavourite = std::move(forcedFavourite);
    return services;
}

// The favourite in slots 1..255 whose name is `name` (the first such slot).
std::optional<std::string> FindFavourite(SettingsStore& store, const std::string& name);

}  // namespace vortelle::saver
