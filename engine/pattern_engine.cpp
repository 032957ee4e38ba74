/*
 * Draws the pattern. BeginDesign sets the starting geometry, and the Set* methods turn slider
 * values into PatternState. FinishDesign then places the reflected figures and sizes the trail.
 * After that, PatternStep is called repeatedly. Each call erases the oldest trailed step, moves
 * the line, the centre and the depth scales, selects a fresh pen, and draws. Drawing goes from
 * reflections to figures, then to copies and depth levels, and finally to primitives, which are
 * recorded in the trail. When input is waiting, a polite step returns 0, restores the trail index,
 * and marks a redo so the next call draws the same positions.
 */
#include "engine/pattern_engine.h"

#include <algorithm>
#include <cmath>

#include "engine/math.h"
#include "engine/trace.h"
#include "platform/system/numeric.h"

namespace vortelle::engine {

using platform::Truncate16;
using platform::Truncate32;

namespace {

// Multiplied by an R(1000) result to give an angle in radians; for example, an R result of 300
// gives 1.0.
constexpr double kThreeThousandths = 0.0033333333333333335;
// One degree in radians: a Cheese value of 90 gives about 1.5708.
constexpr double kDegree = 0.017453292519444445;
constexpr double kNarrowScale = 0.0009765625;  // 1/1024: sizes on areas narrower than 400 pixels
constexpr int kNarrowArea = 400;

// Keeps a coordinate within [low, high]: at either edge it stops there and
// its velocity turns round.
void Bounce(double& position, double& velocity, double low, double high) {
    // Both checks always run, and each one that fires reverses the velocity.
    if (position < low) {
        position = low;
        velocity = -velocity;
    }
    if (position > high) {
        position = high;
        velocity = -velocity;
    }
}

}  // namespace

// ---------------------------------------------------------------- design start

void PatternEngine::BeginDesign(int clientWidth, int clientHeight, int designSymmetry) {
    Random& random = random_;
    PatternState& s = state_;

    // With more than two copies, the rotation starts at one sector plus a quarter turn. For
    // symmetry 6, that is 1.047 + 1.571 radians. A random bit may then add half a sector, about
    // 0.524, and an R(3) result of 1 adds or subtracts another quarter turn.
    if (designSymmetry > 2) {
        s.rotation = kTwoPi / designSymmetry + kQuarterTurn;
        if (random.Bit()) s.rotation += (0.5 / designSymmetry) * kTwoPi;
        if (random.R(3) == 1) {
            if (random.Bit())
                s.rotation -= kQuarterTurn;
            else
                s.rotation += kQuarterTurn;
        }
    } else {
        s.rotation = random.R(1000) * kThreeThousandths;
    }
    s.lineAngle = random.R(1000) * kThreeThousandths;

    s.areaWidth = clientWidth;
    s.areaHeight = clientHeight;
    // Integer halves, so the centre of an odd width rounds down: width 1023 gives 511.
    s.centreX = clientWidth / 2;
    s.centreY = clientHeight / 2;
    s.floatX = s.centreX;
    s.floatY = s.centreY;
    // The starting scales of depth levels 2 to 4. drawFigure negates the first and the third.
    s.depthScale = {0.5, 0.25, 2.0};
    // Taken at design start. A later change to params.splitting takes effect only at the next
    // BeginDesign.
    s.splitInterval = inputs_.params.splitting;
    s.splitCounter = 0;
}

void PatternEngine::SetSymmetry(std::int16_t n) {
    state_.symmetryCount = n;
    // A count of 0 or less gives a single sector covering the whole turn, with no mirror.
    // copyCount() also treats such a count as one copy.
    if (n > 0) {
        state_.sectorAngle = kTwoPi / n;
        state_.mirrorOff = false;
    } else {
        state_.sectorAngle = kTwoPi;
        state_.mirrorOff = true;
    }
}

// For example, a spin of 50 turns the design by 0.1 radian per step.
void PatternEngine::SetSpin(std::int16_t s) { state_.rotationStep = state_.spinBase = s * 0.002; }

void PatternEngine::SetLineSize(std::int16_t n) {
    // On a narrow area the size scales with the width: size 100 on a 320-pixel area gives 100 ×
    // 320 / 1024 = 31.25.
    if (state_.areaWidth < kNarrowArea)
        state_.lineLength = double(n) * double(state_.areaWidth) * kNarrowScale;
    else
        state_.lineLength = n;
    state_.baseLineLength = state_.lineLength;
}

void PatternEngine::SetSpeed(std::int16_t n) {
    PatternState& s = state_;
    Random& random = random_;
    double k;
    if (s.areaWidth < kNarrowArea) {
        s.motionSpeed = Truncate16(double(n) * double(s.areaWidth) * kNarrowScale);
        // The factor is width / 512000, so a 320-pixel area gives 0.000625 in place of the fixed
        // 0.002.
        k = s.areaWidth * 0.000001953125;
    } else {
        s.motionSpeed = n;
        k = 0.002;
    }
    // For example, with speed 20, an R result of 500 and k = 0.002: (500 − 2000) × 0.2 × 0.002 =
    // −0.6.
    s.velX = (random.R(1000) - 2000) * (s.motionSpeed * 0.01) * k;
    s.velY = (random.R(1000) - 2000) * (s.motionSpeed * 0.01) * k;
    // Stay matches neither relocation branch, so the line keeps its position and the velocities
    // just set. The acceleration, the centre's drift and the migration rates are drawn again.
    RandomizeMotion(Relocation::Stay());
}

void PatternEngine::SetRotations(std::int16_t n) { state_.angleStep = n * 0.01; }

void PatternEngine::SetColorBands(std::int16_t n) {
    // Zero turns the colour bands off and leaves the band step and position as they were.
    if (n == 0) {
        state_.bandsOn = 0.0;
        return;
    }
    state_.bandsOn = 1.0;
    // Negative, so the band position falls from 1.0. For example, 10 bands over 256 colours gives
    // a step of −0.5 / 256 ≈ −0.00195 per colour step.
    state_.bandStep = -(n * 0.05 / pens_.ColourCount());
    state_.bandPosition = 1.0;
}

void PatternEngine::SetColorBandWidth(std::int16_t w) {
    state_.bandTable[0] = 0.0;
    // Entry d is (d/100) raised to the power w/10; for w = 20 and d = 50, this gives 0.5² = 0.25.
    // Entry 0 is set directly because log(0) is not finite.
    for (int d = 1; d <= 100; ++d) state_.bandTable[std::size_t(d)] = Exp(w * 0.1 * Log(d * 0.01));
}

void PatternEngine::SetCheese(std::int16_t n) {
    if (n == 0) {
        // A Cheese value of 0 draws line segments. Any other value draws triangles whose apex lies
        // n degrees off the line's angle.
        state_.shapeVertices = 2;
    } else {
        state_.shapeVertices = 3;
        state_.cheeseAngle = n * kDegree;
    }
}

void PatternEngine::RandomizeMotion(Relocation relocation) {
    PatternState& s = state_;
    Random& random = random_;
    const double speed = s.motionSpeed;

    // The anchor's acceleration.
    s.accelX = speed * -0.0003;
    s.accelY = speed * 0.0003;

    // A negative radius places the start point on the opposite side of the centre.
    const int burstRadius = relocation.radius;
    if (relocation.kind == Relocation::Kind::Anywhere) {
        // Anywhere on the area, with new velocities.
        s.lineX = random.R(s.areaWidth);
        s.lineY = random.R(s.areaHeight);
        // Unlike SetSpeed, this always uses the 0.002 factor, whatever the area's width.
        s.velX = (random.R(1000) - 2000) * (speed * 0.01) * 0.002;
        s.velY = (random.R(1000) - 2000) * (speed * 0.01) * 0.002;
    } else if (relocation.kind == Relocation::Kind::OnCircle) {
        // On a circle about the centre, moving outwards.
        const double a = random.R(628) * 0.01;
        const int x = Truncate32(Sin(a) * burstRadius) + s.centreX;
        const int y = Truncate32(Cos(a) * burstRadius) + s.centreY;
        const double g = random.R(1000) * (speed * 0.01) * 0.004;
        // The point is clamped into the area, but its velocity still points along the radius.
        s.lineX = std::max(0, std::min(x, s.areaWidth - 1));
        s.lineY = std::max(0, std::min(y, s.areaHeight - 1));
        s.velX = Sin(a) * g;
        s.velY = Cos(a) * g;
        // With a negative radius the point lies in the direction opposite to the angle. Flipping
        // the velocity keeps the motion pointing away from the centre.
        if (burstRadius < 0) {
            s.velX = -s.velX;
            s.velY = -s.velY;
        }
    }

    // A new drift of the centre.
    if (inputs_.params.floating) {
        s.floatAccelX = speed * 0.0003;
        if (random.Bit()) s.floatAccelX = -s.floatAccelX;
        s.floatAccelY = speed * -0.0003;
        if (random.Bit()) s.floatAccelY = -s.floatAccelY;
        s.floatVelX = (random.R(1000) - 2000) * (speed * 0.01) * 0.002;
        s.floatVelY = (random.R(1000) - 2000) * (speed * 0.01) * 0.002;
        if (random.Bit()) s.floatVelX = -s.floatVelX;
        if (random.Bit()) s.floatVelY = -s.floatVelY;
        // The centre jumps to a random point, and its drift starts from there.
        s.centreX = random.R(s.areaWidth);
        s.centreY = random.R(s.areaHeight);
        s.floatX = s.centreX;
        s.floatY = s.centreY;
    }

    // New drift rates of the depth scales.
    if (inputs_.params.depth > 1) {
        // The rates are drawn only for designs with more than one depth level.
        for (double& rate : s.migrationRate) rate = (random.R(1000) - 2000) * (speed * 0.000125) * 0.0004;
    }
}

// A value of 0 means no reflections. figureCount still counts that case as one figure, drawn at
// the real centre.
int PatternEngine::reflectionCount() const { return std::clamp<int>(inputs_.params.reflections, 0, 9); }

int PatternEngine::figureCount() const { return std::max(reflectionCount(), 1); }

int PatternEngine::copyCount() const { return std::max(state_.symmetryCount, 1); }

int PatternEngine::levelCount() const { return std::clamp<int>(inputs_.params.depth, 1, 4); }

void PatternEngine::FinishDesign(const std::function<void()>& recordDesign) {
    PatternState& s = state_;
    // The reflected figures on a circle of radius q.
    const int q = random_.R(400) + 30;
    const int reflections = reflectionCount();
    for (int i = 0; i < reflections; ++i) {
        // The offsets are evenly spaced. With 4 reflections, dx = sin and dy = cos give (0,q),
        // (q,0), (0,−q) and (−q,0).
        const double a = (double(i) / reflections) * kTwoPi;
        s.reflectionDX[std::size_t(i)] = Truncate32(Sin(a) * q);
        s.reflectionDY[std::size_t(i)] = Truncate32(Cos(a) * q);
    }

    // The trail holds what one complete step draws, trailLength times.
    const std::int32_t primitives = std::int32_t(figureCount()) * copyCount() * levelCount() * mirrorFactor();
    trail_.SizeTrail(TrailRing::Sizing{s.shapeVertices, primitives, trailLength_});

    // The design just started is recorded.
    if (recordDesign) recordDesign();

    // The throughput measurement restarts with the design.
    linesDrawn = 0;
    runStartTick = clock_.GetTickCount();
    // Ensures the first PatternStep of the design is a new motion step rather than a redo.
    s.redoPending = false;
}

// ---------------------------------------------------------------- the step

void PatternEngine::moveLine() {
    PatternState& s = state_;
    s.lineX += s.velX;
    // The far end and the apex are measured from the position after it has moved.
    s.endX = Cos(s.lineAngle) * s.lineLength + s.lineX;
    s.lineY += s.velY;
    s.endY = Sin(s.lineAngle) * s.lineLength + s.lineY;
    if (s.shapeVertices == 3) {
        s.apexX = Cos(s.lineAngle + s.cheeseAngle) * s.lineLength + s.lineX;
        s.apexY = Sin(s.lineAngle + s.cheeseAngle) * s.lineLength + s.lineY;
    }
    s.lineAngle += s.angleStep;
    if (s.lineAngle > kTwoPi) s.lineAngle -= kTwoPi;
    // Wraps an angle below −2π.
    if (s.lineAngle + kTwoPi < 0) s.lineAngle = s.lineAngle + kTwoPi;
    s.velX += s.accelX;
    s.velY += s.accelY;
    // The far end and apex keep the values computed before the bounce.
    Bounce(s.lineX, s.velX, 0, s.areaWidth);
    Bounce(s.lineY, s.velY, 0, s.areaHeight);
}

void PatternEngine::moveCentre() {
    PatternState& s = state_;
    // The new position uses the old velocity; only after that is the velocity accelerated.
    const double nx = s.floatX + s.floatVelX;
    const double ny = s.floatY + s.floatVelY;
    s.floatVelX += s.floatAccelX;
    s.floatVelY += s.floatAccelY;
    // This step's centre is taken before the bounce.
    s.centreX = Truncate16(nx);
    s.centreY = Truncate16(ny);
    s.floatX = nx;
    s.floatY = ny;
    Bounce(s.floatX, s.floatVelX, 0, s.areaWidth);
    Bounce(s.floatY, s.floatVelY, 0, s.areaHeight);
}

void PatternEngine::migrateDepths() {
    PatternState& s = state_;
    // Each scale stays within ±2.2. depthScale then takes migratingScale as a whole, which
    // replaces the values BeginDesign set.
    for (std::size_t i = 0; i < 3; ++i) {
        s.migratingScale[i] += s.migrationRate[i];
        Bounce(s.migratingScale[i], s.migrationRate[i], -2.2, 2.2);
    }
    s.depthScale = s.migratingScale;
}

void PatternEngine::eraseOldestStep(platform::DeviceContext& dc) {
    const std::span<const std::int16_t> words = trail_.oldestStep();
    // A segment entry is 4 words and a triangle entry is 6. Any words that do not make a whole
    // entry are skipped.
    const std::size_t entryWords = std::size_t(trail_.vertices()) * 2;
    for (std::size_t at = 0; at + entryWords <= words.size(); at += entryWords) {
        const std::int16_t* e = words.data() + at;
        if (inputs_.trace) inputs_.trace->erase(words.subspan(at, entryWords));
        dc.MoveTo(e[0], e[1]);
        dc.LineTo(e[2], e[3]);
        if (entryWords == 6) {
            dc.LineTo(e[4], e[5]);
            dc.LineTo(e[0], e[1]);
        }
    }
}

int PatternEngine::PatternStep(platform::DeviceContext& dc) {
    PatternState& s = state_;
    // An abandoned step must leave the trail where it found it.
    const std::int32_t savedIndex = trail_.trailIndex();

    // With drawing off, the step changes nothing, not even the step count.
    if (!inputs_.drawingEnabled) return 1;
    ++stepCount_;
    if (inputs_.trace) inputs_.trace->step(stepCount_);

    if (!s.redoPending) {
        // A new step of motion; a redo draws the same positions again.
        if (s.splitInterval != 0) {
            ++s.splitCounter;
            if (s.splitCounter >= s.splitInterval) {
                s.splitCounter = 0;
                RandomizeMotion(Relocation::Anywhere());
            }
        }
        // The erase pen must be selected before the oldest step is drawn over in black.
        dc.SelectPen(inputs_.erasePen);
        if (trail_.hasBuffer()) eraseOldestStep(dc);
        moveLine();
        if (inputs_.params.floating) moveCentre();
        if (inputs_.params.depth > 1 && inputs_.params.migrating) migrateDepths();
        if (s.spinOscillates) {
            s.rotationStep = Cos(s.spinPhase) * s.spinBase;
            s.spinPhase += 0.01;
        }
        s.rotation += s.rotationStep;
        pens_.AdvanceColour();
    }
    s.redoPending = false;

    // One pen per step, even for a redo: on a palette display each pen
    // writes a fresh entry, which keeps the palette animation moving.
    const platform::ColorRef colour = pens_.StepColour(dc, s);
    if (inputs_.trace) inputs_.trace->pen(colour);
    // A new pen is made for each step. The pen that was selected before is restored once the
    // drawing is done.
    const platform::Pen keptPen = dc.SelectPen(platform::CreatePen(inputs_.params.penWidth, colour));
    const int result = drawReflections(dc);
    dc.SelectPen(keptPen);

    if (result == 0) {
        // Input is waiting: give way now and draw this step again next time.
        s.redoPending = true;
        trail_.setTrailIndex(savedIndex);
        return 0;
    }
    return result;
}

int PatternEngine::drawReflections(platform::DeviceContext& dc) {
    const PatternState& s = state_;
    // Every point is truncated to 16 bits before any figure is drawn.
    const Point16 origin{Truncate16(s.centreX), Truncate16(s.centreY)};
    const Point16 anchor{Truncate16(s.lineX), Truncate16(s.lineY)};
    const Point16 end{Truncate16(s.endX), Truncate16(s.endY)};
    const Point16 apex{Truncate16(s.apexX), Truncate16(s.apexY)};
    const float rotation = float(s.rotation);
    const int cornerCount = s.shapeVertices == 3 ? 3 : 2;

    auto moved = [](Point16 p, int dx, int dy) {
        return Point16{std::int16_t(p.x + dx), std::int16_t(p.y + dy)};
    };

    const int reflections = reflectionCount();
    // With no reflections, one figure is drawn at the real centre. Otherwise only the offset
    // figures are drawn, and the loop stops at the first one that gives way.
    if (reflections == 0) {
        const Point16 corners[3] = {anchor, end, apex};
        return drawFigure(dc, origin, corners, cornerCount, rotation);
    }
    int result = 1;
    for (int i = 0; i < reflections && result != 0; ++i) {
        const int dx = s.reflectionDX[std::size_t(i)];
        const int dy = s.reflectionDY[std::size_t(i)];
        const Point16 corners[3] = {moved(anchor, dx, dy), moved(end, dx, dy), moved(apex, dx, dy)};
        result = drawFigure(dc, moved(origin, dx, dy), corners, cornerCount, rotation);
    }
    return result;
}

// Draws one figure around a caller-given centre, with no reflections and no pen or trail handling
// beyond drawFigure's own.
int PatternEngine::DrawSymmetricSegment(platform::DeviceContext& dc, Point16 centre, Point16 c1, Point16 c2,
                                        float rotation) {
    const Point16 corners[2] = {c1, c2};
    return drawFigure(dc, centre, corners, 2, rotation);
}

int PatternEngine::DrawSymmetricTriangle(platform::DeviceContext& dc, Point16 centre, Point16 c1, Point16 c2,
                                         Point16 c3, float rotation) {
    const Point16 corners[3] = {c1, c2, c3};
    return drawFigure(dc, centre, corners, 3, rotation);
}

namespace {

// Which corner's distance each corner is drawn at, by depth level.
constexpr int kSegmentRadii[4][2] = {{0, 1}, {1, 0}, {1, 0}, {0, 1}};
// At level 2, for example, triangle corner 0 is drawn at corner 2's distance from the centre,
// corner 1 at corner 0's distance, and corner 2 at corner 1's distance.
constexpr int kTriangleRadii[4][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};

}  // namespace

int PatternEngine::drawFigure(platform::DeviceContext& dc, Point16 centre, const Point16* corners, int cornerCount,
                              float rotation) {
    const PatternState& s = state_;
    // Each corner's angle and distance about the centre.
    double r[3] = {0, 0, 0};
    double a[3] = {0, 0, 0};
    bool cornerAtCentre = false;
    for (int k = 0; k < cornerCount; ++k) {
        const double dx = int(corners[k].x) - int(centre.x);
        const double dy = int(corners[k].y) - int(centre.y);
        r[k] = std::sqrt(dx * dx + dy * dy);
        a[k] = Atan2(dy, dx);
        if (dx == 0 && dy == 0) cornerAtCentre = true;
    }
    // A corner on the centre has no angle: all corners lie on the copy's axis.
    if (cornerAtCentre)
        for (double& angle : a) angle = 0;

    const int copies = copyCount();
    const int levels = levelCount();
    const bool mirrored = !s.mirrorOff;
    const double cx = centre.x;
    const double cy = centre.y;
    const bool polite = inputs_.params.polite;
    double phi = rotation;
    // Levels 2 and 4 are drawn through the centre, on the far side.
    const double levelScale[4] = {1.0, -s.depthScale[0], s.depthScale[1], -s.depthScale[2]};

    for (int copy = 0; copy < copies; ++copy) {
        // Give way to waiting input between copies.
        if (polite && inputs_.drawingEnabled && inputs_.inputWaiting && inputs_.inputWaiting()) return 0;

        double c[3], sn[3], cm[3], sm[3];
        for (int k = 0; k < cornerCount; ++k) {
            c[k] = Cos(phi + a[k]);
            sn[k] = Sin(phi + a[k]);
            cm[k] = Cos(phi - a[k]);
            sm[k] = Sin(phi - a[k]);
        }

        // Each depth level, its copy before its mirror image.
        for (int level = 0; level < levels; ++level) {
            const int* radii = cornerCount == 3 ? kTriangleRadii[level] : kSegmentRadii[level];
            std::int16_t points[6];
            double rho[3];
            // For example, at level 2 of a segment with a scale of −0.5 and distances {10, 20},
            // rho is {−10, −5}. The negative values put the points through the centre, on the far
            // side.
            for (int k = 0; k < cornerCount; ++k) rho[k] = levelScale[level] * r[radii[k]];
            for (int k = 0; k < cornerCount; ++k) {
                points[2 * k] = Truncate16(rho[k] * c[k] + cx);
                points[2 * k + 1] = Truncate16(rho[k] * sn[k] + cy);
            }
            drawPrimitive(dc, points, cornerCount);
            if (mirrored) {
                // The mirror image uses phi − a, which reflects each corner across the copy's
                // axis.
                for (int k = 0; k < cornerCount; ++k) {
                    points[2 * k] = Truncate16(rho[k] * cm[k] + cx);
                    points[2 * k + 1] = Truncate16(rho[k] * sm[k] + cy);
                }
                drawPrimitive(dc, points, cornerCount);
            }
        }
        // The next copy is rotated by one sector.
        phi += s.sectorAngle;
    }
    return 1;
}

void PatternEngine::drawPrimitive(platform::DeviceContext& dc, const std::int16_t* p, int cornerCount) {
    const std::span<const std::int16_t> coordinates(p, std::size_t(cornerCount) * 2);
    // A triangle counts as 3 lines and a segment as 1. Each primitive is counted once, however
    // many times it is drawn.
    linesDrawn += cornerCount == 3 ? 3u : 1u;
    if (trail_.hasBuffer()) trail_.RecordTrailEntry(coordinates);
    if (inputs_.trace) inputs_.trace->line(coordinates);
    // The primitive is drawn divisor times. It is recorded in the trail only once.
    for (int i = 0; i < inputs_.params.divisor; ++i) {
        dc.MoveTo(p[0], p[1]);
        dc.LineTo(p[2], p[3]);
        if (cornerCount == 3) {
            dc.LineTo(p[4], p[5]);
            dc.LineTo(p[0], p[1]);
        }
    }
}

}  // namespace vortelle::engine
