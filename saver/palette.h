// The saver's animated palette: on a palette display every pen writes a fresh
// course colour into one entry and animates the whole palette, so lines
// already drawn keep changing colour.
#pragma once

#include <vector>

#include "engine/pattern_state.h"
#include "platform/gdi/display.h"
#include "saver/colour_course.h"

namespace vortelle::saver {

constexpr int kMaxAnimatedEntries = 236;

// Palette modes: -1 fixed colour cube; 0 Static, 1 Flowing, 2 Wild.
constexpr int kFixedCubeMode = -1;

struct SaverPalette {
    int devicePaletteSize = 0;
    int entryCount = kMaxAnimatedEntries;  // n
    bool paletteDisplay = false;
    // The palette memory: n entries. Empty when no palette display.
    std::vector<platform::PaletteEntry> entries;
    platform::PaletteHandle palette;
    int mode = 1;
    int currentIndex = 1;

    bool hasMemory() const { return !entries.empty(); }
};

// What the palette work reads from the running saver.
struct PaletteInputs {
    const ColourLimits& limits;
    bool audioSetting;     // the Audio setting, whether or not capture runs
    int trailLength;       // TrailLength
    bool audioModeLive;
};

// Queries the device and, on a palette display, fills and creates the palette
// from the colour course.
void CreateSaverPalette(SaverPalette& palette, platform::DeviceContext& dc, ColourCourse& course,
                        const ColourLimits& limits);

// Writes the next entry according to the mode and animates the palette;
// returns the index the pen draws with.
int NextPaletteColour(SaverPalette& palette, platform::Display& display, int index, int mode,
                      ColourCourse& course, engine::PatternState& state, const PaletteInputs& inputs);

// Every entry anew from the course.
void RecolourPalette(SaverPalette& palette, platform::Display& display, ColourCourse& course,
                     engine::PatternState& state, const PaletteInputs& inputs);

// Applies a design's ColorRotation (0..3).
void SetPaletteMode(SaverPalette& palette, platform::DeviceContext& dc, int colorRotation);

}  // namespace vortelle::saver
