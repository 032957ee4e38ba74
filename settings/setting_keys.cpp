/*
 * Applies the settings table to a Parameters. The constructor sets every row's fallback through
 * SetValue and then derives the interval, the silence time and the splitting sensitivity. ValueOf
 * and SetValue dispatch on the row's member kind, StoredValue adds the row's stored offset, and
 * ApplyColourLimits clamps a colour pair.
 */
#include "settings/setting_keys.h"

#include <cmath>

#include "settings/settings_store.h"

namespace vortelle::settings {

namespace {

// Lets std::visit take one lambda for each kind of SettingMember.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace

Parameters::Parameters() {
    for (const SettingKey& key : kSettingKeys) SetValue(*this, key, key.fallback);
    // The derived values are computed only after every key holds its default, since each one reads
    // a key set by the loop.
    refreshIntervalMs = RefreshIntervalMs(Refresh);
    silenceTimeMs = std::uint32_t(AudioBlankTime) * 1000u;
    splittingSensitivity = SplittingSensitivity(MusicSplitting);
}

std::int32_t ValueOf(const Parameters& p, const SettingKey& key) {
    return std::visit(Overloaded{[&](std::int16_t Parameters::*m) { return std::int32_t(p.*m); },
                                 [&](std::uint16_t Parameters::*m) { return std::int32_t(p.*m); },
                                 // Held as a real, stored as a whole number.
                                 [&](double Parameters::*m) { return std::int32_t(std::uint16_t(std::trunc(p.*m))); },
                                 [&](PotLuckFlag f) { return std::int32_t(p.PotLuck[f.index]); }},
                      key.member);
}

void SetValue(Parameters& p, const SettingKey& key, std::int32_t value) {
    std::visit(Overloaded{[&](std::int16_t Parameters::*m) { p.*m = std::int16_t(value); },
                          [&](std::uint16_t Parameters::*m) { p.*m = std::uint16_t(value); },
                          [&](double Parameters::*m) { p.*m = double(std::uint16_t(value)); },
                          [&](PotLuckFlag f) { p.PotLuck[f.index] = std::int16_t(value); }},
               key.member);
}

std::int16_t StoredValue(const Parameters& p, const SettingKey& key) {
    // Example: a Spin of -30 is stored as 970.
    return std::int16_t(ValueOf(p, key) + key.storedOffset);
}

void ApplyColourLimits(std::int16_t& minimum, std::int16_t& maximum) {
    // Any colour's pair has the same limits.
    minimum = Clamped(minimum, *KeyNamed("RedMin").dialogRange);
    // The maximum's range has no lower limit, so only the step below raises it. Example: min 300
    // and max 100 become 254 and 255; min 200 and max 150 become 200 and 201.
    maximum = Clamped(maximum, *KeyNamed("RedMax").dialogRange);
    if (maximum <= minimum) maximum = std::int16_t(minimum + 1);
}

}  // namespace vortelle::settings
