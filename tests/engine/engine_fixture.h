// A pattern engine on an in-memory display with pens of its own, for tests
// that drive the engine step by step. Nothing of the saver: the design start
// is the engine's own sequence of setters, with the values in `design`.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/pattern_engine.h"
#include "engine/random.h"
#include "platform/gdi/display.h"
#include "platform/system/clock.h"
#include "tests/lib/test_support.h"

namespace vortelle::testing {

// One colour per step, walking through a small cycle.
class CyclingPens final : public engine::PenSource {
public:
    void AdvanceColour() override { ++step_; }
    platform::ColorRef StepColour(platform::DeviceContext&, engine::PatternState&) override {
        const auto v = std::uint8_t(40 + (step_ % 200));
        return platform::RGB(v, std::uint8_t(255 - v), 128);
    }
    int ColourCount() const override { return 236; }

private:
    int step_ = 0;
};

// The values a design start hands the engine's setters, named as the
// settings name them; the rest of a design is the engine's parameters.
struct EngineDesign {
    int Symmetry = 7, Spin = 0, LineSize = 100, TrailLength = 120, Speed = 80, Rotations = 8, ColorBands = 0,
        ColorBandWidth = 11, Cheese = 0;
};

struct EngineFixture {
    explicit EngineFixture(int width = 640, int height = 480,
                           platform::DisplayKind kind = platform::DisplayKind::TrueColor, std::uint32_t seed = 1234)
        : display(width, height, kind), dc(display) {
        random.Seed(seed);
        engine.inputs().trace = trace.get();
        engine.inputs().erasePen = platform::CreatePen(1, platform::RGB(0, 0, 0));
    }

    // A design start with `design` and params(), in the order a saving run calls
    // the setters.
    void start() {
        engine.state().spinOscillates = design.Spin < 0;
        engine.BeginDesign(display.width(), display.height(), std::int16_t(design.Symmetry));
        engine.SetSymmetry(std::int16_t(design.Symmetry));
        engine.SetSpin(std::int16_t(design.Spin));
        engine.SetLineSize(std::int16_t(design.LineSize));
        engine.SetTrailLength(std::int16_t(design.TrailLength));
        engine.SetSpeed(std::int16_t(design.Speed));
        engine.SetRotations(std::int16_t(design.Rotations));
        engine.SetColorBands(std::int16_t(design.ColorBands));
        engine.SetColorBandWidth(std::int16_t(design.ColorBandWidth));
        engine.SetCheese(std::int16_t(design.Cheese));
        engine.FinishDesign([] {});
        engine.inputs().drawingEnabled = true;
    }

    engine::EngineParameters& params() { return engine.inputs().params; }

    std::vector<TracedStep> steps(int count) {
        for (int i = 0; i < count; ++i) engine.PatternStep(dc);
        return SplitSteps(trace.lines());
    }

    EngineDesign design;
    platform::VirtualClock clock;
    engine::Random random;
    CyclingPens pens;
    engine::PatternEngine engine{random, clock, pens};
    platform::Display display;
    platform::DeviceContext dc;
    MemoryTrace trace;
};

}  // namespace vortelle::testing
