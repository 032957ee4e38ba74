// The state of one saving run that the saver, the engine, the colour course
// and the design choice share. One instance per saver window: two runs in one
// process never share anything.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/random.h"
#include "engine/trace.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "saver/colour_course.h"
#include "saver/palette.h"
#include "settings/parameters.h"

namespace vortelle::saver {

struct RunContext {
    explicit RunContext(const platform::Clock& c) : clock(c) {}

    const platform::Clock& clock;
    engine::Random random;
    settings::Parameters params;
    ColourCourse course;
    SaverPalette palette;

    bool drawingEnabled = false;
    bool audioModeLive = false;
    double baseSpeed = 0;  // the design's Speed, for the sound modulation

    // Black, of the PenWidth loaded at creation; the trail erases with it.
    platform::Pen erasePen;

    // Is a message other than a timer or destroy waiting for the saver window?
    std::function<bool()> inputWaiting;

    engine::Trace* trace = nullptr;

    ColourLimits limits() const {
        return ColourLimits{{params.RedMin, params.RedMax},
                            {params.GreenMin, params.GreenMax},
                            {params.BlueMin, params.BlueMax}};
    }
    PaletteInputs paletteInputs(const ColourLimits& l) const {
        return PaletteInputs{l, params.Audio != 0, params.TrailLength, audioModeLive};
    }
};

}  // namespace vortelle::saver
