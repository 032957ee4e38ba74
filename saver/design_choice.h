// The choice of the design a saving run shows next, and its start: the
// fields marked random are drawn, the effective values go to the engine's
// setters and the palette, and the design is recorded.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "engine/pattern_engine.h"
#include "platform/gdi/display.h"
#include "saver/run_context.h"

namespace vortelle::saver {

using settings::Parameters;

// The ten fields of a design that can be drawn at random, in field order.
struct EffectiveDesign {
    int Symmetry, Spin, LineSize, TrailLength, Speed, Rotations, ColorRotation, ColorBands, ColorBandWidth,
        Cheese;
};

// The 17 values of a started design, in the order "Last Design" holds them.
std::array<int, 17> DesignRecord(const EffectiveDesign& design, const Parameters& params);
std::string LastDesignString(const std::array<int, 17>& record);

// Draws the effective values in the order of the fields, each only where its
// random flag is set.
EffectiveDesign DrawEffectiveDesign(const Parameters& params, engine::Random& random, bool audioModeLive);

struct DesignStartHooks {
    // Reads a key of the settings section (the mark string and favourites).
    std::function<std::string(const std::string& key, const std::string& fallback, int capacity)> readSetting;
    // Called with "Last Design,..." when the window is wider than 600 pixels.
    std::function<void(const std::string&)> writeLastDesign;
    // A favourite every design start takes, as if the random choice had drawn it.
    std::optional<std::string> forcedFavourite;
};

// Puts a favourite string's values into the parameters and random flags (the
// name is skipped), as a random choice of it does. spinOscillates follows the
// Spin the favourite holds.
void ApplyFavourite(Parameters& p, bool& spinOscillates, std::string favourite);

// Draws a marked favourite for random play; nothing when no marked slot holds
// one (after enough draws to make a miss all but impossible otherwise).
std::optional<std::string> DrawMarkedFavourite(Parameters& p, engine::Random& random,
                                               const DesignStartHooks& hooks);

// Starts a new design on the saver window's client area (width × height) of
// the display.
void ChooseDesign(saver::RunContext& run, engine::PatternEngine& engine, platform::Display& display,
                  const DesignStartHooks& hooks);

}  // namespace vortelle::saver
