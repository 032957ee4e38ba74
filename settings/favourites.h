// Designs as text: a name, then up to 17 comma-separated fields, "X" marking
// a field drawn at random. Favourites live in the settings section's
// "Favorite%d" keys; slot 0 is the design shown last.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// A field that is exactly "X" is drawn at random; it reads as the number
// kRandomMarker (and so does a field holding that number).
constexpr std::string_view kRandomField = "X";
constexpr int kRandomMarker = 1993;

// Cuts the next field off the front of `rest`: up to the first comma or
// control character, which is consumed. kRandomField becomes the text of
// kRandomMarker.
std::string NextDesignField(std::string& rest);

// A field's number as a 16-bit or 32-bit reading.
std::int16_t FieldNumber16(const std::string& field);
std::int32_t FieldNumber32(const std::string& field);

// "Favorite%d".
std::string FavouriteKey(int slot);

// The name of a favourite string: the text before its first separator.
std::string FavouriteName(std::string_view favourite);

// The ten fields every favourite has, in the order of the string, with the
// key each sets and its random flag (Parameters::PotLuck index).
struct DesignField {
    std::string_view key;
    std::size_t potLuck;
};
inline constexpr std::array<DesignField, 10> kDesignFields = {{{"Symmetry", 0},
                                                                {"Spin", 1},
                                                                {"LineSize", 2},
                                                                {"TrailLength", 3},
                                                                {"Speed", 4},
                                                                {"Rotations", 5},
                                                                {"ColorRotation", 8},
                                                                {"ColorBands", 6},
                                                                {"ColorBandWidth", 7},
                                                                {"Cheese", 9}}};

// A favourite string cut into its fields, for the saver's design start and
// the dialog's load alike. The optional fields are present while text
// remains. Where those two readers must differ, the difference is named
// below and each applies its own.
struct FavouriteFields {
    // Up to the first comma or control character (FavouriteName). The
    // dialog's list shows and matches the text before the first comma
    // instead, so a name holding a control character lists whole there.
    std::string name;
    std::array<std::int16_t, 10> design{};  // kDesignFields order; kRandomMarker where random
    std::optional<std::int16_t> depth, floating, migrating;
    std::optional<std::int32_t> splitting;  // as written: 32 bits, sign kept
    std::optional<std::int16_t> snazziness;
    std::optional<std::int32_t> penWidth;  // as written: 32 bits
    std::optional<std::int16_t> cheeseType;
};
FavouriteFields ParseFavourite(std::string favourite);

// A negative Splitting: the saver's design start turns it off (0), as any
// value out of range; the dialog's load shows its magnitude, so a favourite
// loaded and stored again holds it positive.
std::int16_t SplittingAtDesignStart(std::int32_t field);
std::int16_t SplittingInDialog(std::int32_t field);
// A PenWidth beyond 16 bits: the saver's design start keeps the low 16 bits
// before limiting it to 1..16; the dialog's load limits the whole number.
std::int16_t PenWidthAtDesignStart(std::int32_t field);
std::int16_t PenWidthInDialog(std::int32_t field);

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
