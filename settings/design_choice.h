// The choice of the design a saving run shows next, and its start: the
// fields marked random are drawn, the effective values go to the engine's
// setters and the palette, and the design is recorded.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "engine/pattern_engine.h"
#include "platform/display.h"
#include "saver/run_context.h"

namespace vortelle::settings {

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
    // Called with "Last Design,..." when the window is wider than 600 pixels.
    std::function<void(const std::string&)> writeLastDesign;
};

// Starts a new design on the saver window's client area (width × height) of
// the display.
void ChooseDesign(saver::RunContext& run, engine::PatternEngine& engine, platform::Display& display,
                  const DesignStartHooks& hooks);

}  // namespace vortelle::settings
