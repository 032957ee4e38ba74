// A pattern engine driven by a saving run's state (its colour course and
// palette as the pens, the design start of a saving run), for the tests of
// what the saver adds to the engine.
#pragma once

#include "engine/pattern_engine.h"
#include "platform/system/clock.h"
#include "platform/gdi/display.h"
#include "saver/run_context.h"
#include "saver/design_choice.h"
#include "tests/lib/test_support.h"

namespace vortelle::testing {

struct RunFixture {
    explicit RunFixture(int width = 640, int height = 480,
                           platform::DisplayKind kind = platform::DisplayKind::TrueColor, std::uint32_t seed = 1234)
        : display(width, height, kind), dc(display) {
        run.random.Seed(seed);
        run.trace = trace.get();
        engine.inputs().trace = trace.get();
        engine.inputs().erasePen = platform::CreatePen(1, platform::RGB(0, 0, 0));
    }

    // The colour course and palette of window creation, then a design start.
    void start() {
        saver::ChooseStepRanges(run.course, run.params.Snazziness, run.random, false);
        saver::StartColourCourse(run.course, run.limits(), run.random);
        saver::CreateSaverPalette(run.palette, dc, run.course, run.limits());
        saver::ChooseDesign(run, engine, display, {});
        engine.inputs().drawingEnabled = true;
    }

    std::vector<TracedStep> steps(int count) {
        for (int i = 0; i < count; ++i) engine.PatternStep(dc);
        return SplitSteps(trace.lines());
    }

    platform::VirtualClock clock;
    saver::RunContext run{clock};
    saver::RunPens pens{run};
    engine::PatternEngine engine{run.random, clock, pens};
    platform::Display display;
    platform::DeviceContext dc;
    MemoryTrace trace;
};

}  // namespace vortelle::testing
