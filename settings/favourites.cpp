/*
 * Holds the built-in favourite strings and cuts favourite text into fields. NextDesignField strips
 * one field at a time off the front of a string. ParseFavourite uses it for the name, then the ten
 * design fields, then each optional field in turn while text remains, turning each field into a
 * 16-bit or 32-bit reading. The Splitting and PenWidth helpers give the saver's design start and
 * the dialog their own readings of the same 32-bit field. AddFavoriteIfMissing reads and writes
 * "Favorite%d" keys through the settings store to add an upgrade favourite at most once.
 */
#include "settings/favourites.h"

#include "platform/profile/profile.h"
#include "settings/setting_keys.h"
#include "settings/settings_store.h"

namespace vortelle::settings {

namespace {

// Each text begins with its own name, so FavouriteName of the text yields the name. The texts
// differ in length: optional fields after the last written one stay empty when parsed. An "X"
// field parses as kRandomMarker.
constexpr BuiltInFavourite kSeeded[] = {
    {"Hypnotic Eye", "Hypnotic Eye,31,0,50,180,100,4,1,210,10,0"},
    {"Electric Snow", "Electric Snow,6,0,50,180,50,11,1,90,10,0"},
    {"Mandala", "Mandala,12,0,180,180,100,4,0,140,6,0"},
    {"Juggler", "Juggler,3,-4,90,180,50,4,1,140,80,0"},
    {"Star", "Star,5,0,10,250,50,11,1,210,6,0"},
    {"Laser Fantasy", "Laser Fantasy,7,0,90,250,100,4,2,210,40,0"},
    {"Renaissance", "Renaissance,12,0,90,80,100,11,1,90,6,45"},
    {"Black Hole", "Black Hole,17,10,180,250,50,4,1,210,12,0"},
    {"Cosmic Clouds", "Cosmic Clouds,12,4,50,180,100,4,1,90,40,0"},
    {"Nuclear", "Nuclear,31,4,180,80,100,1,1,210,40,0"},
    {"Rainbow", "Rainbow,12,0,90,180,100,4,1,20,12,60"},
    {"Meteor Shower", "Meteor Shower,5,2,5,206,82,-3,1,102,71,0,4,1,1"},
    {"Fireworks", "Fireworks,11,0,8,177,165,-5,2,66,35,0,3,1,1"},
    {"Prism", "Prism,3,0,122,113,173,0,1,0,45"},
    {"Streamers", "Streamers,3,-6,35,180,125,1,1,90,10,0,2,1"},
    {"Bitty Dots", "Bitty Dots,21,0,2,180,183,-6,1,111,66,0,2,1"},
    {"Bees", "Bees,5,-6,14,180,131,9,1,120,5,0,2,1,1"},
    {"Swarm", "Swarm,7,-10,14,180,131,9,1,504,22,0,3,1,1"},
    {"Psychedelic", "Psychedelic,7,0,14,180,131,9,1,504,22,0,3,0,1"},
    {"Butterflies", "Butterflies,3,-4,31,180,58,70,1,249,69,170,4,1,1"},
    {"Pot Luck", "Pot Luck,X,X,X,X,X,X,X,X,X,X"},
    {"Kites", "Kites,0,0,58,74,36,5,1,0,13,60,4,1,1,0,3,1,0"},
    {"Fuzzy Logic", "Fuzzy Logic,4,0,44,234,76,19,1,78,15,0,3,0,0,800,5"},
};

// Each entry goes through AddFavoriteIfMissing, which uses `name` to tell whether the favourite is
// already present.
constexpr BuiltInFavourite kUpgrade[] = {
    {"Audio! Settings", "Audio! Settings,7,0,76,140,140,2,1,1,7,0,2,0,1,0,1"},
    {"Shimmer", "Shimmer,7,0,75,145,68,-5,2,66,35,0,3,0,1,1000,1"},
    {"Ecstasy", "Ecstasy,7,0,107,177,128,0,1,79,31,50,3,0,1,0,1"},
    {"Big Mess", "Big Mess,7,0,157,177,167,-8,1,0,8,0,3,0,1,0,1"},
    {"Profusion", "Profusion,7,0,213,159,160,0,1,130,20,160,3,1,1,0,1"},
    {"Surprise!", "Surprise!,7,0,29,160,157,-4,1,61,50,0,3,1,1,1000,1"},
    {"Geoscope", "Geoscope,7,0,91,166,76,-6,1,600,231,60,4,0,1,1200,1,1,0"},
    {"Three Ring Circus", "Three Ring Circus,33,0,5,180,158,-6,1,196,65,0,1,1,0,8000,2"},
    {"Sparks", "Sparks,3,0,8,155,15,70,1,240,44,60,4,1,1,15,1,1,0"},
    {"Mystery 7", "Mystery 7,7,0,X,160,X,X,1,X,X,X,3,0,1,1000,1"},
    {"Lumivane", "Lumivane,3,-8,48,207,110,6,1,144,11,169,3,0,1,1000,1"},
    {"Abstract Shapes", "Abstract Shapes,3,-4,253,3,81,2,3,0,2,33,4,1,1,0,1,1,2"},
    {"Fettuccine", "Fettuccine,2,-8,62,143,13,4,0,0,18,72,4,1,1,0,0,1,3"},
    {"Neon Dahlia", "Neon Dahlia,7,0,213,141,123,1, 1,130,11,67,4,0,1,0,1,1,1"},
    {"Oragami", "Oragami,5,0,192,167,103,-2,1,188,17, 0,3,0,1,0,1,7,5"},
};

// The cast to unsigned char keeps bytes of 128 and above from reading as negative, so only commas
// and characters 0..31 end a field.
bool endsField(char c) { return c == ',' || static_cast<unsigned char>(c) < 32; }

}  // namespace

// Example: rest "Star,5,0" gives "Star" and leaves "5,0"; the last field "0" has no separator, so
// rest becomes empty. An empty rest yields "" and stays empty.
std::string NextDesignField(std::string& rest) {
    std::size_t end = 0;
    while (end < rest.size() && !endsField(rest[end])) ++end;
    std::string field = rest.substr(0, end);
    // The separator (a comma or a control character) is consumed with the field.
    rest.erase(0, end < rest.size() ? end + 1 : end);
    // Only a field that is exactly "X" is replaced; " X" or "x" go on to the number reader
    // unchanged.
    if (field == kRandomField) field = std::to_string(kRandomMarker);
    return field;
}

// The ten design fields are read even after the text runs out, each from an empty field. Example:
// "Meteor Shower" has thirteen fields after its name, so depth, floating and migrating are set,
// and splitting onward stay empty.
FavouriteFields ParseFavourite(std::string rest) {
    FavouriteFields f;
    f.name = NextDesignField(rest);
    for (std::int16_t& value : f.design) value = FieldNumber16(NextDesignField(rest));
    auto next16 = [&rest](std::optional<std::int16_t>& value) {
        if (!rest.empty()) value = FieldNumber16(NextDesignField(rest));
    };
    auto next32 = [&rest](std::optional<std::int32_t>& value) {
        if (!rest.empty()) value = FieldNumber32(NextDesignField(rest));
    };
    // This order must match the string's field order after the ten design fields.
    next16(f.depth);
    next16(f.floating);
    next16(f.migrating);
    next32(f.splitting);
    next16(f.snazziness);
    next32(f.penWidth);
    next16(f.cheeseType);
    return f;
}

std::int16_t SplittingAtDesignStart(std::int32_t field) { return SplittingOrOff(field); }

std::int16_t SplittingInDialog(std::int32_t field) {
    // The magnitude is taken in 64 bits so that negating the lowest 32-bit value cannot overflow.
    // Example: -500 gives 500; 40000 gives 0.
    const std::int64_t magnitude = field < 0 ? -std::int64_t(field) : field;
    return magnitude > kMaxSplitting ? std::int16_t(0) : std::int16_t(magnitude);
}

std::int16_t PenWidthAtDesignStart(std::int32_t field) {
    // Example: 65539 keeps its low 16 bits, 3, which lies inside 1..16. PenWidthInDialog clamps
    // the whole 65539 to 16.
    return Clamped(std::int16_t(std::uint16_t(std::uint32_t(field))), *KeyNamed("PenWidth").dialogRange);
}

std::int16_t PenWidthInDialog(std::int32_t field) { return Clamped(field, *KeyNamed("PenWidth").dialogRange); }

std::int16_t FieldNumber16(const std::string& field) {
    // Wraps the 32-bit reading to its low 16 bits: 70000 reads as 4464.
    return std::int16_t(std::uint16_t(std::uint32_t(platform::ParseInteger(field))));
}

std::int32_t FieldNumber32(const std::string& field) { return platform::ParseInteger(field); }

std::string FavouriteKey(int slot) { return "Favorite" + std::to_string(slot); }

std::string FavouriteName(std::string_view favourite) {
    std::size_t end = 0;
    while (end < favourite.size() && !endsField(favourite[end])) ++end;
    return std::string(favourite.substr(0, end));
}

std::span<const BuiltInFavourite> SeededFavourites() { return kSeeded; }
std::span<const BuiltInFavourite> UpgradeFavourites() { return kUpgrade; }

// The match is a substring search over the whole text, so a name found inside another favourite's
// text also counts as present.
void AddFavoriteIfMissing(SettingsStore& store, std::string_view name, std::string_view favourite) {
    for (int slot = 1; slot <= 59; ++slot) {
        const std::string value = store.readString(FavouriteKey(slot), "", kUpgradeFavouriteCapacity);
        if (!value.empty() && value.find(name) != std::string::npos) return;
    }
    // When every slot from 24 to 99 is taken, nothing is written.
    for (int slot = 24; slot <= 99; ++slot) {
        if (store.readString(FavouriteKey(slot), "", kUpgradeFavouriteCapacity).empty()) {
            store.writeString(FavouriteKey(slot), std::string(favourite));
            return;
        }
    }
}

}  // namespace vortelle::settings
