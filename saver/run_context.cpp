/*
 * Turns the run's settings into engine parameters and gives the engine its pens from the run's
 * state. StepColour writes the next animated entry and draws by palette index when palette memory
 * exists and the mode is not the fixed cube; otherwise it draws the course's colour as a
 * palette-relative RGB.
 */
#include "saver/run_context.h"

namespace vortelle::saver {

// The integer flags become bools, so any nonzero setting turns the feature on.
engine::EngineParameters EngineParametersFrom(const settings::Parameters& p) {
    engine::EngineParameters e;
    e.splitting = p.Splitting;
    e.floating = p.Floating != 0;
    e.depth = p.Depth;
    e.migrating = p.Migrating != 0;
    e.reflections = p.Reflections;
    e.polite = p.Polite != 0;
    e.divisor = p.Divisor;
    e.penWidth = p.PenWidth;
    return e;
}

void RunPens::AdvanceColour() { AdvanceColourCourse(run_.course, run_.limits(), run_.audioModeLive); }

platform::ColorRef RunPens::StepColour(platform::DeviceContext& dc, engine::PatternState& state) {
    SaverPalette& palette = run_.palette;
    if (palette.hasMemory() && palette.mode != kFixedCubeMode) {
        const ColourLimits limits = run_.limits();
        // The returned index is stored back, so the next pen continues from it.
        palette.currentIndex = NextPaletteColour(palette, dc.display(), palette.currentIndex, palette.mode,
                                                 run_.course, state, run_.paletteInputs(limits));
        return platform::PALETTEINDEX(std::uint16_t(palette.currentIndex));
    }
    const LineColour c = ComputeLineColour(run_.course, state);
    return platform::PALETTERGB(c.red, c.green, c.blue);
}

}  // namespace vortelle::saver
