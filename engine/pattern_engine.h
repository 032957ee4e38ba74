// The pattern engine: design start (BeginDesign, the setters, FinishDesign),
// the motion (RandomizeMotion) and the step that erases, moves and draws the
// figure in all its rotated, mirrored, depth and reflected copies.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "engine/engine_inputs.h"
#include "engine/pattern_state.h"
#include "engine/random.h"
#include "engine/trail_ring.h"
#include "platform/system/clock.h"
#include "platform/gdi/display.h"

namespace vortelle::engine {

struct Point16 {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// Where RandomizeMotion puts the generating line.
struct Relocation {
    enum class Kind { Stay, Anywhere, OnCircle };
    Kind kind = Kind::Stay;
    // OnCircle: the circle's radius in pixels; a negative radius throws the
    // line inwards instead of outwards.
    int radius = 0;

    static Relocation Stay() { return {}; }
    static Relocation Anywhere() { return {Kind::Anywhere, 0}; }
    static Relocation OnCircle(int radius) { return {Kind::OnCircle, radius}; }
};

class PatternEngine {
public:
    PatternEngine(Random& random, const platform::Clock& clock, PenSource& pens)
        : random_(random), clock_(clock), pens_(pens) {}
    PatternEngine(const PatternEngine&) = delete;
    PatternEngine& operator=(const PatternEngine&) = delete;

    // Set by the run that drives the engine; read at design starts and steps.
    EngineInputs& inputs() { return inputs_; }
    const EngineInputs& inputs() const { return inputs_; }

    PatternState& state() { return state_; }
    const PatternState& state() const { return state_; }
    TrailRing& trail() { return trail_; }
    const TrailRing& trail() const { return trail_; }

    // --- Design start, in this order: BeginDesign, the setters, FinishDesign.

    // clientWidth × clientHeight is the saver window's client area;
    // designSymmetry is the design's Symmetry before random fields are drawn.
    // Reads the splitting parameter.
    void BeginDesign(int clientWidth, int clientHeight, int designSymmetry);
    void SetSymmetry(std::int16_t n);
    void SetSpin(std::int16_t s);
    void SetLineSize(std::int16_t n);
    void SetTrailLength(std::int16_t n) { trailLength_ = n; }
    void SetSpeed(std::int16_t n);
    void SetRotations(std::int16_t n);
    void SetColorBands(std::int16_t n);
    void SetColorBandWidth(std::int16_t w);
    void SetCheese(std::int16_t n);
    // Places the reflected figures, sizes the trail, lets the caller record the
    // design, then restarts the throughput count.
    void FinishDesign(const std::function<void()>& recordDesign = {});

    // New accelerations and drifts; the line stays, jumps anywhere, or jumps
    // onto a circle about the centre.
    void RandomizeMotion(Relocation relocation = Relocation::Stay());

    // --- The step.

    // 1: complete (or drawing not enabled); 0: abandoned because input is
    // waiting, to be redrawn from the same positions by the next call.
    int PatternStep(platform::DeviceContext& dc);

    // Lines drawn since the design started (a triangle counts 3), and the tick
    // count at which that count started.
    std::uint32_t linesDrawn = 0;
    std::uint32_t runStartTick = 0;

    int trailLength() const { return trailLength_; }
    std::uint64_t stepsTraced() const { return stepCount_; }

    // What one complete step draws under the current parameters; the trail
    // sizing and the drawing loops share these counts.
    int figureCount() const;   // reflected figures, 1 without reflections
    int copyCount() const;     // rotated copies
    int levelCount() const;    // depth levels, 1..4
    int mirrorFactor() const { return state_.mirrorOff ? 1 : 2; }

    int DrawSymmetricSegment(platform::DeviceContext& dc, Point16 centre, Point16 c1, Point16 c2, float rotation);
    int DrawSymmetricTriangle(platform::DeviceContext& dc, Point16 centre, Point16 c1, Point16 c2, Point16 c3,
                              float rotation);

private:
    int drawFigure(platform::DeviceContext& dc, Point16 centre, const Point16* corners, int cornerCount,
                   float rotation);
    void drawPrimitive(platform::DeviceContext& dc, const std::int16_t* coordinates, int cornerCount);
    void eraseOldestStep(platform::DeviceContext& dc);
    void moveLine();
    void moveCentre();
    void migrateDepths();
    int drawReflections(platform::DeviceContext& dc);
    int reflectionCount() const;

    Random& random_;
    const platform::Clock& clock_;
    PenSource& pens_;
    EngineInputs inputs_;
    PatternState state_;
    TrailRing trail_;
    int trailLength_ = 0;
    std::uint64_t stepCount_ = 0;
};

}  // namespace vortelle::engine
