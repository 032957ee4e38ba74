// Designs as text: a name, then up to 17 comma-separated fields, "X" marking
// a field drawn at random. Favourites live in the settings section's
// "Favorite%d" keys; slot 0 is the design shown last.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vortelle::settings {

class SettingsStore;

constexpr int kFavouriteSlots = 255;     // slots 1..255 hold the user's favourites
constexpr int kMarkStringCapacity = 257;  // FavList: at most 256 characters
constexpr int kSaverFavouriteCapacity = 99;
constexpr int kUpgradeFavouriteCapacity = 255;
constexpr int kCurrentVersion = 29;

// Cuts the next field off the front of `rest`: up to the first comma or
// control character, which is consumed. A field that is exactly "X" becomes
// "1993".
std::string NextDesignField(std::string& rest);

// A field's number as a 16-bit or 32-bit reading.
std::int16_t FieldNumber16(const std::string& field);
std::int32_t FieldNumber32(const std::string& field);

// "Favorite%d".
std::string FavouriteKey(int slot);

// The name of a favourite string: the text before its first separator.
std::string FavouriteName(std::string_view favourite);

struct BuiltInFavourite {
    std::string_view name;
    std::string_view text;
};

// The favourites a fresh settings file starts with (slots 1..23), and those
// the version 29 upgrade adds where missing.
std::span<const BuiltInFavourite> SeededFavourites();
std::span<const BuiltInFavourite> UpgradeFavourites();

// Adds the favourite into the first free slot of 24..99 unless one of slots
// 1..59 already holds `name` anywhere in its text.
void AddFavoriteIfMissing(SettingsStore& store, std::string_view name, std::string_view favourite);

}  // namespace vortelle::settings
