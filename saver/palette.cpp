#include "saver/palette.h"

#include <algorithm>
#include <new>

namespace vortelle::saver {

using platform::PaletteEntry;
using platform::PC_RESERVED;

void CreateSaverPalette(SaverPalette& palette, platform::DeviceContext& dc, ColourCourse& course,
                        const ColourLimits& limits) {
    // The device's palette, if it has one large enough to animate.
    if (dc.GetDeviceCaps(platform::RASTERCAPS) & platform::RC_PALETTE) {
        palette.devicePaletteSize = dc.GetDeviceCaps(platform::SIZEPALETTE);
        if (palette.devicePaletteSize > 31)
            palette.entryCount = std::min(palette.devicePaletteSize - 1, kMaxAnimatedEntries);
    } else {
        palette.devicePaletteSize = 0;
    }
    palette.paletteDisplay = palette.devicePaletteSize > 31;
    if (!palette.paletteDisplay) return;

    // Fill the entries from the course, which continues from where the fill
    // leaves it. Without memory for the entries the run draws with RGB pens.
    try {
        palette.entries.assign(std::size_t(palette.entryCount), PaletteEntry{});
    } catch (const std::bad_alloc&) {
        palette.entries.clear();
        return;
    }
    for (PaletteEntry& entry : palette.entries) {
        AdvanceColourCoursePlain(course, limits);
        entry = PaletteEntry{std::uint8_t(course.red.value), std::uint8_t(course.green.value),
                             std::uint8_t(course.blue.value), PC_RESERVED};
    }
    palette.palette = platform::CreatePalette(palette.entries);
}

namespace {

void animateAll(SaverPalette& palette, platform::Display& display) {
    if (palette.palette) display.AnimatePalette(*palette.palette, 0, palette.entries);
}

PaletteEntry courseEntry(ColourCourse& course, engine::PatternState& state, const PaletteInputs& inputs) {
    AdvanceColourCourse(course, inputs.limits, inputs.audioModeLive);
    LineColour c = ComputeLineColour(course, state);
    return PaletteEntry{c.red, c.green, c.blue, PC_RESERVED};
}

}  // namespace

int NextPaletteColour(SaverPalette& palette, platform::Display& display, int index, int mode,
                      ColourCourse& course, engine::PatternState& state, const PaletteInputs& inputs) {
    const int n = palette.entryCount;
    if (!palette.hasMemory() || n <= 0) return 0;

    // The next index, wrapping early with the Audio setting so the entries
    // in use follow the trail's length.
    int next = index + 1;
    int limit = n;
    if (inputs.audioSetting) limit = std::min(inputs.trailLength * 5 / 4, n);
    if (next >= limit) next = 0;

    // The entry to write.
    auto& entries = palette.entries;
    int e;
    switch (mode) {
    case 0:
        e = next;
        break;
    case 1:
        std::copy_backward(entries.begin(), entries.end() - 1, entries.end());
        e = 0;
        break;
    case 2:
        std::copy(entries.begin() + 1, entries.end(), entries.begin());
        e = n - 1;
        break;
    default:
        e = index;
        break;
    }
    // A fresh course colour, then the whole palette moves. An entry outside
    // the palette (index n after a design started from sound, in a mode that
    // writes the previous index) is spare room no pixel shows: the course
    // still advances, but no visible entry changes.
    const PaletteEntry fresh = courseEntry(course, state, inputs);
    if (e >= 0 && e < n) entries[std::size_t(e)] = fresh;
    animateAll(palette, display);
    return next;
}

void RecolourPalette(SaverPalette& palette, platform::Display& display, ColourCourse& course,
                     engine::PatternState& state, const PaletteInputs& inputs) {
    if (!palette.hasMemory()) return;
    for (PaletteEntry& entry : palette.entries) entry = courseEntry(course, state, inputs);
    animateAll(palette, display);
}

namespace {

void applyEntries(SaverPalette& palette, platform::DeviceContext& dc) {
    if (!palette.palette) return;
    platform::Display& display = dc.display();
    display.SetPaletteEntries(*palette.palette, 0, palette.entries);
    display.AnimatePalette(*palette.palette, 0, palette.entries);
    platform::PaletteHandle previous = dc.SelectPalette(palette.palette);
    dc.RealizePalette();
    dc.SelectPalette(previous);
}

}  // namespace

void SetPaletteMode(SaverPalette& palette, platform::DeviceContext& dc, int colorRotation) {
    if (!palette.hasMemory()) return;
    if (colorRotation == 3) {
        if (palette.mode != kFixedCubeMode) {
            for (int j = 0; j < palette.entryCount; ++j) {
                palette.entries[std::size_t(j)] =
                    PaletteEntry{std::uint8_t((j % 4) * 64 + 40), std::uint8_t(((j / 16) % 8) * 32 + 20),
                                 std::uint8_t(((j / 4) % 4) * 64 + 40), 0};
            }
            applyEntries(palette, dc);
            palette.mode = kFixedCubeMode;
        }
        return;
    }
    if (palette.mode == kFixedCubeMode) {
        for (PaletteEntry& entry : palette.entries) entry = PaletteEntry{0, 0, 0, PC_RESERVED};
        applyEntries(palette, dc);
        palette.currentIndex = 1;
    }
    palette.mode = colorRotation;
}

}  // namespace vortelle::saver
