/*
 * Finds a stored favourite by its name among the numbered favourite slots.
 */
#include "saver/saver_settings.h"

#include "settings/favourites.h"

namespace vortelle::saver {

using namespace settings;

std::optional<std::string> FindFavourite(SettingsStore& store, const std::string& name) {
    for (int slot = 1; slot <= kFavouriteSlots; ++slot) {
        std::string favourite = store.readString(FavouriteKey(slot), "", kUpgradeFavouriteCapacity);
        // Empty slots are skipped, and the lowest matching slot wins.
        if (!favourite.empty() && FavouriteName(favourite) == name) return favourite;
    }
    return std::nullopt;
}

}  // namespace vortelle::saver
