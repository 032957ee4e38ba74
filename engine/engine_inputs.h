// What the pattern engine reads from the run that drives it: a few design
// parameters, whether drawing is on, and the services it asks for colours,
// waiting input and tracing. The saver fills these in; the engine never sees
// the settings or the saver's own state.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/pattern_state.h"
#include "platform/gdi/display.h"

namespace vortelle::engine {

class Trace;

// The design parameters the step and the design start read.
struct EngineParameters {
    std::int32_t splitting = 1000;  // steps between relocations; 0 never
    bool floating = false;          // the centre drifts
    int depth = 1;                  // depth levels (1..4 drawn)
    bool migrating = false;         // the depth scales drift
    int reflections = 0;            // reflected figures (0..9 drawn)
    bool polite = true;             // give way to waiting input between copies
    int divisor = 1;                // times each primitive is drawn
    int penWidth = 1;
};

// Where every step's pen colour comes from.
class PenSource {
public:
    virtual ~PenSource() = default;
    // A new step of motion moves the colours on.
    virtual void AdvanceColour() = 0;
    // The colour of this step's pen; may rewrite and animate the display's
    // palette, and moves the colour band position in `state`.
    virtual platform::ColorRef StepColour(platform::DeviceContext& dc, PatternState& state) = 0;
    // How many colours the pens cycle through; the colour bands span them.
    virtual int ColourCount() const = 0;
};

struct EngineInputs {
    EngineParameters params;
    bool drawingEnabled = false;
    // Black, of the pen width the run started with; erases the trail.
    platform::Pen erasePen;
    // Is input waiting for the saver? Polite steps stop early when it is.
    std::function<bool()> inputWaiting;
    Trace* trace = nullptr;
};

}  // namespace vortelle::engine
