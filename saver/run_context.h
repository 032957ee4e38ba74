// The state of one saving run: its generator, parameters, colour course and
// palette. The saver window owns one (the design choice and the sound
// modulation work on it); the engine sees only its narrow inputs and the pen
// source below. Two runs in one process never share anything.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/engine_inputs.h"
#include "engine/random.h"
#include "engine/trace.h"
#include "platform/system/clock.h"
#include "platform/gdi/display.h"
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

    bool audioModeLive = false;
    double baseSpeed = 0;  // the design's Speed, for the sound modulation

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

// The engine's parameters as the run's settings give them.
engine::EngineParameters EngineParametersFrom(const settings::Parameters& p);

// The engine's pens: the animated palette's next entry on a palette display,
// else the colour course's colour.
class RunPens final : public engine::PenSource {
public:
    explicit RunPens(RunContext& run) : run_(run) {}
    void AdvanceColour() override;
    platform::ColorRef StepColour(platform::DeviceContext& dc, engine::PatternState& state) override;
    int ColourCount() const override { return run_.palette.entryCount; }

private:
    RunContext& run_;
};

}  // namespace vortelle::saver
