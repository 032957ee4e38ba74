// The state of the moving pattern: the generating line, the symmetry centre
// and its drift, the figure's rotation and depth scales, the reflection
// offsets, the colour bands and the sound gain. One per saver run.
#pragma once

#include <array>

namespace vortelle::engine {

// Constants as the pattern has always used them (not full-precision 2π, π/2).
constexpr double kTwoPi = 6.283185307;
constexpr double kQuarterTurn = 1.57079632675;

struct PatternState {
    // The generating line: anchor, velocity and acceleration.
    double lineX = 0, lineY = 0;
    double velX = 0, velY = 0;
    double accelX = 0, accelY = 0;
    double lineAngle = 0;
    double angleStep = 0.1;
    double lineLength = 100.0;
    double baseLineLength = 0;
    int shapeVertices = 3;  // 2 segments, 3 wedges
    double cheeseAngle = 1.047197551196598;
    double endX = 0, endY = 0, apexX = 0, apexY = 0;

    int areaWidth = 0, areaHeight = 0;

    // Symmetry centre and its drift (Floating).
    int centreX = 0, centreY = 0;
    double floatX = 0, floatY = 0;
    double floatVelX = 0, floatVelY = 0;
    double floatAccelX = 0, floatAccelY = 0;

    // Rotated copies.
    int symmetryCount = 7;
    double sectorAngle = 0;
    bool mirrorOff = false;  // no mirror images (Symmetry 0 or less)
    double rotation = 0;
    double rotationStep = 0;
    double spinBase = 0;
    bool spinOscillates = false;  // the spin swings to and fro (a negative Spin)
    double spinPhase = 0;

    // Depth levels 2, 3, 4.
    std::array<double, 3> depthScale{0, 0, 0};
    std::array<double, 3> migratingScale{0.5, 0.25, 2.0};
    std::array<double, 3> migrationRate{0, 0, 0};

    int splitInterval = 0;
    int splitCounter = 0;
    int motionSpeed = 0;

    std::array<int, 10> reflectionDX{};
    std::array<int, 10> reflectionDY{};

    // Colour bands and the sound gain (read by the colour of each pen).
    double bandsOn = 0.0;
    double bandPosition = 1.0;
    double bandStep = -0.02;
    std::array<double, 101> bandTable{};
    double loudnessGain = -1.0;

    // The last step was abandoned; the next one redraws its positions.
    bool redoPending = false;
};

}  // namespace vortelle::engine
